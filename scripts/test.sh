#!/usr/bin/env bash
# Builds and runs the whole test suite. With --sanitize, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, in its own build directory; with
# --qt-only, the same suite on the Qt-only fallbacks of what needs POSIX (-DTQN_POSIX=OFF).
# With --non-root or --german, the suite of the plain build (build/, made by a plain run
# before; nothing is built) once more: as the user nobody, or under LANG=de_DE.UTF-8.
# Every run fails when the tests leave a lock file (LCK..*) in the lock folder. --build-only
# (after the mode, or alone for the plain build) builds and stops there.
# CTest runs three times as many tests as there are cores: the tests wait far more than they
# compute.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
mode=${1:-}
build_only=
if [ "${2:-}" = --build-only ] || [ "$mode" = --build-only ]; then
    build_only=1
    [ "$mode" != --build-only ] || mode=
fi
case "$mode" in
    --sanitize)
        build=build-sanitize
        options=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DTQN_BUILD_BENCHMARKS=OFF) ;;
    --qt-only)
        build=build-qt-only
        options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQN_POSIX=OFF -DTQN_BUILD_BENCHMARKS=OFF) ;;
    --non-root | --german | "") ;;
    *)
        echo "usage: scripts/test.sh [--sanitize | --qt-only | --non-root | --german] [--build-only]" >&2
        exit 2 ;;
esac

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
ctest_dir=$PWD/$build
launcher=()
environment=(QT_QPA_PLATFORM=offscreen)

case "$mode" in
    --non-root | --german)
        [ -f "$build/CTestTestfile.cmake" ] || { echo "no plain build in $build/: run scripts/test.sh first" >&2; exit 1; } ;;
    *)
        bash scripts/setup.sh ccache
        # The builds share their compiler's results where their flags agree (the Qt-only build
        # differs from the plain one in a few files): paths below the checkout count relative
        # to it, and the build folder is not part of the key. The cache stays in the checkout
        # unless CCACHE_DIR names another.
        export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_DIR=${CCACHE_DIR:-$PWD/build-ccache}
        cmake -S . -B "$build" "${options[@]}" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
        cmake --build "$build" -j "$(nproc)" ;;
esac
[ -z "$build_only" ] || exit 0

if [ "$mode" = --german ]; then
    bash scripts/german-locale.sh
    environment+=(LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8)
fi

[ "$mode" != --non-root ] || [ "$(id -u)" -eq 0 ] || echo "not root: the suite runs as $(id -un), as always"
if [ "$mode" = --non-root ] && [ "$(id -u)" -eq 0 ]; then
    user=nobody
    group=$(id -gn "$user")
    launcher=(setpriv --reuid="$user" --regid="$group" --clear-groups)
    # The build stays where it is (the tests know their programs by path): the user needs to reach
    # it and the sources, and a folder of its own for CTest's records, HOME and TMPDIR.
    dir=$PWD
    while [ "$dir" != / ]; do
        "${launcher[@]}" test -x "$dir" || { echo "letting $user through $dir"; chmod o+x "$dir"; }
        dir=$(dirname "$dir")
    done
    "${launcher[@]}" test -r "$build/CTestTestfile.cmake" -a -r CMakeLists.txt || chmod -R o+rX .
    ctest_dir=$workdir/ctest
    mkdir -p "$ctest_dir" "$workdir/home" "$workdir/tmp"
    echo "subdirs(\"$PWD/$build\")" > "$ctest_dir/CTestTestfile.cmake"
    chown -R "$user:$group" "$workdir"
    environment=(-u XDG_RUNTIME_DIR "${environment[@]}" HOME="$workdir/home" TMPDIR="$workdir/tmp" USER="$user" LOGNAME="$user")
fi

# The tests run with a lock folder of their own where root may make one, so that other
# programs' lock files count neither for nor against them.
lockdir=/var/lock
private_lock=()
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    private_lock=(unshare -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs "$0" && exec "$@"' "$(readlink -f "$lockdir")")
fi
lock_files() { ls -A "$1" 2>/dev/null | grep '^LCK\.\.' | sort || true; }
before=$(lock_files "$lockdir")

status=0
"${private_lock[@]}" "${launcher[@]}" env "${environment[@]}" sh -c \
    'cd "$1" && ctest --output-on-failure -j "$2"; status=$?; ls -A "$3" > "$4"
     for f in "$3"/LCK..*; do [ ! -f "$f" ] || echo "$f:" $(cat "$f"); done; exit $status' \
    sh "$ctest_dir" $((3 * $(nproc))) "$lockdir" "$workdir/locks" < /dev/null || status=$?
if [ ${#private_lock[@]} -gt 0 ]; then
    left=$(grep '^LCK\.\.' "$workdir/locks" || true)
else
    left=$(comm -13 <(echo "$before") <(lock_files "$lockdir"))
fi
if [ -n "$left" ]; then
    echo "the tests left lock files in $lockdir:" $left >&2
    status=1
fi
exit $status
