#!/usr/bin/env bash
# Builds the release game in build/ and starts it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The release preset's folder (CMakePresets.json).
BUILD=$ROOT/build
JOBS=$(nproc 2>/dev/null || echo 2)

bash "$ROOT/tools/setup.sh" desktop

# cmake finds the presets in the repository root.
cd "$ROOT"
echo "[play] configuring $BUILD"
cmake --preset release >/dev/null
echo "[play] building the game with $JOBS jobs"
# Only the game and the assets it reads: tests and benchmarks are tools/test.sh's business.
cmake --build --preset release -j "$JOBS" --target vorrindel

if [ -z "${DISPLAY:-}" ]; then
  echo "[play] warning: DISPLAY is not set; the game needs an X display (try: xvfb-run -a bash tools/play.sh)" >&2
fi
# The game loads its assets from the working directory; the build copies them here.
cd "$BUILD"
exec ./vorrindel "$@"
