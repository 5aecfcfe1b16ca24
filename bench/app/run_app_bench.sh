#!/usr/bin/env bash
# Prints the main window's start-up time to first paint, resident memory after start and
# idle CPU over 10 s, next to the same figures for an empty Qt window on this machine.
# Runs under a private Xvfb display when Xvfb is installed, otherwise offscreen. When
# PulseAudio is installed it measures the window once more with the real audio stream
# running on a private null sink (no sound card needed).
#   bench/app/run_app_bench.sh [build-dir]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" --target app_startup_bench >/dev/null
bench="$build/bench/app/app_startup_bench"

source scripts/lib/scratch_dir.sh

if command -v Xvfb >/dev/null; then
  display=:$((100 + RANDOM % 400))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM=offscreen
fi
echo "platform: $QT_QPA_PLATFORM"
"$bench" 2>/dev/null | grep -v '^\[PLAYER\]'
"$bench" --reference 2>/dev/null

if command -v pulseaudio >/dev/null && command -v pacat >/dev/null; then
  chmod 700 "$work"
  XDG_RUNTIME_DIR=$work HOME=$work pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disable-shm=yes --log-target=stderr --log-level=error \
    -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" \
    -L "module-null-sink sink_name=benchsink rate=44100 channels=1 format=s16le" 2>/dev/null &
  pids+=($!)
  export PULSE_SERVER=unix:$work/native
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  printf 'pcm.default { type pulse server "unix:%s/native" device "benchsink" }\nctl.default { type pulse server "unix:%s/native" }\n' \
    "$work" "$work" > "$work/asound.conf"
  pacat -p -d benchsink --format=s16le --rate=44100 --channels=1 --latency-msec=10 /dev/zero &
  pids+=($!)
  sleep 2
  echo "with the audio stream on a PulseAudio null sink:"
  ALSA_CONFIG_PATH=$work/asound.conf "$bench" 2>/dev/null | grep -v '^\[PLAYER\]'
fi
