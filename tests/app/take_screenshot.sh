#!/usr/bin/env bash
# Starts the real vandrel executable on a private Xvfb display (as scripts/run would, with
# the default "Offline (loopback)" link) and saves a screenshot of the window.
#   tests/app/take_screenshot.sh [build-dir] [output.png] [width] [--channel-warning]
# With --channel-warning the window connects to a fake radio on 127.0.0.1 that lacks the
# channel asked for, so the Link status shows its longest text, the channel warning.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
out=${2:-docs/img/vandrel-window-900.png}
width=${3:-900}
warning=${4:-}
work=$(mktemp -d)
cp "$build/src/app/vandrel" "$work/"   # its own folder gets the settings and the log
display=:$((100 + RANDOM % 400))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
radio=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    [ -n "$radio" ] && kill "$radio" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
if [ "$warning" = --channel-warning ]; then
    "$build/tools/fake-radio/fake-radio" --tcp 0 --name K1ABC --channel 1:Test \
        >"$work/radio.out" 2>&1 &
    radio=$!
    timeout 10 sh -c "until grep -q 'listening on' '$work/radio.out'; do sleep 0.1; done"
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/radio.out" | head -n 1)
    printf '{"callsign": "K1ABC", "link": "MeshCore WiFi", "link_addr": "127.0.0.1:%s", "channel": "CW"}' \
        "$port" >"$work/config.json"
fi
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$work/vandrel" >/dev/null 2>&1 &
app=$!
wid=$(DISPLAY=$display timeout 20 xdotool search --sync --name '^Vandrel' | head -n 1)
DISPLAY=$display xdotool windowsize "$wid" "$width" 720
sleep 3   # past the automatic connection at start
DISPLAY=$display import -window root "$work/screen.png"
# Without a window manager the window sits at the top left; keep just the window.
size=$(DISPLAY=$display xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
convert "$work/screen.png" -crop "${size}+0+0" +repage "$out"
echo "saved $out ($size)"
