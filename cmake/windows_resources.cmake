# Windows: a program's version resource and application manifest, made from
# the project's version and licence, so that Explorer's Details tab and Task
# Manager name the program and Windows reads from the file which versions it
# is made for, common controls 6, per-monitor DPI awareness and UTF-8 as the
# code page of the narrow-character functions.
#   loaders_windows_resources(TARGET DESCRIPTION text [ICON file])

set(LOADERS_PRODUCT Loaders)
string(REGEX REPLACE "^Copyright \\([Cc]\\) [0-9, -]+ " "" LOADERS_AUTHORS "${LOADERS_COPYRIGHT}")

function(loaders_windows_resources program)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;ICON" "")
  set(description "${arg_DESCRIPTION}")
  # The fields that take four numbers: the version's leading numbers, then zeros.
  string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" numbers "${LOADERS_VERSION}")
  string(REPLACE "." ";" numbers "${numbers}")
  list(APPEND numbers 0 0 0 0)
  list(SUBLIST numbers 0 4 numbers)
  list(JOIN numbers "," version_numbers)
  list(JOIN numbers "." version_quad)

  set(icon_resource "")
  if(arg_ICON)
    set(icon_resource "IDI_APP_ICON ICON \"${CMAKE_CURRENT_SOURCE_DIR}/${arg_ICON}\"")
  endif()
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${program}.manifest)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows_program.manifest.in ${manifest} @ONLY)
  # Visual Studio's linker embeds a manifest given as a source and makes its
  # own otherwise; MinGW's links the one the resource file names.
  set(manifest_resource "")
  if(MSVC)
    target_sources(${program} PRIVATE ${manifest})
  else()
    set(manifest_resource "1 24 \"${manifest}\"")
  endif()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows_program.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${program}.rc @ONLY)
  target_sources(${program} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${program}.rc)
endfunction()
