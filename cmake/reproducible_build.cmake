# Read by the first project() of a build (CMAKE_PROJECT_TOP_LEVEL_INCLUDES):
# the compilers write "src" and "build" where they would name the source or
# the build folder, so the same source gives the same bytes from any folder.
# Compile options, unlike CMAKE_<LANG>_FLAGS, reach the compiler whole when a
# folder's name holds a space. The build folder's map comes last, so that it
# wins for a build folder inside the source folder.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=src>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
