#!/usr/bin/env bash
# Play the game once with the e2e bot and turn what it saw into the README's
# pictures: docs/screenshot.png (the game in play) and docs/hen-grows.gif (the
# hen catching a coin and swelling, then a second one), docs/curve-editor.png (the curve
# editor with a handle moved); and, with a web build,
# the page as its fit test saw it: docs/web-screenshot.png on a laptop's
# screen, docs/web-band.png the band under the game in a small window (the
# help line, the mute and full-screen buttons) at twice its size,
# docs/web-phone.png and docs/web-phone-upright.png on a phone's held
# sideways and upright, with the touch buttons.
#
#   tools/make_docs_shots.sh [BUILD_DIR [WEB_BUILD_DIR]]   (default: build, build/web)
#
# Needs the built and configured build folder (its bot play, test_bot[desktop]), Xvfb, xdotool,
# xwininfo and ImageMagick's convert; the web build's pictures need its page's fit test.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
web=${2:-$root/build/web}
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT

echo "make_docs_shots: playing with the bot (a minute or so)"
# The bot's play as the test command runs it; its screenshots are in the build's e2e-artifacts.
rm -f "$build"/e2e-artifacts/bot-*
(cd "$root" && /usr/bin/python3 -m pytest -q --build="$build" "tests/plays/plays_tests.py::test_bot[desktop]" >/dev/null)
cp "$build"/e2e-artifacts/bot-* "$shots"/

mkdir -p "$root/docs"

# The game in play: the grown hen chasing its second coin if the bot saw
# that, else the first.
play=$shots/bot-play1.png
[ -f "$play" ] || play=$shots/bot-play0.png
cp "$play" "$root/docs/screenshot.png"
echo "make_docs_shots: docs/screenshot.png from $(basename "$play")"

# The growth: each catch's frames cropped to a 320 x 220 window around where
# the hen ended up, each shown for the time that really passed until the
# next one, the settled hen held for a second.
frames=()
for n in 1 2; do
  read -r x0 _y0 x1 _y1 < "$shots/bot-grow$n-hen.txt"
  left=$(( (x0 + x1) / 2 - 160 ))
  (( left < 0 )) && left=0
  (( left > 1000 - 320 )) && left=$(( 1000 - 320 ))
  mapfile -t seq < <(ls "$shots"/bot-grow$n-[0-9]*.png | sort)
  mapfile -t times < "$shots/bot-grow$n-times.txt"
  last=$(( ${#seq[@]} - 1 ))
  for i in "${!seq[@]}"; do
    out=$shots/crop-$n-$(printf %02d "$i").png
    convert "${seq[$i]}" -crop "320x220+$left+380" +repage "$out"
    if (( i == last )); then
      delay=100
    else
      delay=$(awk -v a="${times[$i]}" -v b="${times[$((i + 1))]}" 'BEGIN { d = int((b - a) * 100 + 0.5); print (d < 2 ? 2 : d) }')
    fi
    frames+=(-delay "$delay" "$out")
  done
done
convert "${frames[@]}" -loop 0 -layers Optimize "$root/docs/hen-grows.gif"
echo "make_docs_shots: docs/hen-grows.gif, $(stat -c %s "$root/docs/hen-grows.gif") bytes"

# The curve editor on the shipped curve, with the first anchor's right handle pulled right
# by 0.3 (Tab, Tab, Shift+Right three times): the game's timing leaves the drawn Bezier and a
# finding says by how much. A picture, not a test: the waits are only long enough to look.
echo "make_docs_shots: the curve editor"
# shellcheck source=tools/xvfb.sh
source "$root/tools/xvfb.sh"
start_xvfb "$shots" 1280x800x24
cp "$root/assets/Grow.curve" "$shots/Grow.curve"
(cd "$shots" && exec "$build/curve_editor" Grow.curve >"$shots/editor.log" 2>&1) &
editor=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vorrindel curve editor$' | head -1)
xdotool windowfocus --sync "$window"
press() {
  xdotool keydown "$1"
  sleep 0.15
  xdotool keyup "$1"
  sleep 0.15
}
press Tab
press Tab
xdotool keydown shift
for _ in 1 2 3; do press Right; done
xdotool keyup shift
# The hen at the end of a growth: it rests 0.6 s there after each 0.75 s swell.
xdotool mousemove "$(( $(xwininfo -id "$window" | awk '/Absolute upper-left X/ { print $4 }') + 900 ))" 700
sleep 1
import -window "$window" "$root/docs/curve-editor.png"
kill "$editor" "$XVFB_PID" 2>/dev/null || true
wait "$editor" 2>/dev/null || true
echo "make_docs_shots: docs/curve-editor.png"

# The page on a laptop's screen and on a phone's, from the browser fit test.
if [ -f "$web/test-build.json" ]; then
  rm -f "$web"/browser-artifacts/fit-*-page.png "$web"/browser-artifacts/fit-*-band.png
  (cd "$root" && /usr/bin/python3 -m pytest -q --build="$web" "tests/browser/page_tests.py::test_fit[browser]" >/dev/null)
  cp "$web/browser-artifacts/fit-laptop-page.png" "$root/docs/web-screenshot.png"
  cp "$web/browser-artifacts/fit-small-band.png" "$root/docs/web-band.png"
  cp "$web/browser-artifacts/fit-phone-page.png" "$root/docs/web-phone.png"
  cp "$web/browser-artifacts/fit-phone-upright-page.png" "$root/docs/web-phone-upright.png"
  echo "make_docs_shots: docs/web-screenshot.png, docs/web-band.png, docs/web-phone.png and docs/web-phone-upright.png from the page's fit test"
else
  echo "make_docs_shots: no configured web build in $web: the page's pictures stay as they are"
fi
