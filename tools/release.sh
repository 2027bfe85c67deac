#!/usr/bin/env bash
# Builds every release archive this machine can make into dist/, with a SHA256SUMS file:
#   vorrindel_VERSION_ARCH.deb              the Debian package
#   vorrindel-VERSION-linux-MACHINE.tar.gz  the same install tree, for other distributions
#   vorrindel-VERSION-web.zip               the browser page, for any static web host
#   vorrindel-VERSION-windows-x86_64.zip    the Windows game
# The web and Windows archives are made where their tool chains and libraries are set up
# (tools/setup.sh does that on Debian 12). Each platform is configured by its preset in
# CMakePresets.json and built in the preset's folder, where the tests build it, so a release
# after a test run only packs.
#
# The same commit gives the same bytes, wherever it is checked out and built and by whom:
# every archive member's time is SOURCE_DATE_EPOCH, which is the commit's time unless the
# caller sets it; members come in a fixed order with fixed owners and modes, whatever the
# umask; and the programs carry no build folder, time stamp or random id.
#
#   bash tools/release.sh [--build DIR] [--dist DIR]
#     --build DIR  build in DIR, DIR/web and DIR/windows instead of the test build folders
#     --dist DIR   leave the archives in DIR instead of dist/
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DIST=$ROOT/dist
# The folders of the presets release, web and windows.
BUILD=$ROOT/build
usage() {
  sed -n '/^#   bash tools\/release.sh/,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d' >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --build)
      [ $# -ge 2 ] || usage
      mkdir -p "$2"
      BUILD=$(cd "$2" && pwd)
      shift 2
      ;;
    --dist)
      [ $# -ge 2 ] || usage
      mkdir -p "$2"
      DIST=$(cd "$2" && pwd)
      shift 2
      ;;
    *) usage ;;
  esac
done
WEB_BUILD=$BUILD/web
WINDOWS_BUILD=$BUILD/windows
JOBS=$(nproc 2>/dev/null || echo 2)
# cmake finds the presets in the repository root.
cd "$ROOT"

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
# build PRESET DIR TARGET...: configures DIR as the preset says and builds the targets there.
# DIR is named, not left to the preset, for --build; so the build runs without the build
# preset, and the web build takes its NODE_PATH from tools/web_env.sh.
build() {
  local preset=$1 dir=$2
  shift 2
  quiet cmake --preset "$preset" -B "$dir"
  quiet cmake --build "$dir" -j "$JOBS" --target "$@"
}

# Files made from here on get the same modes whatever umask the caller has.
umask 022
bash "$ROOT/tools/setup.sh" all
. "$ROOT/tools/web_env.sh"

# The time every archive member carries: the commit's, as reproducible builds take it.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null) ||
    die "cannot read the commit's time with git (is $ROOT a git checkout?): set SOURCE_DATE_EPOCH to the release's time, in seconds since 1970"
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH must be a whole number of seconds, not '$SOURCE_DATE_EPOCH'"
export SOURCE_DATE_EPOCH

# Only the archives this script makes are replaced: DIST may be a folder of the caller's.
mkdir -p "$DIST" "$BUILD"
rm -f "$DIST"/vorrindel_*.deb "$DIST"/vorrindel-*.tar.gz "$DIST"/vorrindel-*.zip "$DIST"/SHA256SUMS
: >"$LOG"
made=()

# The Linux packages: the Debian package made by cpack from the desktop build, and the
# tar.gz the build packs.
say "building the Linux game in $BUILD (members dated $(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T') UTC)"
build release "$BUILD" vorrindel vorrindel_install_files vorrindel_linux_tgz
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")
[ -n "$version" ] || die "no version in $BUILD/CPackConfig.cmake"
say "packing the Debian package (version $version)"
packages=$BUILD/release-packages
rm -rf "$packages"
quiet cpack --config "$BUILD/CPackConfig.cmake" -B "$packages"
for file in "$packages"/*.deb "$BUILD"/vorrindel-"$version"-linux-*.tar.gz; do
  cp "$file" "$DIST/"
  made+=("$(basename "$file")")
done

# The browser page, where emscripten and the web build's libraries are set up.
if command -v emcc >/dev/null && [ -f "$ROOT/build/deps/web-prefix/include/raylib.h" ]; then
  say "building the browser page in $WEB_BUILD"
  build web "$WEB_BUILD" vorrindel_web_zip
  cp "$WEB_BUILD/vorrindel-web.zip" "$DIST/vorrindel-$version-web.zip"
  made+=("vorrindel-$version-web.zip")
else
  say "no browser page: emscripten or the web build's raylib is not set up (bash tools/setup.sh)"
fi

# The Windows game, where MinGW-w64 and the Windows build's libraries are set up.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -f "$ROOT/build/deps/windows-prefix/include/raylib.h" ]; then
  say "building the Windows game in $WINDOWS_BUILD"
  build windows "$WINDOWS_BUILD" vorrindel_windows_zip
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
