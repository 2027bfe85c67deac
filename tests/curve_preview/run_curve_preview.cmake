# Runs curve_preview once and checks its exit status, what it writes to standard error and,
# when asked, the picture it writes.
#   TOOL, ARGS (a ;-list), EXPECT_RC, EXPECT_STDERR (a ;-list of regular expressions that must
#   all match), STDOUT_FILE (where standard output goes), SVG + ANCHORS + PYTHON + CHECK_SVG
#   (the picture to check with check_svg.py), NO_FILE (a path that must not exist afterwards).
separate_arguments(args UNIX_COMMAND "${ARGS}")
if(SVG)
  file(REMOVE "${SVG}")
endif()
if(STDOUT_FILE)
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_FILE ${STDOUT_FILE}
                  ERROR_VARIABLE err)
else()
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
endif()
message("${err}")
if(NOT rc STREQUAL "${EXPECT_RC}")
  message(FATAL_ERROR "exit status ${rc}, expected ${EXPECT_RC}")
endif()
foreach(pattern IN LISTS EXPECT_STDERR)
  if(NOT err MATCHES "${pattern}")
    message(FATAL_ERROR "standard error does not match '${pattern}'")
  endif()
endforeach()
if(NO_FILE AND EXISTS "${NO_FILE}")
  message(FATAL_ERROR "${NO_FILE} was written")
endif()
if(SVG)
  if(NOT EXISTS "${SVG}")
    message(FATAL_ERROR "no picture at ${SVG}")
  endif()
  if(PYTHON)
    execute_process(COMMAND ${PYTHON} ${CHECK_SVG} ${SVG} ${ANCHORS} RESULT_VARIABLE check)
    if(NOT check EQUAL 0)
      message(FATAL_ERROR "the picture at ${SVG} failed its check")
    endif()
  endif()
endif()
