#!/usr/bin/env bash
# Builds the Debian packages from this build tree, checks what they hold, installs them into a
# scratch root with dpkg (never the machine's own /usr) and runs the installed programs.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
source "$source/scripts/lib/scratch_dir.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Start as scripts/package does on a fresh clone: only the targets it names may make what the
# packages take from the build tree. The programs must be among what those targets link (the
# other tests run them, so they stay); the other files (manual pages, changelog) are removed
# and must be made again by those targets.
targets=$(sed -n 's/^cmake --build build --target //p' "$source/scripts/package")
[ -n "$targets" ] || fail "scripts/package names no targets"
# shellcheck disable=SC2086
commands=$(ninja -C "$build" -t commands $targets)
for made in $(awk '/file\(INSTALL/ { inside = 1 } inside { print } inside && /\)$/ { inside = 0 }' \
    "$build/cmake_install.cmake" | grep -o "\"$build/[^\"]*\"" | tr -d '"' | sort -u); do
  if [ -x "$made" ]; then
    grep -qF -- "-o ${made#"$build"/} " <<<"$commands" || fail "scripts/package does not build $made"
  else
    rm -f "$made"
  fi
done
# shellcheck disable=SC2086
cmake --build "$build" --target $targets >/dev/null || fail "building $targets"

# gzip instead of the shipped xz: a sanitizer build's programs run to hundreds of megabytes, which
# xz alone takes minutes over; what the packages hold is the same.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" \
  -D CPACK_OUTPUT_FILE_PREFIX="$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >/dev/null)
app=$(ls "$work"/out/vandrel_*.deb)
tools=$(ls "$work"/out/mesh-sync-tools_*.deb)

contents() { dpkg-deb -c "$1" | awk '{print $6}'; }
for path in ./usr/bin/vandrel ./usr/share/applications/org.vandrel.Vandrel.desktop \
    ./usr/share/icons/hicolor/scalable/apps/org.vandrel.Vandrel.svg \
    ./usr/share/metainfo/org.vandrel.Vandrel.metainfo.xml ./usr/share/man/man1/vandrel.1.gz; do
  contents "$app" | grep -qx "$path" || fail "vandrel package lacks $path"
done
for path in ./usr/bin/mesh-sync ./usr/bin/relay-server ./usr/bin/fake-radio \
    ./usr/share/man/man1/mesh-sync.1.gz ./usr/share/man/man1/relay-server.1.gz \
    ./usr/share/man/man1/fake-radio.1.gz ./usr/lib/systemd/system/relay-server.service \
    ./etc/default/relay-server; do
  contents "$tools" | grep -qx "$path" || fail "mesh-sync-tools package lacks $path"
done
dpkg-deb -f "$app" Depends | grep -q libportaudio2 || fail "vandrel depends not from shlibdeps"
dpkg-deb -f "$tools" Depends | grep -q libsqlite3 || fail "mesh-sync-tools depends not from shlibdeps"

desktop-file-validate "$source/packaging/org.vandrel.Vandrel.desktop"
appstreamcli validate --no-net --pedantic "$source/packaging/org.vandrel.Vandrel.metainfo.xml" >/dev/null
lint=$(lintian --tag-display-limit 0 "$app" "$tools" 2>&1 | grep -v 'root privileges' || true)
if grep -q '^E:' <<<"$lint"; then echo "$lint" >&2; fail "lintian errors"; fi
for page in "$source"/packaging/man/*.1; do
  [ -z "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)" ] || fail "man page $page"
done

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --instdir="$root" --admindir="$root/var/lib/dpkg" --force-not-root --force-depends \
  --force-script-chrootless --log=/dev/null -i "$app" "$tools" >/dev/null

"$root/usr/bin/mesh-sync" --selftest >/dev/null || fail "installed mesh-sync --selftest"
"$root/usr/bin/relay-server" --listen 127.0.0.1:0 --db "$work/relay.db" >"$work/relay.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^listening on 127.0.0.1:' "$work/relay.out" && break; sleep 0.1; done
port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/relay.out")
[ -n "$port" ] || fail "installed relay-server did not listen: $(cat "$work/relay.out")"
curl -fsS "http://127.0.0.1:$port/e/0123456789abcdef/health" -H 'X-HV-Token: t' >/dev/null \
  || fail "installed relay-server did not answer"

# The installed window keeps its settings in the per-user folder, without the fallback
# warning; nothing is written beside the installed program.
home="$work/home"
mkdir -p "$home"
HOME="$home" APPDATA= QT_QPA_PLATFORM=offscreen timeout 4 "$root/usr/bin/vandrel" \
  >/dev/null 2>&1 </dev/null || true
[ -f "$home/Vandrel/vandrel.log" ] || fail "installed window wrote no log in the per-user folder"
! grep -q 'own folder not writable' "$home/Vandrel/vandrel.log" || fail "installed window warned"
[ -z "$(ls -A "$root/usr/bin" | grep -v -e '^vandrel$' -e '^mesh-sync$' -e '^relay-server$' \
  -e '^fake-radio$')" ] || fail "something was written beside the installed program"
echo "packages ok"
