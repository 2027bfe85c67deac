# The browser build (the web preset, on emscripten's toolchain file): raylib compiled to WebAssembly by
# tools/setup.sh into build/deps/web-prefix, and GoogleTest into
# build/deps/web-tests-prefix; test programs run under node.
set(VORRINDEL_WEB_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/web-prefix")
if(NOT EXISTS "${VORRINDEL_WEB_PREFIX}/include/raylib.h")
  message(FATAL_ERROR
    "raylib for the web was not found in ${VORRINDEL_WEB_PREFIX}.\n"
    "Run `bash tools/setup.sh` from the repository root, then configure again.")
endif()
# Emscripten's toolchain searches only under its roots: add the prefix as one, and the one
# with GoogleTest for the unit tests, which only the test set-up builds.
set(VORRINDEL_WEB_TESTS_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/web-tests-prefix")
list(APPEND CMAKE_FIND_ROOT_PATH "${VORRINDEL_WEB_PREFIX}" "${VORRINDEL_WEB_TESTS_PREFIX}")

# The desktop's window tests and tools do not apply to a page.
set(VORRINDEL_E2E OFF)
set(VORRINDEL_FUZZ OFF)

# Unit tests run under node. emscripten 3.1.6's loader would fetch() the .wasm
# by its path on a node that has fetch, so node is told to have none; and they
# read real files (the shipped curve, temporary files) through node's own file
# system.
# The node is Debian's (cmake/interpreters.cmake), which emscripten itself runs on too.
if(NOT EXISTS "${VORRINDEL_NODE}")
  message(FATAL_ERROR "${VORRINDEL_NODE} is missing (package nodejs, which emscripten brings in)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${VORRINDEL_NODE};--no-experimental-fetch")
set(VORRINDEL_WEB_TEST_LINK_OPTIONS -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)

# vorrindel_add_page(TARGET DIR ASSET...): makes TARGET a page DIR/index.html with
# its .js, .wasm and .data, the ASSETs preloaded at the root of the page's file
# system (the game opens them by their bare names, as from its working folder).
set(VORRINDEL_WEB_SHELL "${CMAKE_SOURCE_DIR}/src/web/shell.html")
function(vorrindel_add_page target dir)
  set(preload)
  foreach(asset IN LISTS ARGN)
    get_filename_component(name "${asset}" NAME)
    list(APPEND preload "SHELL:--preload-file ${asset}@/${name}")
  endforeach()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME index SUFFIX .html RUNTIME_OUTPUT_DIRECTORY "${dir}"
    LINK_DEPENDS "${VORRINDEL_WEB_SHELL};${ARGN}")
  # emcc 3.1.6 crashes in its HTML minifier at -O1 and above.
  target_link_options(${target} PRIVATE
    "SHELL:--shell-file ${VORRINDEL_WEB_SHELL}" -sMINIFY_HTML=0 -sALLOW_MEMORY_GROWTH=1 ${preload})
  # The packaged files' id becomes their digest, where the packager writes a random one
  # that would make every link of the same files differ. A page without files has neither.
  if(ARGN)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${VORRINDEL_PYTHON} ${CMAKE_SOURCE_DIR}/tools/web/package_id.py "${dir}/index.js" "${dir}/index.data"
      VERBATIM)
  endif()
endfunction()
