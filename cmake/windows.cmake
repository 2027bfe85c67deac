# The Windows build (configured with cmake/windows/toolchain.cmake): GLFW and raylib
# cross-built with MinGW-w64 by tools/setup.sh into build/deps/windows-prefix, and GoogleTest
# into build/deps/windows-tests-prefix; test programs run under Wine.
set(VORRINDEL_WINDOWS_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/windows-prefix")
if(NOT EXISTS "${VORRINDEL_WINDOWS_PREFIX}/include/raylib.h")
  message(FATAL_ERROR
    "raylib for Windows was not found in ${VORRINDEL_WINDOWS_PREFIX}.\n"
    "Run `bash tools/setup.sh` from the repository root, then configure again.")
endif()
# GoogleTest for the unit tests has a prefix of its own, which only the test set-up builds.
set(VORRINDEL_WINDOWS_TESTS_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/windows-tests-prefix")
list(APPEND CMAKE_FIND_ROOT_PATH "${VORRINDEL_WINDOWS_PREFIX}" "${VORRINDEL_WINDOWS_TESTS_PREFIX}")

# The fuzzers need clang's libFuzzer, which is not cross-built.
set(VORRINDEL_FUZZ OFF)

# Every program carries its C and C++ runtimes, so it needs only Windows' own DLLs.
add_link_options(-static)
# No link time in the executable's header: the same commit links to the same bytes.
add_link_options(-Wl,--no-insert-timestamp)

# Test programs run under Wine, in a Wine prefix of this build folder's own, made on first use.
find_program(VORRINDEL_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VORRINDEL_WINE64 wine64)
set(VORRINDEL_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
set(VORRINDEL_WINE_RUN "${CMAKE_SOURCE_DIR}/tools/windows/wine_run.sh")
set(CMAKE_CROSSCOMPILING_EMULATOR "${VORRINDEL_WINE_RUN};${VORRINDEL_WINE_PREFIX}")

# Test programs started together under Wine meet one wineserver that is already up, started
# before the first of them and ended after the last: without it each start could race others
# to start a server, or catch one as it shut down. Every test run through the emulator gets
# these properties.
set(VORRINDEL_EMULATOR_TEST_PROPERTIES FIXTURES_REQUIRED wineserver)
