#!/usr/bin/env bash
# The operator guide's picture: one Vandrel window connected to a fake radio on a virtual
# display, with a calling station heard, one message revealed, a long message going out in
# pieces (CLEAR reads BREAK) and a letter keyed on the key pad. Saves the plain window and a
# copy with numbered callouts.
#
# Usage: docs/operator_screenshot.sh [BUILD_DIR] [OUT_DIR]
#   BUILD_DIR  a build with vandrel and fake-radio (default: build)
#   OUT_DIR    where the pictures go (default: docs/img)
# Needs: Xvfb, xdotool, ImageMagick (import, convert).
set -euo pipefail

source "$(dirname "$0")/picture_setup.sh" "$@"

# A radio named K1ABC that hears W9ABC call twice, 3 s apart; {n} makes each call differ.
"$build/tools/fake-radio/fake-radio" --tcp 0 --name K1ABC \
    -e 'sleep 1500' -e 'every 3000 2 say W9ABC Public CQ CQ DE W9ABC {n} K' >"$work/radio.out" 2>&1 &
pids+=($!)
timeout 10 sh -c "until grep -q 'listening on' '$work/radio.out'; do sleep 0.1; done"
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/radio.out" | head -n 1)

start_display 1024x768

mkdir -p "$work/app"
cp "$build/src/app/vandrel" "$work/app/"
printf '{"callsign": "K1ABC", "link": "MeshCore WiFi", "link_addr": "127.0.0.1:%s", "channel": "Public", "rx_mode": "CW-Reveal on click", "key_input": "Spacebar"}' \
    "$port" >"$work/app/config.json"
"$work/app/vandrel" >/dev/null 2>&1 &
pids+=($!)
wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "${pids[-1]}" | head -n 1)
xdotool windowsize "$wid" 900 720
log=$work/app/vandrel.log

for _ in $(seq 100); do grep -q "connected: node=" "$log" 2>/dev/null && break; sleep 0.2; done
for _ in $(seq 100); do [ "$(grep -c 'RX Public' "$log" 2>/dev/null)" -ge 2 ] && break; sleep 0.2; done
sleep 0.5

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
click 300 294   # the first call: reveal it
sleep 0.3
xdotool windowfocus --sync "$wid"
xdotool type --delay 5 "w9abc de k1abc tnx for the call ur rst 599 599 name is ann ann qth is \
the hill above the river near the bridge, wx here is cold and clear with a light wind. \
rig is a companion radio at 1 watt into a vertical on the roof of the shed. \
the antenna is new and this is my first contact with it, so tnx fer the report. \
hw copy? w9abc de k1abc kn"
xdotool key Return
# K on the spacebar key pad: dah dit dah.
click 460 549
xdotool keydown space sleep 0.24 keyup space sleep 0.08 keydown space sleep 0.08 keyup space \
    sleep 0.08 keydown space sleep 0.24 keyup space
sleep 0.6
import -window "$wid" "$work/window.png"

# Numbered callouts beside each control, as listed in docs/operator-guide.md.
callouts=(
    1:300:14 2:785:64 3:420:93 4:95:128 5:868:152 6:95:182 7:632:205 8:210:259
    9:295:549 10:728:549 11:790:634 12:610:688 13:652:668 14:736:668 15:820:668
)
draw=()
for c in "${callouts[@]}"; do
    IFS=: read -r n x y <<<"$c"
    draw+=(-fill '#c03030' -stroke white -strokewidth 1.5 -draw "circle $x,$y $((x + 10)),$y")
    draw+=(-fill white -stroke none -annotate "+$((x - (n > 9 ? 7 : 4)))+$((y + 5))" "$n")
done
convert "$work/window.png" -font DejaVu-Sans-Bold -pointsize 12 "${draw[@]}" \
    "$out/operator-window.png"
echo "saved $out/operator-window.png"
