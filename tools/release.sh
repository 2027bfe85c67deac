#!/usr/bin/env bash
# Builds every release archive this machine can make into dist/, with a SHA256SUMS file:
#   vorrindel_VERSION_ARCH.deb              the Debian package
#   vorrindel-VERSION-linux-MACHINE.tar.gz  the same install tree, for other distributions
#   vorrindel-VERSION-web.zip               the browser page, for any static web host
#   vorrindel-VERSION-windows-x86_64.zip    the Windows game
# The web and Windows archives are made where their tool chains and libraries are set up
# (tools/setup.sh does that on Debian 12). Each platform is built in the folder the tests
# build it in, so a release after a test run only packs.
#
#   bash tools/release.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DIST=$ROOT/dist
. "$ROOT/tools/build_folders.sh"
BUILD=$DESKTOP_BUILD
JOBS=$(nproc 2>/dev/null || echo 2)

LOG=$BUILD/release.log

say() { printf '[release] %s\n' "$*"; }
die() {
  printf '[release] ERROR: %s\n' "$*" >&2
  exit 1
}
# Runs a build step with its output in the log, shown only when it fails.
quiet() {
  if ! "$@" >>"$LOG" 2>&1; then
    tail -n 40 "$LOG" >&2
    die "failed: $* (log: $LOG)"
  fi
}

bash "$ROOT/tools/setup.sh" all
. "$ROOT/tools/web_env.sh"

rm -rf "$DIST"
mkdir -p "$DIST" "$BUILD"
: >"$LOG"
made=()

# The Linux packages, made by cpack from the desktop build.
say "building the Linux game in $BUILD"
quiet cmake -S "$ROOT" -B "$BUILD" "${DESKTOP_CMAKE_ARGS[@]}"
quiet cmake --build "$BUILD" -j "$JOBS" --target vorrindel vorrindel_install_files
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")
[ -n "$version" ] || die "no version in $BUILD/CPackConfig.cmake"
say "packing the Debian package and the tar.gz (version $version)"
packages=$BUILD/release-packages
rm -rf "$packages"
quiet cpack --config "$BUILD/CPackConfig.cmake" -B "$packages"
for file in "$packages"/*.deb "$packages"/*.tar.gz; do
  cp "$file" "$DIST/"
  made+=("$(basename "$file")")
done

# The browser page, where emscripten and the web build's libraries are set up.
if command -v emcmake >/dev/null && [ -f "$BUILD/deps/web-prefix/include/raylib.h" ]; then
  say "building the browser page in $WEB_BUILD"
  quiet emcmake cmake -S "$ROOT" -B "$WEB_BUILD" "${WEB_CMAKE_ARGS[@]}"
  quiet cmake --build "$WEB_BUILD" -j "$JOBS" --target vorrindel_web_zip
  cp "$WEB_BUILD/vorrindel-web.zip" "$DIST/vorrindel-$version-web.zip"
  made+=("vorrindel-$version-web.zip")
else
  say "no browser page: emscripten or the web build's raylib is not set up (bash tools/setup.sh)"
fi

# The Windows game, where MinGW-w64 and the Windows build's libraries are set up.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -f "$BUILD/deps/windows-prefix/include/raylib.h" ]; then
  say "building the Windows game in $WINDOWS_BUILD"
  quiet cmake -S "$ROOT" -B "$WINDOWS_BUILD" "${WINDOWS_CMAKE_ARGS[@]}"
  quiet cmake --build "$WINDOWS_BUILD" -j "$JOBS" --target vorrindel_windows_zip
  cp "$WINDOWS_BUILD/vorrindel-windows.zip" "$DIST/vorrindel-$version-windows-x86_64.zip"
  made+=("vorrindel-$version-windows-x86_64.zip")
else
  say "no Windows game: MinGW-w64 or the Windows build's raylib is not set up (bash tools/setup.sh)"
fi

(cd "$DIST" && sha256sum "${made[@]}" >SHA256SUMS)
say "made in $DIST:"
for file in "${made[@]}" SHA256SUMS; do
  printf '  %-44s %10d bytes\n' "$file" "$(stat -c %s "$DIST/$file")"
done
