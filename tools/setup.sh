#!/usr/bin/env bash
# Installs what one of Vorrindel's commands needs, then builds from Debian's source packages
# what Debian 12 does not package. Each command asks for its scope:
#
#   bash tools/setup.sh [SCOPE...]                  (no SCOPE: all)
#   bash tools/setup.sh --list-packages [SCOPE...]  prints the scopes' Debian packages
#
#   desktop  tools/play.sh: compiler, CMake, X11 and GL headers; raylib and GLFW into
#            build/deps/prefix, when no raylib >= 5.0 is installed
#   web      tools/play-web.sh: emscripten; raylib compiled to WebAssembly into
#            build/deps/web-prefix
#   windows  tools/build-windows.sh: MinGW-w64; GLFW and raylib cross-built for 64-bit
#            Windows into build/deps/windows-prefix
#   wine     tools/build-windows.sh --play: Wine, to run the Windows game
#   all      tools/test.sh and tools/release.sh: every scope above, the test and packaging
#            tools, and GoogleTest built for the web (build/deps/web-tests-prefix) and for
#            Windows (build/deps/windows-tests-prefix)
# Safe to run again: each step checks first and skips what is done.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DEPS=$ROOT/build/deps
DESKTOP_PREFIX=$DEPS/prefix
WEB_PREFIX=$DEPS/web-prefix
WEB_TESTS_PREFIX=$DEPS/web-tests-prefix
WINDOWS_PREFIX=$DEPS/windows-prefix
WINDOWS_TESTS_PREFIX=$DEPS/windows-tests-prefix
JOBS=$(nproc 2>/dev/null || echo 2)

# Source packages and the suites they are asked from. glfw3 is pinned to the
# stable suite: the newer one listed in unstable was not always on the mirror.
RAYLIB_SRC=raylib
RAYLIB_SUITE=unstable
GLFW_SRC=glfw3
GLFW_SUITE=trixie

say() { printf '[setup] %s\n' "$*"; }
die() {
  printf '[setup] ERROR: %s\n' "$*" >&2
  exit 1
}
usage() {
  sed -n '5,18p' "${BASH_SOURCE[0]}" >&2
  exit 2
}

# ---------------------------------------------------------------------------
# 1. Debian packages, by scope
# ---------------------------------------------------------------------------
# Every scope that compiles something.
BUILD_PACKAGES=(build-essential cmake pkg-config)
DESKTOP_PACKAGES=(
  "${BUILD_PACKAGES[@]}"
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev libxext-dev
  libgl1-mesa-dev libgl1-mesa-dri
  libpulse0 libasound2
)
# emscripten brings its own node and clang; python3 serves the page.
WEB_PACKAGES=("${BUILD_PACKAGES[@]}" emscripten python3)
# MinGW-w64's GCC with POSIX threads; python3 packs the zip.
WINDOWS_PACKAGES=("${BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix python3)
WINE_PACKAGES=(wine64 libpulse0)
# Every scope above, and what only the tests and the packaging need.
ALL_PACKAGES=(
  "${DESKTOP_PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${WINE_PACKAGES[@]}"
  dpkg-dev clang libclang-rt-14-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils
  python3 time procps
  # The Python tests run on pytest, with its plugins for time limits, parallel workers and
  # repeated runs (pytest.ini, tests/repeat_e2e.py).
  python3-pytest python3-pytest-timeout python3-pytest-xdist python3-pytest-repeat
  # What one pytest run makes once for all its workers (a Wine prefix, the packages) waits on a lock file.
  python3-filelock
  # Pictures (screenshots, sprite sheets) are read and written with Pillow, and searched with numpy.
  python3-pil python3-numpy
  # The browser tests run Debian's Chromium over one DevTools WebSocket.
  chromium python3-websocket
  # The desktop tests' own X connection: keys and the mouse (XTEST), the window tree, the
  # pixels, and the frames' times (DAMAGE).
  python3-xlib
  # The tests' process bookkeeping: the browser's processes and their CPU time, Wine's
  # processes of a prefix, the soak's memory samples.
  python3-psutil
  # Groups of touching pixels in screenshots (scipy.ndimage.label), and the game's sounds
  # found in a recording (scipy.signal); the sound tests' private sound server, its recorder
  # and players (tests/harness/pulse.py).
  python3-scipy
  pulseaudio pulseaudio-utils
  # The Linux packages' tests: Debian's package checker and the validators of the desktop
  # entry and the software-centre entry.
  lintian desktop-file-utils appstream
  # tools/release.sh dates the archives' members by the commit, which git reads (a minimal
  # root has the clone but not git); diffoscope shows where two builds of them differ
  # (tools/reproduce.sh), with the listing tools it calls for zips and for telling files apart.
  git diffoscope-minimal unzip file
)

listing=0
if [ "${1:-}" = --list-packages ]; then
  listing=1
  shift
fi
[ $# -gt 0 ] || set -- all
scopes=()
for scope in "$@"; do
  case $scope in
    desktop | web | windows | wine | all) scopes+=("$scope") ;;
    *) usage ;;
  esac
