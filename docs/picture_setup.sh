# Sourced by the picture scripts with their arguments [BUILD_DIR] [OUT_DIR]: sets $here, $build
# and $out, makes the scratch folder $work (scripts/lib/scratch_dir.sh) and defines
# start_display WIDTHxHEIGHT, which runs Xvfb on a free display for the Qt windows.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=$(mkdir -p "${2:-$here/docs/img}" && cd "${2:-$here/docs/img}" && pwd)
source "$here/scripts/lib/scratch_dir.sh"

start_display() {
  local display=":$((500 + RANDOM % 400))"
  Xvfb "$display" -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return; sleep 0.2; done
  echo "Xvfb did not start on $display" >&2
  return 1
}
