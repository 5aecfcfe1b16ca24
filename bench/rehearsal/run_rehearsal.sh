#!/usr/bin/env bash
# The rehearsal's short mode, with its figures; add --long for 10 race hours at 20x pace.
#   bench/rehearsal/run_rehearsal.sh BUILD_DIR [--long]
set -euo pipefail
build=${1:?usage: run_rehearsal.sh BUILD_DIR [--long]}
shift
exec python3 "$(dirname "$0")/rehearsal.py" --build "$build" "$@"
