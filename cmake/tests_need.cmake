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

# vorrindel_tests_need_or_return(KIND [MISSING...]): vorrindel_tests_need, and where the tests
# cannot be registered, the rest of the calling CMakeLists.txt is left out (a macro, so that its
# return() leaves the caller).
macro(vorrindel_tests_need_or_return kind)
  vorrindel_tests_need(${kind} _vorrindel_tests_ready ${ARGN})
  if(NOT _vorrindel_tests_ready)
    return()
  endif()
endmacro()

# vorrindel_programs_missing(RESULT PROGRAM...): the PROGRAMs that are not on the PATH, by
# name, for vorrindel_tests_need. python3 stands for the interpreter that
# cmake/interpreters.cmake found (Python3_Interpreter_FOUND), the one the tests run.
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

# vorrindel_add_plays(PREFIX P LABELS L... TESTS NAME SECONDS... COMMAND CMD... [TIME_LIMIT]
#                     [PROPERTIES PROP VALUE...]): one CTest test P<NAME> per play of harness/plays.py
# (or other name the driver CMD knows), run as `CMD NAME`, with a timeout of SECONDS. With
# TIME_LIMIT the driver is told to give up 20 s before the timeout (--time-limit), so that it
# cleans up before CTest would kill it. PROPERTIES go to every test.
function(vorrindel_add_plays)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "TIME_LIMIT" "PREFIX" "LABELS;TESTS;COMMAND;PROPERTIES")
  list(LENGTH ARG_TESTS _n)
  math(EXPR _last "${_n} - 1")
  foreach(_i RANGE 0 ${_last} 2)
    math(EXPR _j "${_i} + 1")
    list(GET ARG_TESTS ${_i} _name)
    list(GET ARG_TESTS ${_j} _timeout)
    set(_limit "")
    if(ARG_TIME_LIMIT)
      math(EXPR _seconds "${_timeout} - 20")
      set(_limit --time-limit ${_seconds})
    endif()
    add_test(NAME ${ARG_PREFIX}${_name} COMMAND ${ARG_COMMAND} ${_name} ${_limit})
    set_tests_properties(${ARG_PREFIX}${_name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${_timeout}
                         ${ARG_PROPERTIES})
  endforeach()
endfunction()
