#!/usr/bin/env bash
# Builds the release game in build/ and starts it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$ROOT/tools/build_folders.sh"
BUILD=$DESKTOP_BUILD
JOBS=$(nproc 2>/dev/null || echo 2)

bash "$ROOT/tools/setup.sh"

echo "[play] configuring $BUILD"
cmake -S "$ROOT" -B "$BUILD" "${DESKTOP_CMAKE_ARGS[@]}" >/dev/null
echo "[play] building the game with $JOBS jobs"
# Only the game itself: tests and benchmarks are tools/test.sh's business.
# (The target list is read whole first: grep -q would stop reading early and, under pipefail, turn
# the pipe's broken end into a failure.)
targets=$(cmake --build "$BUILD" --target help 2>/dev/null || true)
if grep -qE '(^|[ .])vorrindel(:|$)' <<<"$targets"; then
  cmake --build "$BUILD" -j "$JOBS" --target vorrindel
else
  cmake --build "$BUILD" -j "$JOBS"
fi

if [ -z "${DISPLAY:-}" ]; then
  echo "[play] warning: DISPLAY is not set; the game needs an X display (try: xvfb-run -a bash tools/play.sh)" >&2
fi
# The game loads its assets from the working directory; the build copies them here.
cd "$BUILD"
exec ./vorrindel "$@"
