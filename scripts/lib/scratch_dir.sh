# Sourced by scripts that start helpers: makes a scratch folder $work and, on exit, ends
# every process whose id the script added to pids and removes the folder.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
