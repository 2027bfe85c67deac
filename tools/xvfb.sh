# shellcheck shell=bash
# start_xvfb DIR GEOMETRY: starts Xvfb in the background on a display it picks itself, waits
# (up to 10 s) until it has said which one, exports DISPLAY and sets XVFB_PID for the caller's
# clean-up. DIR keeps the display number and Xvfb's log (DIR/xvfb.log). Returns 1, with the log
# on standard error, when Xvfb did not start. Sourced by bench/cost/cost.sh and
# tools/fresh_debian.sh.
start_xvfb() {
  local dir=$1 geometry=$2
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  if ! [ -s "$dir/display" ]; then
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  DISPLAY=:$(head -1 "$dir/display")
  export DISPLAY
}
