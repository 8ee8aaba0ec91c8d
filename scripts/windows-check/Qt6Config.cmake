# Stand-in for Qt 6's CMake package, for compiling Windows objects where only
# the host's Qt headers exist: imported targets that carry those headers and
# point at placeholder import libraries. Enough to configure and compile,
# never to link. The host's moc and rcc serve AUTOMOC and AUTORCC.
get_filename_component(_qt_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
include("${CMAKE_CURRENT_LIST_DIR}/host-paths.cmake")

set(Qt6_VERSION ${QT_STANDIN_VERSION})
string(REPLACE "." ";" _qt_version_parts "${QT_STANDIN_VERSION}")
list(GET _qt_version_parts 0 Qt6_VERSION_MAJOR)
list(GET _qt_version_parts 1 Qt6_VERSION_MINOR)
set(QT_VERSION_MAJOR ${Qt6_VERSION_MAJOR})
set(QT_VERSION_MINOR ${Qt6_VERSION_MINOR})

foreach(_tool moc rcc uic)
  if(NOT TARGET Qt6::${_tool})
    add_executable(Qt6::${_tool} IMPORTED)
    set_target_properties(Qt6::${_tool} PROPERTIES IMPORTED_LOCATION "${QT_STANDIN_LIBEXECS}/${_tool}")
  endif()
endforeach()

# Each module with the modules it links.
set(_qt_modules Core Gui Widgets SerialPort Test)
set(_qt_links_Core "")
set(_qt_links_Gui Qt6::Core)
set(_qt_links_Widgets Qt6::Gui)
set(_qt_links_SerialPort Qt6::Core)
set(_qt_links_Test Qt6::Core)

foreach(_module IN LISTS _qt_modules)
  set(Qt6${_module}_VERSION_MAJOR ${Qt6_VERSION_MAJOR})
  set(Qt6${_module}_VERSION_MINOR ${Qt6_VERSION_MINOR})
  set(Qt6${_module}_FOUND TRUE)
  set(Qt6_${_module}_FOUND TRUE)
  if(TARGET Qt6::${_module})
    continue()
  endif()
  string(TOUPPER "${_module}" _upper)
  add_library(Qt6::${_module} SHARED IMPORTED)
  set_target_properties(Qt6::${_module} PROPERTIES
    IMPORTED_IMPLIB "${_qt_prefix}/lib/libQt6${_module}.a"
    IMPORTED_LOCATION "${_qt_prefix}/bin/Qt6${_module}.dll"
    INTERFACE_INCLUDE_DIRECTORIES "${QT_STANDIN_HEADERS};${QT_STANDIN_HEADERS}/Qt${_module}"
    INTERFACE_COMPILE_DEFINITIONS "QT_${_upper}_LIB;UNICODE;_UNICODE"
    INTERFACE_COMPILE_FEATURES cxx_std_17
    INTERFACE_LINK_LIBRARIES "${_qt_links_${_module}}"
    INTERFACE_QT_MAJOR_VERSION ${Qt6_VERSION_MAJOR}
    COMPATIBLE_INTERFACE_STRING QT_MAJOR_VERSION)
endforeach()

# Plugins the Windows install rules copy into the runnable folder.
foreach(_plugin QWindowsIntegrationPlugin:platforms/qwindows QWindowsVistaStylePlugin:styles/qwindowsvistastyle
                QICOPlugin:imageformats/qico)
  string(REPLACE ":" ";" _plugin "${_plugin}")
  list(GET _plugin 0 _name)
  list(GET _plugin 1 _file)
  if(NOT TARGET Qt6::${_name})
    add_library(Qt6::${_name} MODULE IMPORTED)
    set_target_properties(Qt6::${_name} PROPERTIES IMPORTED_LOCATION "${_qt_prefix}/plugins/${_file}.dll")
  endif()
endforeach()

# The translations are compiled into resources at link time, which this
# check never reaches: their function is a stand-in too.
if("LinguistTools" IN_LIST Qt6_FIND_COMPONENTS)
  set(Qt6_LinguistTools_FOUND TRUE)
  function(qt_add_translations)
  endfunction()
endif()

set(Qt6_FOUND TRUE)
foreach(_module IN LISTS Qt6_FIND_COMPONENTS)
  if(NOT _module IN_LIST _qt_modules AND NOT _module STREQUAL "LinguistTools")
    set(Qt6_${_module}_FOUND FALSE)
    if(Qt6_FIND_REQUIRED_${_module})
      set(Qt6_FOUND FALSE)
      set(Qt6_NOT_FOUND_MESSAGE "the stand-in has no Qt6::${_module}")
    endif()
  endif()
endforeach()
