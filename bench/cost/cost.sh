#!/usr/bin/env bash
# What the whole game costs next to raylib's own floor (bench/floor): the game,
# the floor and, for reference, the floor loading the game's sprite sheets run
# under one Xvfb, in turn, ROUNDS times for SECONDS seconds of play each,
# measured by bench/cost/frame_probe (start-up to the first presented frame,
# CPU seconds per second of play, peak resident memory). Prints one table of
# medians with ranges and the game/floor ratios, checked against the targets.
# It reports and always exits 0 unless it cannot measure at all; it is not a
# test.
#
#   bash bench/cost/cost.sh [-n ROUNDS] [-s SECONDS] [BUILD_DIR]
#
# BUILD_DIR defaults to build/ and is configured as a Release build when it
# holds no CMake cache yet.
#
# Caveats on the figures: Xvfb has no GPU, so GL runs on Mesa's llvmpipe, which
# rasterises on the CPU (with worker threads) and copies each finished frame
# into the server. CPU per second is therefore dominated by clearing and
# copying the 1000x600 frame, which both programs pay alike; the ratio is what
# tells the game's own share. "Presented" means the frame's pixels can be read
# back from the X server, not that a monitor showed them.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ROUNDS=5
SECONDS_PER_RUN=10
while getopts "n:s:h" opt; do
  case $opt in
    n) ROUNDS=$OPTARG ;;
    s) SECONDS_PER_RUN=$OPTARG ;;
    *) sed -n '2,14p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
BUILD=$(realpath -m "${1:-$ROOT/build}")

say() { printf '[cost] %s\n' "$*" >&2; }

# Build what is measured.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  prefix_opt=()
  [ -d "$ROOT/build/deps/prefix" ] && prefix_opt=(-DCMAKE_PREFIX_PATH="$ROOT/build/deps/prefix")
  say "configuring a Release build in $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release "${prefix_opt[@]}" >/dev/null
fi
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
say "building vorrindel, raylib_floor and frame_probe in $BUILD ($build_type)"
cmake --build "$BUILD" -j "$(nproc)" --target vorrindel raylib_floor frame_probe >/dev/null

# The first built executable of that name under the build folder.
built() {
  find "$BUILD" -name "$1" -type f -perm -u+x -not -path '*/CMakeFiles/*' | head -1 || true
}
GAME=$(built vorrindel)
FLOOR=$(built raylib_floor)
PROBE=$(built frame_probe)
[ -n "$GAME" ] && [ -n "$FLOOR" ] && [ -n "$PROBE" ] || { say "missing executables in $BUILD"; exit 1; }

# The game reads its assets from the working directory: give both programs a
# fresh one holding the assets the build copied next to the game.
WORK=$(mktemp -d)
XVFB_PID=
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
GAME_DIR=$(dirname "$GAME")
for asset in chicken_idle.png chicken_run.png chicken_punch.png coin.png Grow.curve; do
  cp "$GAME_DIR/$asset" "$WORK/" 2>/dev/null || cp "$ROOT/assets/$asset" "$WORK/"
done

# One Xvfb on a display it picks itself.
. "$ROOT/tools/xvfb.sh"
start_xvfb "$WORK" 1280x1024x24 || { say "Xvfb did not start"; exit 1; }
say "Xvfb on $DISPLAY; $ROUNDS rounds of $SECONDS_PER_RUN s per program"

# Rotate the order every round so that a slow drift of the machine weighs on
# all programs alike. "sheets" is the floor that also loads the game's four
# sprite sheets: the step between floor and sheets is what the sheets cost in
# raylib and the GL driver, the step from there to the game is the game's code.
RESULTS=$WORK/results
: >"$RESULTS"
programs=(game floor sheets)
for round in $(seq "$ROUNDS"); do
  for i in 0 1 2; do
    which=${programs[$(((round - 1 + i) % 3))]}
    case $which in
      game) command=("$GAME") ;;
      floor) command=("$FLOOR") ;;
      sheets) command=("$FLOOR" --sheets) ;;
    esac
    line=$("$PROBE" "$SECONDS_PER_RUN" "$WORK" "${command[@]}") || { say "round $round: $which failed"; exit 1; }
    say "round $round $which: $line"
    echo "$which $line" >>"$RESULTS"
  done
done

/usr/bin/python3 "$ROOT/bench/cost/report.py" "$RESULTS" "$WORK"/chicken_idle.png "$WORK"/chicken_run.png \
  "$WORK"/chicken_punch.png "$WORK"/coin.png
