#!/usr/bin/env bash
# The station window under a virtual X server on a rig of four whose units come and go for
# SECONDS (default 300): Start and Stop clicked, units pulled during their update, swapped in
# the bootloader's pause, pulled at once or left until their verdict, one in eight failing its
# image check. Says whether a tile ever showed a verdict beside another unit's work, whether
# every verdict shown is the unit's record (tqnctl history) and its row in the report, and
# whether the counts are the report's. Run by hand; not part of the suite.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}

bash scripts/setup.sh xvfb xauth
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target soak_stationwindow tqnctl

folder=$(mktemp -d "${TMPDIR:-/tmp}/tqn-station-soak-XXXXXX")
trap 'rm -rf "$folder"' EXIT
# The key, the records and the settings of the run, never the user's.
XDG_CONFIG_HOME="$folder/settings" XDG_DATA_HOME="$folder/data" \
    xvfb-run -a -s "-screen 0 1024x700x24" \
    build/tests/station/soak_stationwindow "$seconds" "$folder" build/cli/tqnctl
