# cmake -D MODULE=<loaders_version.cmake> -D WORK=<empty folder> -P loaders_version_test.cmake
#
# The version the build is named by follows the source tree's git state:
# fallback outside git, fallback and commit without a tag, the tag, commits
# after it, and -dirty.
include("${MODULE}")
find_program(GIT git REQUIRED)

# CMake's expressions have no {n}: twelve hexadecimal digits, the commit.
string(REPEAT "[0-9a-f]" 12 commit)
function(expect_version pattern what)
  loaders_version(version SOURCE_DIR "${WORK}/tree" FALLBACK 1.0)
  if(version MATCHES "^${pattern}$")
    message(STATUS "ok: ${what}: ${version}")
  else()
    message(SEND_ERROR "${what}: ${version} does not match ${pattern}")
  endif()
endfunction()
function(git)
  execute_process(COMMAND "${GIT}" -C "${WORK}/tree" -c user.name=test -c user.email=test@example.org
                          -c init.defaultBranch=main ${ARGN}
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "git ${ARGN}: ${error}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}/tree")
file(MAKE_DIRECTORY "${WORK}/tree")
# A git repository around the folder is not the tree's own.
execute_process(COMMAND "${GIT}" -C "${WORK}" -c init.defaultBranch=main init -q)
expect_version("1\\.0" "no repository of its own")

git(init -q)
file(WRITE "${WORK}/tree/a.txt" "one\n")
git(add a.txt)
git(commit -q -m one)
expect_version("1\\.0-g${commit}" "a commit without a tag")

file(APPEND "${WORK}/tree/a.txt" "two\n")
expect_version("1\\.0-g${commit}-dirty" "a changed tracked file")

git(commit -q -a -m two)
git(tag -a v2.3 -m v2.3)
expect_version("2\\.3" "a tagged commit")

file(APPEND "${WORK}/tree/a.txt" "three\n")
git(commit -q -a -m three)
expect_version("2\\.3-1-g${commit}" "a commit after the tag")
