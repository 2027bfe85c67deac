# vorrindel_tests_need(KIND RESULT [MISSING...]): what to do about a kind of tests ("e2e",
# "browser") whose programs are missing, MISSING naming them (none when all were found). In CI a
# missing program is a broken set-up, not a reason to test less: a configure error. Elsewhere a
# note that those tests are skipped. RESULT is set to TRUE when the tests can be registered.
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

# vorrindel_programs_missing(RESULT PROGRAM...): the PROGRAMs that are not on the PATH, by
# name, for vorrindel_tests_need. python3 stands for the interpreter that
# find_package(Python3 COMPONENTS Interpreter) found in the caller, the one the tests run.
function(vorrindel_programs_missing result)
  set(missing "")
  foreach(program IN LISTS ARGN)
    if(program STREQUAL "python3")
      if(NOT Python3_Interpreter_FOUND)
        list(APPEND missing python3)
      endif()
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "VORRINDEL_PROGRAM_${program}" found)
    find_program(${found} ${program})
    if(NOT ${found})
      list(APPEND missing ${program})
    endif()
  endforeach()
  set(${result} ${missing} PARENT_SCOPE)
endfunction()
