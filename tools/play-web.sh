#!/usr/bin/env bash
# Builds the browser page in build/web and serves it on 127.0.0.1 until Ctrl-C.
#
#   bash tools/play-web.sh [PORT]     PORT 0 or none: a free port is picked
#
# Open the address it prints in a browser. The page is also packed as
# build/web/vorrindel-web.zip, for any static host.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The web preset's folder (CMakePresets.json).
WEB=$ROOT/build/web
JOBS=$(nproc 2>/dev/null || echo 2)
PORT=${1:-0}
case $PORT in
  '' | *[!0-9]*)
    echo "usage: bash tools/play-web.sh [PORT]" >&2
    exit 2
    ;;
esac

bash "$ROOT/tools/setup.sh" web

# cmake finds the presets in the repository root.
cd "$ROOT"
echo "[play-web] configuring $WEB"
cmake --preset web >/dev/null
echo "[play-web] building the page with $JOBS jobs"
cmake --build --preset web -j "$JOBS" --target vorrindel vorrindel_web_zip

exec /usr/bin/python3 "$ROOT/tools/web/serve_page.py" "$WEB" --port "$PORT"
