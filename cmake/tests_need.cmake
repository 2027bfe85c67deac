# vorrindel_tests_need(KIND RESULT [MISSING...]): what to do about a kind of C++ tests ("unit",
# "benchmark") whose libraries or programs are missing, MISSING naming them (none when all were
# found). In CI a missing library is a broken set-up, not a reason to test less: a configure
# error. Elsewhere a note that those tests are skipped. RESULT is set to TRUE when the tests can
# be registered. (The Python tests decide the same at run time: tests/harness/needs.py.)
function(vorrindel_tests_need kind result)
  if(NOT ARGN)
    set(${result} TRUE PARENT_SCOPE)
    return()
  endif()
  string(REPLACE ";" ", " missing "${ARGN}")
  if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
    message(FATAL_ERROR "${kind} tests: missing ${missing} in CI (bash tools/setup.sh installs them)")
  endif()
  message(STATUS "${kind} tests: SKIPPED, missing ${missing} (bash tools/setup.sh installs them)")
  set(${result} FALSE PARENT_SCOPE)
endfunction()
