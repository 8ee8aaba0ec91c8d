# Stand-in for hidapi's own CMake package, laid out as it is: the headers on
# hidapi::include, the Windows back end on hidapi::winapi, and hidapi::hidapi
# naming the back end with no include folder of its own.
get_filename_component(_hidapi_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT TARGET hidapi::hidapi)
  add_library(hidapi::include INTERFACE IMPORTED)
  set_target_properties(hidapi::include PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_hidapi_prefix}/include/hidapi")

  add_library(hidapi::winapi SHARED IMPORTED)
  set_target_properties(hidapi::winapi PROPERTIES
    IMPORTED_IMPLIB "${_hidapi_prefix}/lib/hidapi.lib"
    IMPORTED_LOCATION "${_hidapi_prefix}/bin/hidapi.dll"
    INTERFACE_LINK_LIBRARIES hidapi::include)

  add_library(hidapi::hidapi INTERFACE IMPORTED)
  set_target_properties(hidapi::hidapi PROPERTIES INTERFACE_LINK_LIBRARIES hidapi::winapi)
endif()
set(hidapi_FOUND TRUE)
