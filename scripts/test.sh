#!/usr/bin/env bash
# Builds and runs the whole test suite. With --sanitize, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, in its own build directory.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
    build=build-sanitize
    options=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON)
fi

bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs"
