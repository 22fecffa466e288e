#!/usr/bin/env bash
# The packages as a user gets them: builds them (scripts/package.sh, the suite run as they are
# built), builds them a second time in another folder and checks that the packages are
# byte-identical, checks them with lintian, installs both with apt-get, runs the installed
# tqn-emulator and tqnctl against each other (read, doctor, keys set, update), starts the
# installed window offscreen and stops it with SIGTERM, then purges both and checks that
# nothing they installed is left. It installs and removes packages on this machine, so it
# needs root or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
packages=(tqn-configurator tqnctl)

fail()
{
    echo "package test: $*" >&2
    exit 1
}

workdir=$(mktemp -d)
emulator=
cleanup()
{
    [ -z "$emulator" ] || kill "$emulator" 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT

bash scripts/setup.sh lintian
bash scripts/package.sh
out=build-package
tqnctl_deb=$(ls $out/tqnctl_*.deb)
window_deb=$(ls $out/tqn-configurator_*.deb)
version=$(dpkg-deb -f "$tqnctl_deb" Version)
version=${version%-*}

echo "== a second build elsewhere is byte-identical"
# Another folder, another depth; the tests do not change what is packaged, so they stay out.
bash scripts/package.sh --nocheck "$workdir/another/place" >/dev/null
for deb in $out/*.deb; do
    cmp "$deb" "$workdir/another/place/$(basename "$deb")" || fail "$(basename "$deb") differs between two builds"
done

echo "== lintian (errors and warnings fail the test)"
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs $out/*.changes

echo "== tqnctl needs no GUI library"
if dpkg-deb -f "$tqnctl_deb" Depends | grep -E 'libqt5(gui|widgets|svg)'; then
    fail "tqnctl depends on a GUI library"
fi

echo "== install"
# Packages left by an earlier run would hide files these forget.
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 remove --purge -y -qq "$package" </dev/null
    fi
done
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq "./$tqnctl_deb" "./$window_deb" </dev/null
for package in "${packages[@]}"; do
    dpkg -L "$package"
done > "$workdir/files"

echo "== the installed programs"
[ "$(/usr/bin/tqnctl --version)" = "tqnctl $version" ] || fail "tqnctl --version: $(/usr/bin/tqnctl --version)"
[ "$(/usr/bin/tqn-emulator --version)" = "tqn-emulator $version" ] || fail "tqn-emulator --version"
# No display at all: the windows' --version and --help answer without one.
for window in tqn-configurator tqn-station; do
    [ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "/usr/bin/$window" --version)" \
        = "$window $version" ] || fail "$window --version"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "/usr/bin/$window" --help | grep -q '^Usage: ' \
        || fail "$window --help"
done
for page in tqn-configurator tqn-station tqnctl tqn-emulator; do
    zcat "/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH \"\?${page^^}\"\? \"\?1\"\? " || fail "man page of $page"
done
# Its description starts with the program's one-line summary.
zcat /usr/share/man/man1/tqn-emulator.1.gz | sed -n '/^\.SH DESCRIPTION/{n;p;q}' \
    | grep -qx 'A stand\\-in TQN Pro module on a pseudo\\-terminal\.' || fail "man tqn-emulator: the summary"
bash -c 'source /usr/share/bash-completion/completions/tqnctl && complete -p tqnctl' >/dev/null \
    || fail "bash completion"
appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml || fail "the AppStream metainfo"
[ -f /usr/share/tqnctl/60-tqn-pro.rules ] || fail "the example udev rule"

HOME="$workdir/home" XDG_CONFIG_HOME="$workdir/home/.config" \
    /usr/bin/tqn-emulator --write-demo-files "$workdir" > "$workdir/demo.out" </dev/null
key=$(sed -n 's/^KEY //p' "$workdir/demo.out")
firmware=$(sed -n 's/^FIRMWARE //p' "$workdir/demo.out")
/usr/bin/tqn-emulator --key-file "$key" > "$workdir/emulator.out" 2> "$workdir/emulator.err" </dev/null &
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

variant=$(basename "$key" .key)
HOME="$workdir/home" XDG_CONFIG_HOME="$workdir/home/.config" \
    /usr/bin/tqnctl keys set "$variant" --from-file "$key" </dev/null || fail "tqnctl keys set exited $?"
HOME="$workdir/home" XDG_CONFIG_HOME="$workdir/home/.config" \
    /usr/bin/tqnctl update "$firmware" --port "$port" </dev/null > "$workdir/update.out" \
    || fail "tqnctl update exited $?: $(tail -3 "$workdir/update.out")"
tail -1 "$workdir/update.out"
grep -qx 'Firmware update succeeded!' "$workdir/update.out" || fail "tqnctl update: no success"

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
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 remove --purge -y -qq "${packages[@]}" </dev/null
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
[ "$left" -eq 0 ] || fail "files of the packages are still there"
echo "package test passed: $tqnctl_deb $window_deb"
