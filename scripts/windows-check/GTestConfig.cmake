# Stand-in for GoogleTest's CMake package: the host's headers (copied into
# the stand-in prefix) and placeholder libraries, for compiling the tests.
get_filename_component(_gtest_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

set(_gtest_links_gtest "")
set(_gtest_links_gtest_main GTest::gtest)
set(_gtest_links_gmock GTest::gtest)
set(_gtest_links_gmock_main GTest::gmock)
foreach(_lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_lib})
    add_library(GTest::${_lib} STATIC IMPORTED)
    set_target_properties(GTest::${_lib} PROPERTIES
      IMPORTED_LOCATION "${_gtest_prefix}/lib/lib${_lib}.a"
      INTERFACE_INCLUDE_DIRECTORIES "${_gtest_prefix}/include"
      INTERFACE_LINK_LIBRARIES "${_gtest_links_${_lib}}")
  endif()
endforeach()
set(GTest_FOUND TRUE)
