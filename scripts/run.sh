#!/usr/bin/env bash
# Builds the application and starts it on an emulated module, so that it can be
# tried without a TQN Pro at hand. Pass --real to start the product itself, --station to
# start the station window on a rig of four emulated slots whose units come and go.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ "${1:-}" = "--real" ]; then
    exec build/app/tqn-configurator
fi
if [ "${1:-}" = "--station" ]; then
    source scripts/station-rig.sh
    echo "The station's report: $station_demo_output/units.csv, its records: $station_demo_output/units.sqlite (kept after the window is closed)"
    # Not exec: the rig and the temporary folder go when the window is closed.
    build/station/tqn-station "${station_args[@]}"
    echo "The station's report: $station_demo_output/units.csv, its records: $station_demo_output/units.sqlite"
    exit
fi
exec build/demo/tqn-demo