done
# in_scope NAME: whether NAME, or all, was asked for.
in_scope() {
  local s
  for s in "${scopes[@]}"; do
    [ "$s" = "$1" ] || [ "$s" = all ] && return 0
  done
  return 1
}
PACKAGES=()
for scope in "${scopes[@]}"; do
  list=${scope^^}_PACKAGES[@]
  PACKAGES+=("${!list}")
done
# Each package once, in the order first named.
mapfile -t PACKAGES < <(printf '%s\n' "${PACKAGES[@]}" | awk '!seen[$0]++')
# tests/setup_check reads the lists from here to check that each scope brings in every
# library and program its commands use.
if [ "$listing" -eq 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then
  say "Debian packages: all ${#PACKAGES[@]} present"
else
  say "Debian packages missing: ${missing[*]}"
  SUDO=
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "not root and sudo is missing: cannot install ${missing[*]}"
    SUDO=sudo
  fi
  say "running apt-get update"
  $SUDO apt-get update -q || die "apt-get update failed (needed to install: ${missing[*]})"
  say "installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" ||
    die "apt-get install failed for: ${missing[*]}"
fi

# ---------------------------------------------------------------------------
# 2. What is left to build
# ---------------------------------------------------------------------------
# The emscripten tools need Debian's JavaScript modules even under a node that is not
# Debian's own.
. "$ROOT/tools/web_env.sh"

# Each platform's prefix is stamped with what it was built with (its BUILD_ID, kept in the
# prefix's vorrindel-PLATFORM-build.txt): a prefix built another way is built again.
# The desktop libraries go into the installed game, so they are built with the hardening
# Debian gives its own packages, as the game is.
DESKTOP_CFLAGS="-fstack-protector-strong -D_FORTIFY_SOURCE=2"
# The libraries are built into the released programs, so they keep no trace of this
# checkout's folder (their sources and build folders are all under it): any checkout of a
# commit builds the same bytes.
MAP_FOLDERS="-ffile-prefix-map=$ROOT=."
MAPPED="folders mapped to ."
DESKTOP_BUILD_ID="cflags $DESKTOP_CFLAGS; $MAPPED"
DESKTOP_FILES=(include/raylib.h lib/libraylib.a lib/libglfw3.a lib/cmake/raylib/raylib-config.cmake)
DESKTOP_WHAT="raylib and GLFW"
# WebGL 2 (OpenGL ES 3): on WebGL 1 raylib clamps every texture at its edges, where the
# desktop repeats it, and a coin's frames past the end of its sheet would draw nothing.
WEB_GRAPHICS=GRAPHICS_API_OPENGL_ES3
WEB_BUILD_ID="graphics $WEB_GRAPHICS; $MAPPED; $(sha256sum "$ROOT/cmake/web/glfw3_compat.h" | cut -c1-16)"
WEB_FILES=(include/raylib.h lib/libraylib.a lib/cmake/raylib/raylib-config.cmake)
WEB_WHAT="raylib for the web"
# GoogleTest for the unit tests, from Debian's own sources (package googletest, brought in by
# libgtest-dev), for the platforms whose tests cannot use the installed one.
GOOGLETEST_SRC=/usr/src/googletest
GOOGLETEST_ID="googletest $(dpkg-query -W -f='${Version}' googletest 2>/dev/null || true)"
WEB_TESTS_BUILD_ID="$GOOGLETEST_ID"
WEB_TESTS_FILES=(lib/cmake/GTest/GTestConfig.cmake lib/libgtest.a lib/libgtest_main.a)
WEB_TESTS_WHAT="GoogleTest for the web"
# The Windows prefixes are stamped with the toolchain they were built with.
WINDOWS_TOOLCHAIN=$ROOT/cmake/windows/toolchain.cmake
WINDOWS_TOOLCHAIN_ID="toolchain $(sha256sum "$WINDOWS_TOOLCHAIN" | cut -c1-16)"
WINDOWS_BUILD_ID="$WINDOWS_TOOLCHAIN_ID; $MAPPED"
WINDOWS_FILES=(include/raylib.h lib/libraylib.a lib/libglfw3.a lib/cmake/raylib/raylib-config.cmake)
WINDOWS_WHAT="GLFW and raylib for Windows"
WINDOWS_TESTS_BUILD_ID="$WINDOWS_TOOLCHAIN_ID; $GOOGLETEST_ID"
WINDOWS_TESTS_FILES=(lib/cmake/GTest/GTestConfig.cmake lib/libgtest.a lib/libgtest_main.a)
WINDOWS_TESTS_WHAT="GoogleTest for Windows"

# The parts below are named DESKTOP, WEB, WEB_TESTS, WINDOWS and WINDOWS_TESTS.
# stamp_of PART: the file in the platform's prefix that holds its BUILD_ID.
stamp_of() {
  local prefix_var=${1}_PREFIX
  echo "${!prefix_var}/vorrindel-${1,,}-build.txt"
}

# platform_ready PART: whether that part's prefix was built the way its
# BUILD_ID says (its stamp holds it) and holds every one of its files.
platform_ready() {
  local prefix_var=${1}_PREFIX id_var=${1}_BUILD_ID files_var=${1}_FILES[@] file
  [ "$(cat "$(stamp_of "$1")" 2>/dev/null)" = "${!id_var}" ] || return 1
  for file in "${!files_var}"; do
    [ -f "${!prefix_var}/$file" ] || return 1
  done
}

# wants_build PART: says whether the part's prefix is ready; true when it has
# to be built.
wants_build() {
  local platform=$1 prefix_var=${1}_PREFIX what_var=${1}_WHAT
  local prefix=${!prefix_var}
  if platform_ready "$platform"; then
    say "${!what_var} already built in $prefix"
    return 1
  fi
  [ -e "$prefix" ] && say "$prefix was built another way (or not completely); building it again"
  return 0
}

# An installed raylib >= 5.0 makes the desktop source build unnecessary.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
cat >"$probe/CMakeLists.txt" <<'PROBE'
cmake_minimum_required(VERSION 3.16)
project(raylib_probe LANGUAGES C)
find_package(raylib 5.0 QUIET)
if(NOT raylib_FOUND)
  message(FATAL_ERROR "no raylib")
endif()
message(STATUS "raylib ${raylib_VERSION} at ${raylib_DIR}")
PROBE
# What this run builds: the parts of the scopes asked for that are not built yet.
build=()
if in_scope desktop; then
  if out=$(cmake -S "$probe" -B "$probe/b" 2>&1); then
    say "CMake finds an installed raylib: $(grep -o 'raylib .* at .*' <<<"$out" | head -1); the desktop build uses it"
  elif wants_build DESKTOP; then
    build+=(DESKTOP)
    [ -e "$DESKTOP_PREFIX" ] || say "no installed raylib >= 5.0; building one into $DESKTOP_PREFIX"
  fi
fi
if in_scope web && wants_build WEB; then build+=(WEB); fi
if in_scope all && wants_build WEB_TESTS; then build+=(WEB_TESTS); fi
if in_scope windows && wants_build WINDOWS; then build+=(WINDOWS); fi
if in_scope all && wants_build WINDOWS_TESTS; then build+=(WINDOWS_TESTS); fi
[ ${#build[@]} -gt 0 ] || exit 0

# ---------------------------------------------------------------------------
# 3. Download the Debian source packages through a private apt setup
# ---------------------------------------------------------------------------
# The mirror comes from this machine's own apt sources: the entry for the
# Debian release itself (not -security, -updates or third-party ones).
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || die "cannot read VERSION_CODENAME from /etc/os-release"

# find_mirror comes from tools/apt_sources.sh.
. "$ROOT/tools/apt_sources.sh"

SRC=$DEPS/src
mkdir -p "$SRC"
# The upstream tarball of a source package once it is downloaded, else nothing.
orig_tarball() {
  ls "$SRC"/"$1"_*.orig.tar.* 2>/dev/null | head -1 || true
}
raylib_orig=$(orig_tarball "$RAYLIB_SRC")
glfw_orig=$(orig_tarball "$GLFW_SRC")

if [ -n "$raylib_orig" ] && [ -n "$glfw_orig" ]; then
  say "source packages already downloaded in $SRC"
else
  read -r MIRROR KEYRING < <(find_mirror "$codename" | head -1) || true
  [ -n "${MIRROR:-}" ] || die "no Debian mirror for '$codename' found in /etc/apt/sources.list or /etc/apt/sources.list.d/"
  say "Debian mirror from this machine's apt sources (release $codename)"

  P=$DEPS/apt
  mkdir -p "$P"/{lists/partial,cache/archives/partial,etc/sources.list.d,etc/preferences.d}
  opt=""
  [ -n "${KEYRING:-}" ] && [ -f "$KEYRING" ] && opt=" [signed-by=$KEYRING]"
  {
    echo "deb-src$opt $MIRROR $RAYLIB_SUITE main"
    [ "$GLFW_SUITE" = "$RAYLIB_SUITE" ] || echo "deb-src$opt $MIRROR $GLFW_SUITE main"
  } >"$P/etc/sources.list"
  APT_OPTS=(
    -o "Dir::Etc::SourceList=$P/etc/sources.list"
    -o "Dir::Etc::SourceParts=$P/etc/sources.list.d"
    -o "Dir::State::Lists=$P/lists"
    -o "Dir::Cache=$P/cache"
    -o "Dir::Etc::Preferences=$P/etc/preferences"
    -o "Dir::Etc::PreferencesParts=$P/etc/preferences.d"
  )
  say "updating private source lists in $P (the machine's apt setup is not touched)"
  apt-get "${APT_OPTS[@]}" -q update ||
    die "apt-get update of the private source lists failed (suites $RAYLIB_SUITE and $GLFW_SUITE)"
  # As root apt warns that it downloads "unsandboxed" because its _apt user
  # cannot write here; that is harmless, the files are still checked against
  # the signed source index.
  cd "$SRC"
  say "downloading source package $RAYLIB_SRC from suite $RAYLIB_SUITE"
  apt-get "${APT_OPTS[@]}" -q source --download-only "$RAYLIB_SRC/$RAYLIB_SUITE" ||
    die "download of source package $RAYLIB_SRC from suite $RAYLIB_SUITE failed"
  say "downloading source package $GLFW_SRC from suite $GLFW_SUITE"
  apt-get "${APT_OPTS[@]}" -q source --download-only "$GLFW_SRC/$GLFW_SUITE" ||
    die "download of source package $GLFW_SRC from suite $GLFW_SUITE failed"
  cd "$ROOT"
  raylib_orig=$(orig_tarball "$RAYLIB_SRC")
  glfw_orig=$(orig_tarball "$GLFW_SRC")
  [ -n "$raylib_orig" ] || die "no $RAYLIB_SRC orig tarball after download (suite $RAYLIB_SUITE)"
  [ -n "$glfw_orig" ] || die "no $GLFW_SRC orig tarball after download (suite $GLFW_SUITE)"
fi

# ---------------------------------------------------------------------------
# 4. Unpack and build
# ---------------------------------------------------------------------------
# Debian carries no patches for either package (the raylib "+ds" tarball only
# drops the bundled GLFW), so the upstream trees are used as they are.
unpack() {
  local tarball=$1 dest=$2
  say "unpacking $(basename "$tarball")"
  rm -rf "$dest"
  mkdir -p "$dest"
  tar -xf "$tarball" -C "$dest" --strip-components=1 || die "cannot unpack $tarball"
}

# build_library NAME KIND SOURCE PREFIX CMAKE-ARGS...: configures (KIND desktop: cmake,
# web: emcmake cmake, windows: cmake with the MinGW-w64 toolchain), builds and installs one
# library, static and Release, with its logs in build/deps/NAME-*.log.
build_library() {
  local name=$1 kind=$2 source=$3 prefix=$4
  shift 4
  local build=$DEPS/build-$name configure=(cmake)
  [ "$kind" = web ] && configure=(emcmake cmake)
  [ "$kind" = windows ] && configure=(cmake -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN" -DCMAKE_FIND_ROOT_PATH="$prefix")
  say "building $name with $JOBS jobs"
  rm -rf "$build"
  "${configure[@]}" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
    "$@" >"$DEPS/$name-configure.log" 2>&1 ||
    die "$name configure failed; see $DEPS/$name-configure.log"
  cmake --build "$build" -j "$JOBS" >"$DEPS/$name-build.log" 2>&1 ||
    die "$name build failed; see $DEPS/$name-build.log"
  cmake --install "$build" >"$DEPS/$name-install.log" 2>&1 ||
    die "$name install into $prefix failed; see $DEPS/$name-install.log"
}

# build_platform PART: builds that part's libraries afresh into its prefix (its *_libraries
# function), stamps the prefix and checks that it holds its files.
build_platform() {
  local platform=$1 prefix_var=${1}_PREFIX id_var=${1}_BUILD_ID what_var=${1}_WHAT
  local prefix=${!prefix_var}
  rm -rf "$prefix"
  "${platform,,}_libraries" "$prefix"
  printf '%s\n' "${!id_var}" >"$(stamp_of "$platform")"
  platform_ready "$platform" || die "build finished but $prefix lacks some of ${!what_var}"
  say "built ${!what_var} into $prefix"
}

# Static GLFW (X11 only) and raylib on it, with the desktop hardening.
desktop_libraries() {
  build_library glfw desktop "$SRC/glfw" "$1" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_C_FLAGS="$DESKTOP_CFLAGS $MAP_FOLDERS" \
    -DGLFW_BUILD_X11=ON -DGLFW_BUILD_WAYLAND=OFF \
    -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  build_library raylib desktop "$SRC/raylib" "$1" -DCMAKE_PREFIX_PATH="$1" \
    -DCMAKE_C_FLAGS="$DESKTOP_CFLAGS $MAP_FOLDERS" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DPLATFORM=Desktop -DUSE_EXTERNAL_GLFW=ON -DBUILD_EXAMPLES=OFF
}

# emscripten 3.1.6 has GLFW 3.2's interface; the compatibility header stands in for the two
# newer calls raylib's web backend makes.
web_libraries() {
  build_library raylib-web web "$SRC/raylib" "$1" -DPLATFORM=Web -DGRAPHICS=$WEB_GRAPHICS \
    -DBUILD_EXAMPLES=OFF -DCMAKE_C_FLAGS="-include $ROOT/cmake/web/glfw3_compat.h $MAP_FOLDERS"
}

web_tests_libraries() {
  require_googletest
  build_library googletest-web web "$GOOGLETEST_SRC" "$1" -DBUILD_GMOCK=OFF \
    -Dgtest_disable_pthreads=ON -DINSTALL_GTEST=ON
}

# GLFW's Win32 backend; raylib on it as on the desktop.
windows_libraries() {
  build_library glfw-windows windows "$SRC/glfw" "$1" -DCMAKE_C_FLAGS="$MAP_FOLDERS" \
    -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  build_library raylib-windows windows "$SRC/raylib" "$1" -DCMAKE_C_FLAGS="$MAP_FOLDERS" \
    -DPLATFORM=Desktop -DUSE_EXTERNAL_GLFW=ON -DBUILD_EXAMPLES=OFF
}

windows_tests_libraries() {
  require_googletest
  build_library googletest-windows windows "$GOOGLETEST_SRC" "$1" -DBUILD_GMOCK=OFF \
    -DINSTALL_GTEST=ON
}

require_googletest() {
  [ -d "$GOOGLETEST_SRC" ] || die "$GOOGLETEST_SRC is missing (package googletest, brought in by libgtest-dev)"
}

[ -f "$SRC/raylib/src/raylib.h" ] || unpack "$raylib_orig" "$SRC/raylib"
[ -f "$SRC/glfw/include/GLFW/glfw3.h" ] || unpack "$glfw_orig" "$SRC/glfw"

for part in "${build[@]}"; do
  build_platform "$part"
done
