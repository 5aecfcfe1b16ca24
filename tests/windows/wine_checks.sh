#!/usr/bin/env bash
# The Windows mesh-sync under Wine as an organiser runs it: the self-test, a station's state
# file (with a UTF-8 name) across a hard kill and a restart, and a Wine station converging
# with a Linux station: on a shared bus file, over UDP on 127.255.255.255, and through two
# fake radios on one simulated mesh, the Wine station's radio on COM5 and on \\.\COM10 (a
# socat pty pair that the Wine prefix maps to those names).
#   tests/windows/wine_checks.sh WINDOWS_MESH_SYNC_EXE LINUX_MESH_SYNC LINUX_FAKE_RADIO
# WINE names the loader (default: Debian's /usr/lib/wine/wine64). WINEPREFIX must name a
# prefix of this project's own: its COM5 and COM10 are pointed at the pty.
set -euo pipefail

exe=$(realpath "$1")
linux_sync=$(realpath "$2")
fake_radio=$(realpath "$3")
: "${WINEPREFIX:?set WINEPREFIX to a Wine prefix for these checks alone}"
wine=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for fd in 3 4; do eval "exec $fd>&-" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
printf 'Bib,Name\n101,Ann\n102,Bo\n103,Cy\n' > roster.csv

fail() { echo "FAILED: $*" >&2; for f in *.out; do echo "--- $f" >&2; cat "$f" >&2; done; exit 1; }

# Waits up to $3 seconds for a line of file $1 matching $2, and shows it.
wait_for() {
  for _ in $(seq $(( $3 * 5 ))); do
    if grep -q -- "$2" "$1" 2>/dev/null; then
      echo "  $1: $(grep -m 1 -- "$2" "$1")"
      return 0
    fi
    sleep 0.2
  done
  fail "no '$2' in $1 within $3 s"
}

# start NAME FD COMMAND...: runs COMMAND with a fifo on fd FD as its input, output to NAME.out.
start() {
  local name=$1 fd=$2; shift 2
  rm -f "$name.fifo"; mkfifo "$name.fifo"
  "$@" < "$name.fifo" > "$name.out" 2>&1 &
  last_pid=$!
  pids+=("$last_pid")
  eval "exec $fd> $name.fifo"
}

echo "== mesh-sync --selftest under Wine"
"$wine" "$exe" --selftest > selftest.out 2>&1 || fail "selftest exit status $?"
tail -n 1 selftest.out
grep -q '^SELFTEST OK' selftest.out || fail "selftest"

echo "== a station's state file across a hard kill and a restart"
state='Zürich-Ø station.state'
start w1 3 "$wine" "$exe" --station W1 --roster roster.csv --tent T1 --state "$state" --bus own.bus
wait_for w1.out 'station W1 ready' 60
echo 'in 101' >&3
echo 'comment 102 twisted ankle' >&3
wait_for "$state" 'twisted ankle' 20
kill -9 "$last_pid"
wait "$last_pid" 2>/dev/null || true
exec 3>&-
[ ! -e "$state.tmp" ] || fail "a temporary state file was left behind"
start w1again 3 "$wine" "$exe" --station W1 --roster roster.csv --tent T1 --state "$state" --bus own.bus
wait_for w1again.out 'station W1 ready' 60
echo 'show 101' >&3
echo 'show 102' >&3
wait_for w1again.out '^101	T1	' 20
wait_for w1again.out 'twisted ankle' 20
echo 'quit' >&3
exec 3>&-
echo "kept after kill -9: $(grep -c '^10[0-9]|' "$state") registers in '$state'"

# converge NAME WINE_TRANSPORT... -- LINUX_TRANSPORT...
converge() {
  local what=$1; shift
  local wine_args=()
  while [ "$1" != -- ]; do wine_args+=("$1"); shift; done
  shift
  echo "== a Wine station and a Linux station: $what"
  start wine_$what 3 "$wine" "$exe" --station WIN --roster roster.csv --tent TW "${wine_args[@]}"
  wait_for wine_$what.out 'station WIN ready' 60
  start linux_$what 4 "$linux_sync" --station LIN --roster roster.csv --tent TL "$@"
  wait_for linux_$what.out 'station LIN ready' 20
  echo 'in 101' >&3
  echo 'out 103' >&4
  wait_for linux_$what.out '<- 101 .*from WIN' 30
  wait_for wine_$what.out '<- 103 .*from LIN' 30
  echo 'show 101' >&4
  echo 'show 103' >&3
  wait_for linux_$what.out '^101	TW	' 20
  wait_for wine_$what.out '^103	TL	' 20
  echo quit >&3
  echo quit >&4
  exec 3>&- 4>&-
  echo "converged: WIN's 101 at LIN, LIN's 103 at WIN"
}
converge bus --bus shared.bus -- --bus shared.bus
port=$(( 20000 + RANDOM % 20000 ))
converge udp --udp "$port" --broadcast 127.255.255.255 -- --udp "$port" --broadcast 127.255.255.255

# Two fake radios on one mesh: the Wine station's on a pty that Wine calls COM5 and COM10, the
# Linux station's on TCP.
socat pty,raw,echo=0,link="$work/tty_wine" pty,raw,echo=0,link="$work/tty_radio" &
pids+=("$!")
for _ in $(seq 50); do [ -e "$work/tty_radio" ] && break; sleep 0.1; done
for name in com5 com10; do ln -sfn "$(readlink -f "$work/tty_wine")" "$WINEPREFIX/dosdevices/$name"; done
"$fake_radio" --serial "$work/tty_radio" --name RADIOW --mesh "$work/mesh" < /dev/null > radio_w.out 2>&1 &
pids+=("$!")
"$fake_radio" --tcp 0 --name RADIOL --mesh "$work/mesh" < /dev/null > radio_l.out 2>&1 &
pids+=("$!")
wait_for radio_l.out 'listening on' 20
radio_port=$(grep -o '127.0.0.1:[0-9]*' radio_l.out | cut -d: -f2)
converge radio_com5 --radio COM5 -- --radio "tcp:127.0.0.1:$radio_port"
converge radio_com10 --radio '\\.\COM10' -- --radio "tcp:127.0.0.1:$radio_port"
echo "wine checks passed"
