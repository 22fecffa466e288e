#!/usr/bin/env bash
# The packages as a user gets them: builds the source package and the packages
# (scripts/package.sh, the suite run as they are built), checks them with lintian (the source
# package too), checks that the Debian build did not turn warnings into errors, installs both
# with apt-get, checks the installed man pages, completion, metainfo and udev rule, runs the
# package's autopkgtests on them (debian/tests: tqnctl against the installed tqn-emulator, the
# windows offscreen), then purges both and checks that nothing they installed is left. That two
# builds give byte-identical packages is checked by scripts/package-fresh-root.sh, which builds
# the source package again in a fresh root. It installs and removes packages on this machine,
# so it needs root or sudo. --nocheck builds without the suite (package.sh --nocheck), where
# the suite runs elsewhere with Debian's build flags, as in package-fresh-root.sh's build.
# Usage: scripts/package-test.sh [--nocheck]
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
cleanup()
{
    rm -rf "$workdir"
}
trap cleanup EXIT

case "${1:-}" in
    '' | --nocheck) ;;
    *) fail "usage: scripts/package-test.sh [--nocheck]" ;;
esac
bash scripts/setup.sh lintian autopkgtest
started=$SECONDS
bash scripts/package.sh ${1:+"$1"}
echo "scripts/package.sh: $((SECONDS - started)) s"
out=build-package
tqnctl_deb=$(ls $out/tqnctl_*.deb)
window_deb=$(ls $out/tqn-configurator_*.deb)
changes=$(ls $out/*.changes)
grep -q '\.dsc$' "$changes" || fail "$changes lists no source package"

echo "== lintian on the source package and the packages (errors and warnings fail the test)"
started=$SECONDS
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$changes"
echo "lintian: $((SECONDS - started)) s"

echo "== the Debian build keeps warnings as warnings"
if grep -rlE --include=flags.make -e '-Werror( |$)' $out/*/obj-*; then
    fail "the Debian build compiles with -Werror"
fi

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

echo "== the installed files"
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

echo "== autopkgtest (the installed programs)"
started=$SECONDS
"${as_root[@]}" autopkgtest --output-dir "$workdir/autopkgtest" "$changes" -- null </dev/null \
    || fail "autopkgtest failed (exit $?)"
echo "autopkgtest: $((SECONDS - started)) s"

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
