#!/usr/bin/env bash
# tqnctl on a production-line host without a desktop: in a fresh Debian 12 root (debootstrap,
# minbase), `apt-get install --no-install-recommends ./tqnctl_*.deb` must pull no GUI library,
# and `tqnctl update` must work there against the installed tqn-emulator; the example udev rule
# stays with dpkg told to leave out /usr/share/doc. Prints what the install pulled in and how
# long each step took. Needs root and Debian's mirror.
# Usage: scripts/package-fresh-root.sh TQNCTL_DEB
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$1")
mirror=${TQN_DEBIAN_MIRROR:-http://deb.debian.org/debian}

fail()
{
    echo "fresh root: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot, mount)"
bash scripts/setup.sh debootstrap
root=$(mktemp -d /var/tmp/tqn-fresh-root.XXXXXX)
cleanup()
{
    # Lazily: a process that is still ending must not keep the root behind.
    umount -l "$root/dev/pts" 2>/dev/null || true
    umount -l "$root/proc" 2>/dev/null || true
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

started=$SECONDS
debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.log" 2>&1 \
    || { tail -5 "$root.log" >&2; rm -f "$root.log"; fail "debootstrap failed"; }
rm -f "$root.log"
echo "debootstrap: $((SECONDS - started)) s"
# The emulator's pseudo-terminals come from a devpts of the root's own.
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"

# As on small systems that leave out the documentation: the example udev rule must stay.
echo 'path-exclude=/usr/share/doc/*' > "$root/etc/dpkg/dpkg.cfg.d/excludes"
cp "$deb" "$root/tmp/"
chroot "$root" dpkg-query -W -f '${Package}\n' | sort > "$root/tmp/before"
started=$SECONDS
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" </dev/null > /dev/null
echo "apt-get install --no-install-recommends: $((SECONDS - started)) s"
chroot "$root" dpkg-query -W -f '${Package}\n' | sort > "$root/tmp/after"
pulled=$(comm -13 "$root/tmp/before" "$root/tmp/after")
echo "installed $(echo "$pulled" | wc -l) packages: $(echo $pulled)"
gui='^(libqt5(gui|widgets|svg|dbus).*|libx11-.*|libxcb.*|libgl1.*|libglx.*|libegl.*|libwayland.*|libfontconfig.*|libfreetype.*|libice.*|libsm.*)$'
if echo "$pulled" | grep -E "$gui"; then
    fail "the install pulled a GUI library"
fi

[ ! -e "$root/usr/share/doc/tqnctl/copyright" ] || fail "path-exclude=/usr/share/doc/* took no effect"
[ -f "$root/usr/share/tqnctl/60-tqn-pro.rules" ] || fail "the example udev rule is gone with path-exclude=/usr/share/doc/*"

cat > "$root/tmp/try.sh" <<'TRY'
set -euo pipefail
export HOME=/tmp/home XDG_CONFIG_HOME=/tmp/home/.config
mkdir -p "$HOME"
tqn-emulator --write-demo-files /tmp/demo > /tmp/demo.out </dev/null
key=$(sed -n 's/^KEY //p' /tmp/demo.out)
firmware=$(sed -n 's/^FIRMWARE //p' /tmp/demo.out)
tqn-emulator --key-file "$key" > /tmp/emulator.out 2>&1 </dev/null &
emulator=$!
for _ in $(seq 100); do
    grep -q '^PORT ' /tmp/emulator.out && break
    sleep 0.1
done
port=$(sed -n 's/^PORT //p' /tmp/emulator.out)
[ -n "$port" ] || { cat /tmp/emulator.out; exit 1; }
tqnctl keys set "$(basename "$key" .key)" --from-file "$key" </dev/null
started=$SECONDS
tqnctl update "$firmware" --port "$port" </dev/null > /tmp/update.out || { tail -3 /tmp/update.out; exit 1; }
echo "tqnctl update: $((SECONDS - started)) s, $(tail -1 /tmp/update.out)"
kill "$emulator"
wait "$emulator"
TRY
chroot "$root" /bin/bash /tmp/try.sh || fail "tqnctl update against the installed emulator failed"
echo "fresh root passed: $(basename "$deb")"
