#!/usr/bin/env bash
# Builds Vorrindel for 64-bit Windows in build/windows and packs the release archive:
#
#   bash tools/build-windows.sh          builds build/windows/vorrindel-windows.zip
#   bash tools/build-windows.sh --play   then also starts the game from the unpacked
#                                        archive under Wine, on this machine's display
#
# The zip holds a folder Vorrindel/ with vorrindel.exe, its pictures, Grow.curve and a
# README.txt; a player unpacks it and double-clicks vorrindel.exe.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The windows preset's folder (CMakePresets.json).
WINDOWS=$ROOT/build/windows
JOBS=$(nproc 2>/dev/null || echo 2)
PLAY=0
case ${1:-} in
  '') ;;
  --play) PLAY=1 ;;
  *)
    echo "usage: bash tools/build-windows.sh [--play]" >&2
    exit 2
    ;;
esac

bash "$ROOT/tools/setup.sh" windows

# cmake finds the presets in the repository root.
cd "$ROOT"
echo "[build-windows] configuring $WINDOWS"
cmake --preset windows >/dev/null
echo "[build-windows] building vorrindel.exe and the zip with $JOBS jobs"
cmake --build --preset windows -j "$JOBS" --target vorrindel_windows_zip

zip=$WINDOWS/vorrindel-windows.zip
echo "[build-windows] $zip ($(stat -c %s "$zip") bytes)"
[ "$PLAY" -eq 1 ] || exit 0

# Playing it here needs Wine as well.
bash "$ROOT/tools/setup.sh" wine

# The game reads its files from the folder it starts in: the unpacked Vorrindel/.
play=$WINDOWS/play
rm -rf "$play"
mkdir -p "$play"
cmake -E chdir "$play" cmake -E tar xf "$zip"
cd "$play/Vorrindel"
echo "[build-windows] starting vorrindel.exe under Wine (prefix $WINDOWS/wine-prefix)"
exec bash "$ROOT/tools/windows/wine_run.sh" "$WINDOWS/wine-prefix" ./vorrindel.exe
