#!/usr/bin/env bash
# Renders both tabs of the window on an emulated module under a virtual X server and saves them
# for the README: in English as docs/configuration-tab.png and docs/firmware-tab.png, in German
# side by side as docs/configurator-german.png, and the Configuration tab at a scale of 2 on a
# 1920×1080 screen as docs/configurator-scale2.png. Then the station window working on a rig of
# four emulated slots: docs/station-window.png, docs/station-window-german.png and
# docs/station-window-scale2.png. Run by hand; it takes about four minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh xvfb xauth imagemagick xdotool
bash scripts/german-locale.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tqn-demo tqn-station tqnctl tqn-emulator

english=(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=C.UTF-8)
german=(env -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 LANGUAGE=de)
shots=$(mktemp -d "${TMPDIR:-/tmp}/tqn-shots-XXXXXX")

# One set of pictures failing does not keep the others from being taken; the exit status says it.
status=0
demo_shots() { # folder screen environment...
    local folder=$1 screen=$2
    shift 2
    mkdir -p "$folder"
    "$@" xvfb-run -a -s "-screen 0 ${screen}x24" build/demo/tqn-demo --screenshots "$folder"
}
demo_shots docs 1280x1024 "${english[@]}" || status=1
if demo_shots "$shots/german" 1280x1024 "${german[@]}"; then
    convert "$shots/german/configuration-tab.png" "$shots/german/firmware-tab.png" +append docs/configurator-german.png
else
    status=1
fi
# The window starts within the screen's 960×540 at that scale, as the product's does.
if demo_shots "$shots/scale2" 1920x1080 "${english[@]}" QT_SCALE_FACTOR=2; then
    cp "$shots/scale2/configuration-tab.png" docs/configurator-scale2.png
else
    status=1
fi

# The station: the rig's first units plugged together, then one slot after another, so that
# after a minute some tiles show a verdict and others a unit on its way. Taken on a
# 1024×700 screen, in English and in German, and at a scale of 2 on a 1920×1080 one: the
# window must fit them whole. Its report goes with the pictures' rig, not into the demo's.
station_demo_output="$shots/station"
source scripts/station-rig.sh
# Slot 1's second unit on its way, the other first units passed.
station_shot_after=${STATION_SHOT_AFTER:-56}
station_shot() { # picture screen environment...
    local picture=$1 screen=$2
    shift 2
    "$@" xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
        build/station/tqn-station "$@" &
        station=$!
        sleep "'"$station_shot_after"'"
        window=$(xdotool search --name "TQN.Pro.Station" | head -1)
        import -window "$window" "'"$picture"'"
        kill -TERM "$station"
        wait "$station"' station-shot "${station_args[@]}"
}
station_shot docs/station-window.png 1024x700 "${english[@]}" || status=1
station_shot docs/station-window-german.png 1024x700 "${german[@]}" || status=1
station_shot docs/station-window-scale2.png 1920x1080 "${english[@]}" QT_SCALE_FACTOR=2 || status=1
rm -rf "$shots"
exit "$status"
