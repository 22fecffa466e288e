# Sourced by run.sh --station and screenshots.sh: a rig of four emulated slots whose units are
# plugged and pulled on a cycle, a demo firmware file and key, and a profile, all in a temporary
# folder that goes on exit. The key is stored in that folder's settings, never in the user's.
# Sets station_args, the options that start tqn-station on the rig. Needs a built tree in build/.

station_rig_slots=4
# Each unit stays 48 s (the first ones 48, 60, 72 and 84 s, so that the line opens with
# passes), its slot then empties for a second: a plug every 12 s or so across the rig, and
# time for each unit's update (about 10 to 13 s).
station_rig_cycle=48

station_rig_dir=$(mktemp -d "${TMPDIR:-/tmp}/tqn-station-demo-XXXXXX")
# The report and the records outlive the demo, where the user finds them after closing the
# window, in a database of their own: the demo's units never count in a real line's day.
station_demo_output=${station_demo_output:-$PWD/build/station-demo}
mkdir -p "$station_demo_output"
station_rig_pid=
station_rig_cleanup() {
    if [ -n "$station_rig_pid" ]; then
        kill "$station_rig_pid" 2>/dev/null || true
        wait "$station_rig_pid" 2>/dev/null || true
    fi
    rm -rf "$station_rig_dir"
}
trap station_rig_cleanup EXIT

export XDG_CONFIG_HOME="$station_rig_dir/settings"
build/emulator/tqn-emulator --write-demo-files "$station_rig_dir" >/dev/null
build/cli/tqnctl keys set TQN_Pro_NA --from-file "$station_rig_dir/TQN_Pro_NA.key" >/dev/null
# The firmware the rig's units boot after an update; the radio identifier is never written.
cat >"$station_rig_dir/line.json" <<'PROFILE'
{
    "version": "V1.3.0 5A18D00D",
    "configVersion": 3,
    "parameters": {
        "powerLevel": 14,
        "uartBaudRate": 57600,
        "radioIdHigh": 0,
        "radioIdLow": 0
    }
}
PROFILE

build/emulator/tqn-emulator --rig "$station_rig_slots" --link-prefix "$station_rig_dir/slot" \
    --cycle "$station_rig_cycle" --key-file "$station_rig_dir/TQN_Pro_NA.key" --reboot-after-update \
    </dev/null >"$station_rig_dir/rig.log" &
station_rig_pid=$!

station_args=(--firmware "$station_rig_dir/TQN_Pro_NA_demo.enc" --profile "$station_rig_dir/line.json"
    --report "$station_demo_output/units.csv" --db "$station_demo_output/units.sqlite" --start)
for slot in $(seq 1 "$station_rig_slots"); do
    station_args+=(--port "$station_rig_dir/slot$slot")
done
