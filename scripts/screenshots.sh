#!/usr/bin/env bash
# Renders both tabs of the window on an emulated module under a virtual X server
# and saves them as docs/configuration-tab.png and docs/firmware-tab.png for the
# README, then the station window working on a rig of four emulated slots as
# docs/station-window.png. Run by hand; it takes about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh xvfb xauth imagemagick xdotool
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tqn-demo tqn-station tqnctl tqn-emulator

# One set of pictures failing does not keep the other from being taken; the exit status says it.
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" build/demo/tqn-demo --screenshots docs || status=1

# The station: the rig's first units plugged together, then one slot after another, so that
# after a minute some tiles show a verdict and others a unit on its way. Taken on a
# 1024×700 screen, and at a scale of 2 on a 1920×1080 one: the window must fit both whole.
# Its report goes with the pictures' rig, not into the demo's.
station_demo_output=$(mktemp -d "${TMPDIR:-/tmp}/tqn-station-shots-XXXXXX")
source scripts/station-rig.sh
# Slot 1's second unit on its way, the other first units passed.
station_shot_after=${STATION_SHOT_AFTER:-56}
station_shot() { # picture screen [environment...]
    local picture=$1 screen=$2
    shift 2
    xvfb-run -a -s "-screen 0 ${screen}x24" env "$@" bash -c '
        build/station/tqn-station "$@" &
        station=$!
        sleep "'"$station_shot_after"'"
        window=$(xdotool search --name "TQN Pro Station" | head -1)
        import -window "$window" "'"$picture"'"
        kill -TERM "$station"
        wait "$station"' station-shot "${station_args[@]}"
}
station_shot docs/station-window.png 1024x700 || status=1
station_shot docs/station-window-scale2.png 1920x1080 QT_SCALE_FACTOR=2 || status=1
rm -rf "$station_demo_output"
exit "$status"
