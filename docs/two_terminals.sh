#!/usr/bin/env bash
# Two Vandrel terminals talking over a simulated mesh, on a virtual display:
# two fake radios (K1ABC and W9XYZ) share one mesh file; each window is a portable copy
# of vandrel connected to its own radio. A message is typed into the first window and
# shows up (and plays) in the second; both windows are saved as screenshots.
#
# Usage: docs/two_terminals.sh [BUILD_DIR] [OUT_DIR]
#   BUILD_DIR  a build of this tree (default: build)      OUT_DIR  screenshots (default: docs/img)
# Needs: Xvfb, xdotool, imagemagick (import).
set -euo pipefail

source "$(dirname "$0")/picture_setup.sh" "$@"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Two radios on one mesh file, so that what one sends the other hears.
port_a=$(free_port); port_b=$(free_port)
"$build/tools/fake-radio/fake-radio" --name K1ABC --tcp "$port_a" --mesh "$work/mesh" >"$work/radio-a.log" 2>&1 &
pids+=($!)
"$build/tools/fake-radio/fake-radio" --name W9XYZ --tcp "$port_b" --mesh "$work/mesh" >"$work/radio-b.log" 2>&1 &
pids+=($!)

start_display 1900x800

# Each terminal is a portable folder of its own with its settings next to the program.
start_terminal() {  # NAME PORT
    mkdir -p "$work/$1"
    cp "$build/src/app/vandrel" "$work/$1/"
    printf '{"callsign": "%s", "link": "MeshCore WiFi", "link_addr": "127.0.0.1:%s", "channel": "Public", "rx_mode": "Both"}' \
        "$1" "$2" >"$work/$1/config.json"
    "$work/$1/vandrel" &
    pids+=($!)
}
start_terminal K1ABC "$port_a"
pid_a=${pids[-1]}
start_terminal W9XYZ "$port_b"
pid_b=${pids[-1]}
win_a=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid_a" | head -1)
win_b=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid_b" | head -1)
xdotool windowmove "$win_a" 0 0 windowmove "$win_b" 950 0

# Both connect by themselves half a second after start.
for log in "$work/K1ABC/vandrel.log" "$work/W9XYZ/vandrel.log"; do
    for _ in $(seq 100); do grep -q "connected: node=" "$log" 2>/dev/null && break; sleep 0.2; done
done

xdotool windowfocus --sync "$win_a"
xdotool type --delay 40 "cq cq de k1abc k1abc pse k"
xdotool key Return
for _ in $(seq 100); do grep -q "RX Public .*K1ABC: CQ CQ DE K1ABC" "$work/W9XYZ/vandrel.log" && break; sleep 0.2; done
sleep 2

import -window "$win_a" "$out/two-terminals-k1abc.png"
import -window "$win_b" "$out/two-terminals-w9xyz.png"
echo "K1ABC log:"; grep -E "\[MESH\]" "$work/K1ABC/vandrel.log" | tail -3
echo "W9XYZ log:"; grep -E "\[MESH\]|\[PLAYER\]" "$work/W9XYZ/vandrel.log" | tail -4
echo "screenshots: $out/two-terminals-k1abc.png $out/two-terminals-w9xyz.png"
