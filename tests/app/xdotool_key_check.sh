#!/usr/bin/env bash
# Keys the real vandrel window with real X11 key events on a private Xvfb display, as the
# Vail adapter types them: Left Control (X key code 37) and Right Control (code 105).
#   straight (default): the straight key holds Left Control for a dah, lets go, keys a dit,
#                       then keys a dit on Right Control alone: D.
#   paddles:            Iambic B at 12 WPM: the dah paddle (Right Control), the dit paddle
#                       added during the dah, both let go during the dit: K.
# The window runs with "Debug prints" on, so the decoder's "[DECODE]" lines show each
# element it received; the script checks them and saves a screenshot of the window with the
# timing bar showing the ended letter.
#   tests/app/xdotool_key_check.sh [build-dir] [screenshot.png] [straight|paddles]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
work=$(mktemp -d)
out=${2:-$work/keyed.png}
mode=${3:-straight}
cp "$build/src/app/vandrel" "$work/"   # its own folder gets the settings and the log
keyer="Straight key"
[ "$mode" = paddles ] && keyer="Iambic B"
printf '{"key_input": "Vail (Left Ctrl)", "keyer": "%s", "wpm": 12, "debug": true, "timing_bar": true}\n' \
    "$keyer" > "$work/config.json"
display=:$((100 + RANDOM % 400))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() { [ -n "$app" ] && kill "$app" 2>/dev/null; kill "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$work/vandrel" > "$work/stdout.txt" 2>&1 &
app=$!
wid=$(DISPLAY=$display timeout 20 xdotool search --sync --name '^Vandrel' | head -n 1)
DISPLAY=$display xdotool windowfocus --sync "$wid"
sleep 1
x() { DISPLAY=$display xdotool "$@"; }
# One xdotool process for the whole sequence, so that its start-up does not stretch the gaps.
if [ "$mode" = paddles ]; then
    x keydown 105 sleep 0.15 keydown 37 sleep 0.30 keyup 105 keyup 37
    want_elements=3 want_letter='-\.- *-> K'
else
    x keydown 37 sleep 0.30 keyup 37 sleep 0.10 \
      keydown 37 sleep 0.10 keyup 37 sleep 0.10 \
      keydown 105 sleep 0.10 keyup 105      # a dah, a dit, then a dit on the right key
    want_elements=3 want_letter='-\.\. *-> D'
fi
sleep 1.5                                 # the elements, letter and word gaps pass
DISPLAY=$display import -window root "$work/screen.png"
size=$(x getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
convert "$work/screen.png" -crop "${size}+0+0" +repage "$out"
kill "$app"; wait "$app" 2>/dev/null || true; app=
decode=$(cat "$work/stdout.txt" "$work"/vandrel.log 2>/dev/null | grep -a '\[DECODE\]' || true)
echo "$decode"
echo "screenshot: $out"
elements=$(grep -c -- '-> [.-] ' <<<"$decode" || true)
if [ "$elements" = "$want_elements" ] && grep -q "letter $want_letter" <<<"$decode"; then
    echo "PASS ($mode): $elements elements, letter ${want_letter##* }"
else
    echo "FAIL ($mode): expected $want_elements elements and the letter ${want_letter##* }"; exit 1
fi
