#!/usr/bin/env bash
# Renders both tabs of the window on an emulated module under a virtual X server
# and saves them as docs/configuration-tab.png and docs/firmware-tab.png for the
# README. Run by hand; it takes about as long as one firmware update in the demo.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh xvfb xauth
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tqn-demo

xvfb-run -a -s "-screen 0 1280x1024x24" build/demo/tqn-demo --screenshots docs
