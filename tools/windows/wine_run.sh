#!/usr/bin/env bash
# wine_run.sh PREFIX PROGRAM.exe [ARGS...]: runs a Windows program under Wine in the Wine
# prefix PREFIX, creating that prefix first if it does not exist yet, and exits with the
# program's exit code. Several runs may start at once: one creates the prefix while the
# others wait for it.
#
# WINE64 names Wine's 64-bit loader when it is not in the usual place.
set -euo pipefail

prefix=$1
shift
wine64=${WINE64:-}
if [ -z "$wine64" ]; then
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
      wine64=$candidate
      break
    fi
  done
fi
[ -n "$wine64" ] || { echo "wine_run.sh: wine64 not found (bash tools/setup.sh installs it)" >&2; exit 127; }
wineserver=$(dirname "$wine64")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)

export WINEPREFIX=$prefix
# No Mono or Gecko installer dialog, no debug chatter on stderr, no desktop integration.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}
export WINEDEBUG=${WINEDEBUG:--all}

if [ ! -f "$prefix/.vorrindel-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.vorrindel-ready" ]; then
    rm -rf "$prefix"
    "$wine64" wineboot --init >/dev/null 2>&1 || true
    "$wineserver" -w
    [ -f "$prefix/system.reg" ] || { echo "wine_run.sh: wineboot did not create $prefix" >&2; exit 1; }
    touch "$prefix/.vorrindel-ready"
  fi
  flock -u 9
  exec 9>&-
fi

exec "$wine64" "$@"
