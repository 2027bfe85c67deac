#!/usr/bin/env bash
# wine_run.sh PREFIX PROGRAM.exe [ARGS...]: runs a Windows program under Wine in the Wine
# prefix PREFIX, creating that prefix first if it does not exist yet, and exits with the
# program's exit code. Several runs may start at once: one creates the prefix while the
# others wait for it.
#
# wine_run.sh --serve PREFIX: starts the prefix's wineserver afresh and leaves it running
# (until five minutes pass with no program in the prefix), so that programs started
# together connect to one server that is already up, instead of racing to start one or
# meeting one that is shutting down. No program of the prefix may be running.
# wine_run.sh --end PREFIX: ends that server and every program of the prefix, and waits
# until they are gone.
#
# WINE64 names Wine's 64-bit loader when it is not in the usual place.
set -euo pipefail

mode=run
case ${1:-} in
  --serve) mode=serve; shift ;;
  --end) mode=end; shift ;;
esac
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

# Wine's loader needs a few fixed addresses to be free when it starts, the shared user data
# page at 0x7ffe0000 among them. Debian's Wine has no preloader to reserve them before anything
# else is mapped, so with the address space laid out at random, about one start in two thousand
# finds one taken and dies at once ("failed to map the shared user data", exit status 1, and
# nothing on output with Wine's messages off). Laid out without randomness, the same every
# time, those addresses are free. Wine's own processes started from it inherit that.
loader=(setarch "$(uname -m)" -R "$wine64")

export WINEPREFIX=$prefix
# No Mono or Gecko installer dialog, no debug chatter on stderr, no desktop integration.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}
export WINEDEBUG=${WINEDEBUG:--all}

if [ "$mode" = end ]; then
  "$wineserver" -k 2>/dev/null || true
  exec "$wineserver" -w
fi

if [ ! -f "$prefix/.vorrindel-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.vorrindel-ready" ]; then
    rm -rf "$prefix"
    "${loader[@]}" wineboot --init >/dev/null 2>&1 || true
    "$wineserver" -w
    [ -f "$prefix/system.reg" ] || { echo "wine_run.sh: wineboot did not create $prefix" >&2; exit 1; }
    touch "$prefix/.vorrindel-ready"
  fi
  flock -u 9
  exec 9>&-
fi

case $mode in
  serve)
    # No program of the prefix runs yet (the tests that need the server wait for this), so a
    # server still up from earlier (a run of a moment ago, with its short timeout, or one
    # left by an interrupted test run) is ended first. The new one detaches from this
    # script, so it must not hold this script's output open.
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    "$wineserver" -p300 </dev/null >/dev/null 2>&1
    # The first program of a server starts Wine's own background processes (services.exe
    # and the like), which live as long as the server and inherit that program's output:
    # start them here, with none, so that no test's output stays open until the server ends.
    # (A Wine that cannot run this shows up in every test instead.)
    "${loader[@]}" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
    ;;
  run)
    exec "${loader[@]}" "$@"
    ;;
esac
