#!/usr/bin/env bash
# The package as a user gets it: builds it (scripts/package.sh), checks it with lintian,
# installs it with apt-get, runs the installed tqn-emulator and tqnctl against each other,
# starts the installed window offscreen and stops it with SIGTERM, then removes the
# package and checks that nothing it installed is left. It installs and removes a package
# on this machine, so it needs root or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
package=tqn-configurator

fail()
{
    echo "package test: $*" >&2
    exit 1
}

bash scripts/setup.sh lintian
bash scripts/package.sh
deb=$(ls build-package/${package}_*.deb)
version=$(dpkg-deb -f "$deb" Version)
version=${version%-*}

echo "== lintian (errors fail the test)"
lintian --fail-on error "$deb"

workdir=$(mktemp -d)
emulator=
cleanup()
{
    [ -z "$emulator" ] || kill "$emulator" 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT

echo "== install"
# A package left by an earlier run would hide files this one forgets.
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    "${as_root[@]}" apt-get remove --purge -y -qq "$package" </dev/null
fi
"${as_root[@]}" apt-get install -y -qq "./$deb" </dev/null
dpkg -L "$package" > "$workdir/files"

echo "== the installed programs"
[ "$(/usr/bin/tqnctl --version)" = "tqnctl $version" ] || fail "tqnctl --version: $(/usr/bin/tqnctl --version)"
[ "$(/usr/bin/tqn-emulator --version)" = "tqn-emulator $version" ] || fail "tqn-emulator --version"
[ "$(/usr/bin/tqn-station --version)" = "tqn-station $version" ] || fail "tqn-station --version"
for page in tqn-configurator tqn-station tqnctl tqn-emulator; do
    zcat "/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH \"\?${page^^}\"\? \"\?1\"\? " || fail "man page of $page"
done
bash -c 'source /usr/share/bash-completion/completions/tqnctl && complete -p tqnctl' >/dev/null \
    || fail "bash completion"

/usr/bin/tqn-emulator > "$workdir/emulator.out" 2> "$workdir/emulator.err" </dev/null &
emulator=$!
for _ in $(seq 100); do
    grep -q '^PORT ' "$workdir/emulator.out" && break
    sleep 0.1
done
port=$(sed -n 's/^PORT //p' "$workdir/emulator.out")
[ -n "$port" ] || fail "tqn-emulator printed no port: $(cat "$workdir/emulator.err")"

/usr/bin/tqnctl read --port "$port" </dev/null > "$workdir/read.out" || fail "tqnctl read exited $?"
cat "$workdir/read.out"
for field in 'Version: V' 'Power Level (dBm): ' 'UART Baud Rate: ' 'Radio ID: '; do
    grep -q "^$field" "$workdir/read.out" || fail "tqnctl read gave no \"$field\" line"
done

# ModemManager on the machine would be a fair finding (14); the port itself must pass.
status=0
/usr/bin/tqnctl doctor --port "$port" </dev/null > "$workdir/doctor.out" || status=$?
cat "$workdir/doctor.out"
[ "$status" -eq 0 ] || [ "$status" -eq 14 ] || fail "tqnctl doctor exited $status"
grep -qx "  pass  $port exists" "$workdir/doctor.out" || fail "doctor: the port"
grep -qx "  pass  $(id -un) can open $port read-write" "$workdir/doctor.out" || fail "doctor: access"
grep -q "^  pass  no other process holds $port" "$workdir/doctor.out" || fail "doctor: holders"

kill "$emulator"
wait "$emulator" || fail "tqn-emulator did not end cleanly on SIGTERM"
emulator=

# Each window must still be running when the signal comes after 3 s, and then end with status 0.
for window in tqn-configurator tqn-station; do
    status=0
    started=$SECONDS
    HOME="$workdir" XDG_RUNTIME_DIR="$workdir" QT_QPA_PLATFORM=offscreen \
        timeout --preserve-status -k 10 -s TERM 3 "/usr/bin/$window" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "$window did not end cleanly on SIGTERM (status $status)"
    [ $((SECONDS - started)) -ge 3 ] || fail "$window ended before the signal"
done

echo "== remove"
"${as_root[@]}" apt-get remove --purge -y -qq "$package" </dev/null
left=0
while read -r path; do
    [ "$path" = "/." ] && continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    # A directory may stay when another package owns it or others' files are in it.
    if [ -d "$path" ] && ! [ -L "$path" ]; then
        dpkg -S "$path" >/dev/null 2>&1 && continue
        [ -n "$(ls -A "$path")" ] && continue
    fi
    echo "left behind: $path" >&2
    left=1
done < "$workdir/files"
[ "$left" -eq 0 ] || fail "files of the package are still there"
echo "package test passed: $deb"
