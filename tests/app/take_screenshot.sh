#!/usr/bin/env bash
# Starts the real vandrel executable on a private Xvfb display (as scripts/run would, with
# the default "Offline (loopback)" link) and saves a screenshot of the screen.
#   tests/app/take_screenshot.sh [build-dir] [output.png]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
out=${2:-docs/img/vandrel-window.png}
work=$(mktemp -d)
cp "$build/src/app/vandrel" "$work/"   # its own folder gets the settings and the log
display=:$((100 + RANDOM % 400))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() { [ -n "$app" ] && kill "$app" 2>/dev/null; kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$work/vandrel" >/dev/null 2>&1 &
app=$!
wid=$(DISPLAY=$display timeout 20 xdotool search --sync --name '^Vandrel' | head -n 1)
sleep 1
DISPLAY=$display import -window root "$work/screen.png"
# Without a window manager the window sits at the top left; keep just the window.
size=$(DISPLAY=$display xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
convert "$work/screen.png" -crop "${size}+0+0" +repage "$out"
echo "saved $out"
