# shellcheck shell=bash
# The build folders the scripts share and how each is configured, so that the game played,
# tested and released is built in one place per platform, the same way: a release after a
# test run, or a play after either, only builds what changed. Sourced by tools/play.sh,
# tools/play-web.sh, tools/build-windows.sh, tools/test.sh and tools/release.sh, with ROOT
# set to the repository.
DESKTOP_BUILD=$ROOT/build
WEB_BUILD=$ROOT/build/web
WINDOWS_BUILD=$ROOT/build/windows
# The desktop game, on the raylib that tools/setup.sh built when none is installed.
DESKTOP_CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$ROOT/build/deps/prefix")
# The browser page; configured through emscripten's emcmake.
WEB_CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=Release)
# The Windows game, cross-built with MinGW-w64.
WINDOWS_CMAKE_ARGS=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/windows/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release)
