#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and runs each for SECONDS
# (default 30) on a copy of its seed corpus, as many at once as there are cores. Fails on a
# crash, a time-out or a sanitizer report.
# --build-only builds them and stops there.
# Usage: scripts/fuzz.sh [SECONDS | --build-only]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

bash scripts/setup.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)"
[ "$seconds" != --build-only ] || exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fuzz NAME TARGET: runs one target on a copy of its corpus; its verdict goes to $work/NAME.result.
fuzz()
{
    local name=$1 target=$2
    mkdir -p "$work/$name"
    cp fuzz/corpus/"$name"/* "$work/$name/"
    # The command line answers most inputs with a usage error: its own stdout and stderr are
    # closed, so that they do not fill the log (the fuzzer's and the sanitizers' reports stay).
    local quiet=()
    [ "$name" = commandline ] && quiet=(-close_fd_mask=3)
    if (cd "$work" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
        "$OLDPWD/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 "${quiet[@]}" "$name" >"$work/$name.log" 2>&1); then
        echo passed > "$work/$name.result"
    else
        echo failed > "$work/$name.result"
    fi
}

# A target uses one core: as many run at once as there are cores, each for its full time.
names=()
for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] && [ -f "$target" ] || continue
    name=${target##*/fuzz_}
    names+=("$name")
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do
        wait -n || true
    done
    echo "fuzz_$name: ${seconds} s"
    fuzz "$name" "$target" &
done
wait

failed=0
for name in "${names[@]}"; do
    if [ "$(cat "$work/$name.result" 2>/dev/null)" = passed ]; then
        echo "fuzz_$name: $(grep -E "^stat::number_of_executed_units" "$work/$name.log" || echo ran)"
    else
        echo "fuzz_$name FAILED:"
        tail -n 60 "$work/$name.log"
        failed=1
    fi
done
exit $failed
