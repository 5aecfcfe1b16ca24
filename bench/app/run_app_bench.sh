#!/usr/bin/env bash
# Prints the main window's start-up time to first paint, resident memory after start and
# idle CPU over 10 s, next to the same figures for an empty Qt window on this machine.
# Runs under a private Xvfb display when Xvfb is installed, otherwise offscreen.
#   bench/app/run_app_bench.sh [build-dir]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" --target app_startup_bench >/dev/null
bench="$build/bench/app/app_startup_bench"

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if command -v Xvfb >/dev/null; then
  display=:$((100 + RANDOM % 400))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM=offscreen
fi
echo "platform: $QT_QPA_PLATFORM"
"$bench" 2>/dev/null
"$bench" --reference 2>/dev/null
