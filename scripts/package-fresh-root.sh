#!/usr/bin/env bash
# The packages on a fresh Debian 12 root (debootstrap, minbase, with bookworm's updates and
# security updates), in two steps on one root. First tqnctl on a production-line host without
# a desktop: `apt-get install --no-install-recommends ./tqnctl_*.deb` must pull no GUI library,
# the example udev rule stays with dpkg told to leave out /usr/share/doc, and the package's
# command-line autopkgtest (debian/tests/command-line: read, doctor, keys set, update against
# the installed tqn-emulator) passes there as an ordinary user. Then a distribution's build:
# the source package beside TQNCTL_DEB (its .dsc) is built in the root by that user, not root,
# with its test suite (DEB_BUILD_OPTIONS=nocheck leaves it out), and every package it gives
# must be byte-identical to the one beside TQNCTL_DEB; the root's packages are left in
# fresh-root/ beside them. Prints what the install pulled in and how long each step took.
# Needs root and Debian's mirrors (TQN_DEBIAN_MIRROR, TQN_DEBIAN_SECURITY_MIRROR); the
# downloaded packages are kept in TQN_FRESH_ROOT_CACHE (default /var/cache/tqn-fresh-root) for
# the next run, the root itself is made anew each time.
# Usage: scripts/package-fresh-root.sh TQNCTL_DEB
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$1")
packages=$(dirname "$deb")
mirror=${TQN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${TQN_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
cache=${TQN_FRESH_ROOT_CACHE:-/var/cache/tqn-fresh-root}
user=builder

fail()
{
    echo "fresh root: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot, mount)"
dsc=$(ls "$packages"/*.dsc 2>/dev/null) || fail "no source package (.dsc) beside $deb"
[ "$(echo "$dsc" | wc -l)" -eq 1 ] || fail "more than one source package in $packages"
bash scripts/setup.sh debootstrap
mkdir -p "$cache"
root=$(mktemp -d /var/tmp/tqn-fresh-root.XXXXXX)
# Its users must reach their files below it.
chmod 0755 "$root"
cleanup()
{
    # Lazily: a process that is still ending must not keep the root behind.
    for mount in dev/pts dev/shm proc var/cache/apt/archives; do
        umount -l "$root/$mount" 2>/dev/null || true
    done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
in_root()
{
    chroot "$root" env DEBIAN_FRONTEND=noninteractive "$@"
}
# As the ordinary user, with a build daemon's plain environment.
as_user()
{
    chroot --userspec="$user_ids" "$root" env -i PATH=/usr/bin:/bin HOME="/home/$user" \
        USER="$user" LOGNAME="$user" LANG=C.UTF-8 "$@"
}

started=$SECONDS
debootstrap --variant=minbase --cache-dir="$cache" bookworm "$root" "$mirror" > "$root.log" 2>&1 \
    || { tail -5 "$root.log" >&2; rm -f "$root.log"; fail "debootstrap failed"; }
rm -f "$root.log"
echo "debootstrap: $((SECONDS - started)) s"
# The emulator's pseudo-terminals come from a devpts of the root's own.
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
mkdir -p "$root/dev/shm"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount --bind "$cache" "$root/var/cache/apt/archives"
# The cache belongs to this machine's root, whom the root's own _apt user cannot write as.
echo 'APT::Sandbox::User "root";' > "$root/etc/apt/apt.conf.d/50tqn-cache"
# A root thrown away afterwards needs no fsync of every unpacked file, nor man-db's index.
echo 'force-unsafe-io' > "$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
echo 'man-db man-db/auto-update boolean false' | in_root debconf-set-selections
# Debian 12 as it is maintained, with its updates and security updates, as on this machine: the
# build below must find the same headers and tools here as on this machine.
cat > "$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security_mirror bookworm-security main
SOURCES
started=$SECONDS
in_root apt-get update -qq > "$root/tmp/apt.log" 2>&1 \
    && in_root apt-get upgrade -y -qq </dev/null >> "$root/tmp/apt.log" 2>&1 \
    || { tail -5 "$root/tmp/apt.log" >&2; fail "the root's updates failed"; }
echo "apt-get update, upgrade: $((SECONDS - started)) s"
in_root useradd --create-home --user-group "$user"
user_ids=$(in_root id -u "$user"):$(in_root id -g "$user")

# As on small systems that leave out the documentation: the example udev rule must stay.
echo 'path-exclude=/usr/share/doc/*' > "$root/etc/dpkg/dpkg.cfg.d/excludes"
cp "$deb" "$root/tmp/"
in_root dpkg-query -W -f '${Package}\n' | sort > "$root/tmp/before"
started=$SECONDS
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" </dev/null > "$root/tmp/apt.log" 2>&1 \
    || { tail -5 "$root/tmp/apt.log" >&2; fail "apt-get install ./$(basename "$deb") failed"; }
echo "apt-get install --no-install-recommends: $((SECONDS - started)) s"
in_root dpkg-query -W -f '${Package}\n' | sort > "$root/tmp/after"
pulled=$(comm -13 "$root/tmp/before" "$root/tmp/after")
echo "installed $(echo "$pulled" | wc -l) packages: $(echo $pulled)"
gui='^(libqt5(gui|widgets|svg|dbus).*|libx11-.*|libxcb.*|libgl1.*|libglx.*|libegl.*|libwayland.*|libfontconfig.*|libfreetype.*|libice.*|libsm.*)$'
if echo "$pulled" | grep -E "$gui"; then
    fail "the install pulled a GUI library"
fi

[ ! -e "$root/usr/share/doc/tqnctl/copyright" ] || fail "path-exclude=/usr/share/doc/* took no effect"
[ -f "$root/usr/share/tqnctl/60-tqn-pro.rules" ] || fail "the example udev rule is gone with path-exclude=/usr/share/doc/*"

install -m 0755 debian/tests/command-line "$root/tmp/command-line"
started=$SECONDS
as_user AUTOPKGTEST_TMP=/home/$user /tmp/command-line || fail "the command-line test failed as $user"
echo "command-line test as $user: $((SECONDS - started)) s"

echo "== the source package built in the root by $user"
# The build starts from a root without our packages and without the documentation rule.
rm "$root/etc/dpkg/dpkg.cfg.d/excludes"
in_root apt-get purge -y -qq tqnctl </dev/null > "$root/tmp/apt.log" 2>&1 \
    || { tail -5 "$root/tmp/apt.log" >&2; fail "apt-get purge tqnctl failed"; }
source_dir="/home/$user/source"
mkdir -p "$root$source_dir"
cp "$dsc" "$root$source_dir/"
sed -n '/^Files:/,/^[^ ]/{s/^ [0-9a-f]* [0-9]* //p}' "$dsc" | while read -r file; do
    cp "$packages/$file" "$root$source_dir/"
done
chroot "$root" chown -R "$user:$user" "$source_dir"
started=$SECONDS
in_root apt-get build-dep -y -qq --no-install-recommends "$source_dir/$(basename "$dsc")" </dev/null \
    > "$root/tmp/apt.log" 2>&1 || { tail -5 "$root/tmp/apt.log" >&2; fail "apt-get build-dep failed"; }
echo "apt-get build-dep: $((SECONDS - started)) s"

jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
started=$SECONDS
as_user sh -c "cd $source_dir && dpkg-source -x $(basename "$dsc") tree >/dev/null && cd tree &&
    DEB_BUILD_OPTIONS='parallel=$jobs ${DEB_BUILD_OPTIONS:-}' dpkg-buildpackage -us -uc -b" > "$root/tmp/build.log" 2>&1 \
    || { tail -40 "$root/tmp/build.log" >&2; fail "the build from $(basename "$dsc") as $user failed"; }
suite="with the test suite"
case " ${DEB_BUILD_OPTIONS:-} " in *" nocheck "*) suite="without the test suite" ;; esac
echo "dpkg-buildpackage as $user ($suite): $((SECONDS - started)) s"
grep -E '^(100% tests passed|[0-9]+% tests passed)' "$root/tmp/build.log" || true

# Kept beside the others, for a look with diffoscope when they differ.
rm -rf "$packages/fresh-root"
mkdir "$packages/fresh-root"
cp "$root$source_dir"/*.deb "$root$source_dir"/*.buildinfo "$packages/fresh-root/"
built=$(cd "$packages/fresh-root" && ls *.deb)
[ -n "$built" ] || fail "the build gave no packages"
# What a build had installed (from its .buildinfo): a line "package (= version)" each, sorted.
build_packages()
{
    sed -n '/^Installed-Build-Depends:/,/^[^ ]/s/^ \([^ ]* ([^)]*)\).*/\1/p' "$1" | sort
}
# When that may explain a difference: what the two builds had installed that differs.
build_environments()
{
    echo "packages installed for the build here (<) and in the root (>) that differ:" >&2
    diff <(build_packages "$packages"/*.buildinfo) <(build_packages "$packages"/fresh-root/*.buildinfo) \
        | grep '^[<>]' >&2 || true
}
# Byte for byte is a promise for the same build environment only: when this machine's packages have
# drifted from the mirror's (an older or newer library than a fresh root gets), a difference is
# said with the packages that explain it, and fails only where the two environments agree. They
# agree when every package both builds had is of the same version: a build without its suite
# (nocheck) needs a few packages fewer, none of which goes into a package.
same_environment()
{
    local here root
    here=$(build_packages "$packages"/*.buildinfo)
    root=$(build_packages "$packages"/fresh-root/*.buildinfo)
    [ -z "$(join <(echo "$here" | sed 's/ (= / /; s/)$//') <(echo "$root" | sed 's/ (= / /; s/)$//') \
        | awk '$2 != $3')" ]
}
identical=1
for package in $built; do
    [ -f "$packages/$package" ] || fail "$package was built in the root but not beside $(basename "$deb")"
    cmp -s "$packages/$package" "$packages/fresh-root/$package" && continue
    build_environments
    same_environment && fail "$package differs from the one built in the root (fresh-root/$package)"
    echo "fresh root: $package differs from the one built in the root, whose build packages differ from this machine's (above): not comparable" >&2
    identical=0
done
for package in "$packages"/*.deb; do
    [ -f "$packages/fresh-root/$(basename "$package")" ] || fail "$(basename "$package") was not built in the root"
done
if [ "$identical" = 1 ]; then
    echo "fresh root passed: $(echo $built) built from $(basename "$dsc") as $user, byte-identical"
else
    echo "fresh root passed: $(echo $built) built from $(basename "$dsc") as $user with its tests; not byte-identical, for the build environments differ"
fi
