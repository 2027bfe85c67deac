# Runs curve_preview once and checks its exit status, what it writes to standard error and,
# when asked, the picture it writes.
#   TOOL, ARGS (a ;-list), EXPECT_RC, EXPECT_STDERR (a ;-list of regular expressions that must
#   all match), NOT_STDERR (a ;-list of regular expressions that must not match), ERR_FILE
#   (where standard error is kept), STDOUT_FILE (where standard output goes), SVG + ANCHORS +
#   PYTHON + CHECK_SVG (the picture to check with check_svg.py, at most MAX_BYTES long when
#   given), COMPARE (a file the picture must equal byte for byte), NO_FILE (a path that must not
#   exist afterwards), PRINTABLE (check_printable.py: standard error holds only printable text),
#   LONG_FILE + LONG_LINES + WRITE_LONG (the write_long_curve program writes that file first).
separate_arguments(args UNIX_COMMAND "${ARGS}")
if(SVG)
  file(REMOVE "${SVG}")
endif()
if(LONG_FILE)
  execute_process(COMMAND ${WRITE_LONG} ${LONG_FILE} ${LONG_LINES} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "could not write ${LONG_FILE}")
  endif()
endif()
if(STDOUT_FILE)
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_FILE ${STDOUT_FILE}
                  ERROR_FILE ${ERR_FILE})
else()
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_FILE ${ERR_FILE})
endif()
file(READ ${ERR_FILE} err)
message("${err}")
if(NOT rc STREQUAL "${EXPECT_RC}")
  message(FATAL_ERROR "exit status ${rc}, expected ${EXPECT_RC}")
endif()
foreach(pattern IN LISTS EXPECT_STDERR)
  if(NOT err MATCHES "${pattern}")
    message(FATAL_ERROR "standard error does not match '${pattern}'")
  endif()
endforeach()
foreach(pattern IN LISTS NOT_STDERR)
  if(err MATCHES "${pattern}")
    message(FATAL_ERROR "standard error matches '${pattern}'")
  endif()
endforeach()
if(PRINTABLE)
  execute_process(COMMAND ${PYTHON} ${PRINTABLE} ${ERR_FILE} RESULT_VARIABLE check)
  if(NOT check EQUAL 0)
    message(FATAL_ERROR "standard error holds text that is not printable")
  endif()
endif()
if(NO_FILE AND EXISTS "${NO_FILE}")
  message(FATAL_ERROR "${NO_FILE} was written")
endif()
if(SVG)
  if(NOT EXISTS "${SVG}")
    message(FATAL_ERROR "no picture at ${SVG}")
  endif()
  if(PYTHON)
    execute_process(COMMAND ${PYTHON} ${CHECK_SVG} ${SVG} ${ANCHORS} ${MAX_BYTES}
                    RESULT_VARIABLE check)
    if(NOT check EQUAL 0)
      message(FATAL_ERROR "the picture at ${SVG} failed its check")
    endif()
  endif()
endif()
if(COMPARE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SVG} ${COMPARE}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${SVG} differs from ${COMPARE}")
  endif()
endif()
