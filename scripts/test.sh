#!/usr/bin/env bash
# Builds and runs the whole test suite. With --sanitize, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, in its own build directory; with
# --qt-only, the same suite on the Qt-only fallbacks of what needs POSIX (-DTQN_POSIX=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "${1:-}" in
    --sanitize)
        build=build-sanitize
        options=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON) ;;
    --qt-only)
        build=build-qt-only
        options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQN_POSIX=OFF -DTQN_BUILD_BENCHMARKS=OFF) ;;
esac

bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs"
