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
# after half a minute some rows show a result and others a unit on its way.
source scripts/station-rig.sh
station_shot_after=${STATION_SHOT_AFTER:-31}
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    build/station/tqn-station "$@" &
    station=$!
    sleep "'"$station_shot_after"'"
    window=$(xdotool search --name "TQN Pro Station" | head -1)
    import -window "$window" docs/station-window.png
    kill -TERM "$station"
    wait "$station"' station-shot "${station_args[@]}" || status=1
exit "$status"
