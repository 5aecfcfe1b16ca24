#!/usr/bin/env bash
# The station's page under a race's load: 15 stations on a bus file, one entry a second at each.
#   bench/station_page/run_station_page.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
export MESH_SYNC_BIN="$build/tools/mesh-sync/mesh-sync"
export NODE_PATH="$here/../../tests/web/node_modules"
cd "$here/../../tests/web"  # where playwright-core is installed
exec node "$here/station_page_bench.mjs" "${2:-30}"
