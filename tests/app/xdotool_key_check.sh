#!/usr/bin/env bash
# Keys the real vandrel window with real X11 key events: on a private Xvfb display, xdotool
# holds the Left Control key (X key code 37, what the Vail adapter sends) for a dah, lets go,
# keys a dit, and presses the right Control key (code 105) alone, which must not key. The
# window runs in Vail mode with "Debug prints" on, so the decoder's "[DECODE]" lines show
# each element it received; the script checks them and saves a screenshot of the window
# with the timing bar showing the ended letter.
#   tests/app/xdotool_key_check.sh [build-dir] [screenshot.png]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
work=$(mktemp -d)
out=${2:-$work/keyed.png}
cp "$build/src/app/vandrel" "$work/"   # its own folder gets the settings and the log
printf '{"key_input": "Vail (Left Ctrl)", "debug": true, "timing_bar": true}\n' > "$work/config.json"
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
x keydown 37 sleep 0.30 keyup 37 sleep 0.08 \
  keydown 37 sleep 0.06 keyup 37 sleep 0.08 \
  keydown 105 sleep 0.08 keyup 105          # a dah, a dit, then the right Control key alone
sleep 1.0                                 # letter and word gaps pass: "N" decoded
DISPLAY=$display import -window root "$work/screen.png"
size=$(x getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
convert "$work/screen.png" -crop "${size}+0+0" +repage "$out"
kill "$app"; wait "$app" 2>/dev/null || true; app=
decode=$(cat "$work/stdout.txt" "$work"/vandrel.log 2>/dev/null | grep -a '\[DECODE\]' || true)
echo "$decode"
echo "screenshot: $out"
elements=$(grep -c -- '-> [.-] ' <<<"$decode" || true)
if grep -q -- '-> -  ' <<<"$decode" && grep -q -- '-> \.  ' <<<"$decode" && [ "$elements" = 2 ] &&
   grep -q 'letter -\. *-> N' <<<"$decode"; then
    echo "PASS: Left Control (37) keyed a dah and a dit, decoded N; right Control (105) keyed nothing"
else
    echo "FAIL: expected exactly one dah, one dit and the letter N"; exit 1
fi
