# Windows: the install prefix's bin folder becomes a folder that runs as it
# is: the programs, the DLLs they load that are not Windows' own (Qt, hidapi,
# the compiler's runtime), Qt's plugins and the icons.

# Every program built so far (the tests and simulators come later).
set(_programs "")
get_property(_dirs DIRECTORY PROPERTY SUBDIRECTORIES)
foreach(_dir IN LISTS _dirs)
  get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      list(APPEND _programs ${_target})
    endif()
  endforeach()
endforeach()

# The window icons are also looked up beside the program.
install(FILES autopilot/resources/STM_Tavro_Loader.ico DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET Quellan_Loader)
  install(FILES transmitter/resources/halvek.ico DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Folders the DLLs are found in.
set(_dll_dirs "$<TARGET_FILE_DIR:Qt6::Core>")
if(TARGET hidapi::hidapi)
  get_target_property(_hidapi_links hidapi::hidapi INTERFACE_LINK_LIBRARIES)
  foreach(_link IN LISTS _hidapi_links hidapi::hidapi)
    if(TARGET ${_link})
      get_target_property(_type ${_link} TYPE)
      if(_type STREQUAL "SHARED_LIBRARY")
        list(APPEND _dll_dirs "$<TARGET_FILE_DIR:${_link}>")
      endif()
    endif()
  endforeach()
elseif(HIDAPI_PREFIX)
  list(APPEND _dll_dirs "${HIDAPI_PREFIX}/bin")
endif()
if(MINGW)
  foreach(_runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_runtime}
                    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_path}")
      get_filename_component(_path "${_path}" DIRECTORY)
      list(APPEND _dll_dirs "${_path}")
    endif()
  endforeach()
endif()
list(REMOVE_DUPLICATES _dll_dirs)

set(_plugins "")
set(_qt_dlls "")
if(CMAKE_CROSSCOMPILING)
  # No windeployqt runs in a cross build: Qt's DLLs and the plugins Qt loads
  # at run time are copied here, the DLLs they need in turn below. Qt's DLLs
  # are named here because the imports name them in lower case, which a
  # case-sensitive build machine does not find.
  foreach(_module Core Gui Widgets SerialPort)
    if(TARGET Qt6::${_module})
      list(APPEND _qt_dlls "$<TARGET_FILE:Qt6::${_module}>")
    endif()
  endforeach()
  install(FILES ${_qt_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(_plugin_folders
    QWindowsIntegrationPlugin platforms
    QModernWindowsStylePlugin styles
    QWindowsVistaStylePlugin styles
    QICOPlugin imageformats)
  while(_plugin_folders)
    list(POP_FRONT _plugin_folders _plugin _folder)
    if(TARGET Qt6::${_plugin})
      install(FILES "$<TARGET_FILE:Qt6::${_plugin}>" DESTINATION ${CMAKE_INSTALL_BINDIR}/${_folder})
      list(APPEND _plugins "$<TARGET_FILE:Qt6::${_plugin}>")
    endif()
  endwhile()
else()
  # Qt's own deployment: its DLLs and plugins beside each program.
  foreach(_program IN LISTS _programs)
    qt_generate_deploy_app_script(TARGET ${_program} OUTPUT_SCRIPT _deploy NO_TRANSLATIONS)
    install(SCRIPT ${_deploy})
  endforeach()
  include(InstallRequiredSystemLibraries)
endif()

# The DLLs themselves, found by reading the programs' and plugins' imports.
set(_dependency_tool "")
if(CMAKE_CROSSCOMPILING)
  set(_dependency_tool "
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND [[${CMAKE_OBJDUMP}]])")
elseif(MSVC)
  get_filename_component(_linker_dir "${CMAKE_LINKER}" DIRECTORY)
  set(_dependency_tool "
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL dumpbin)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND [[${_linker_dir}/dumpbin.exe]])")
endif()
list(TRANSFORM _programs REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE _program_files)
# Each path a bracket argument of the install script, so that one in a
# folder named with a space stays whole.
foreach(_paths _program_files _qt_dlls _plugins _dll_dirs)
  list(TRANSFORM ${_paths} REPLACE "(.+)" "[[\\1]]" OUTPUT_VARIABLE _bracketed)
  list(JOIN _bracketed " " ${_paths}_bracketed)
endforeach()
install(CODE "${_dependency_tool}
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${_program_files_bracketed}
    LIBRARIES ${_qt_dlls_bracketed}
    MODULES ${_plugins_bracketed}
    DIRECTORIES ${_dll_dirs_bracketed}
    PRE_EXCLUDE_REGEXES [[^api-ms-]] [[^ext-ms-]] [[^qt6]]
    POST_EXCLUDE_REGEXES [[.*/[Ss][Yy][Ss][Tt][Ee][Mm]32/.*]]
    RESOLVED_DEPENDENCIES_VAR _resolved
    UNRESOLVED_DEPENDENCIES_VAR _unresolved)
  if(_resolved)
    file(INSTALL \${_resolved} DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  endif()
  if(_unresolved)
    message(STATUS \"Left to Windows: \${_unresolved}\")
  endif()
")
