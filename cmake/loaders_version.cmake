# loaders_version(<variable> SOURCE_DIR <dir> FALLBACK <version>)
#
# Sets <variable> to the version that names the build of the source tree at
# <dir>, as `git describe` gives it when CMake configures:
# - from the nearest tag vX.Y...: "X.Y", or "X.Y-3-g1a2b3c4d5e6f" three
#   commits later;
# - with no such tag: "<version>-g1a2b3c4d5e6f", the fallback and the commit;
# - "-dirty" after either when tracked files differ from the commit;
# - <version> alone where there is no git or no work tree (a source package).
function(loaders_version variable)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SOURCE_DIR;FALLBACK" "")
  set(version "${ARG_FALLBACK}")
  find_program(LOADERS_GIT git)
  if(LOADERS_GIT)
    execute_process(COMMAND "${LOADERS_GIT}" -C "${ARG_SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE not_git ERROR_QUIET)
    # Only the tree's own repository: not one that merely holds it.
    if(NOT not_git)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${ARG_SOURCE_DIR}" source)
    endif()
    if(NOT not_git AND top STREQUAL source)
      execute_process(COMMAND "${LOADERS_GIT}" -C "${ARG_SOURCE_DIR}" describe --tags --match "v[0-9]*"
                              --abbrev=12 --dirty
                      OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE no_tag ERROR_QUIET)
      # Configured anew when the checked-out commit changes, so that the
      # version follows it.
      execute_process(COMMAND "${LOADERS_GIT}" -C "${ARG_SOURCE_DIR}" rev-parse --git-path logs/HEAD
                      OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      cmake_path(ABSOLUTE_PATH head_log BASE_DIRECTORY "${ARG_SOURCE_DIR}")
      if(NOT CMAKE_SCRIPT_MODE_FILE AND EXISTS "${head_log}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
      endif()
      if(NOT no_tag)
        string(REGEX REPLACE "^v" "" version "${described}")
      else()
        execute_process(COMMAND "${LOADERS_GIT}" -C "${ARG_SOURCE_DIR}" describe --always --abbrev=12 --dirty
                        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE no_commit ERROR_QUIET)
        if(NOT no_commit)
          set(version "${ARG_FALLBACK}-g${commit}")
        endif()
      endif()
    endif()
  endif()
  set(${variable} "${version}" PARENT_SCOPE)
endfunction()
