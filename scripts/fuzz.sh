#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and runs each for SECONDS
# (default 30) on a copy of its seed corpus. Fails on a crash, a time-out or a sanitizer report.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

bash scripts/setup.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] && [ -f "$target" ] || continue
    name=${target##*/fuzz_}
    mkdir -p "$work/$name"
    cp fuzz/corpus/"$name"/* "$work/$name/"
    # The command line answers most inputs with a usage error: its own stdout and stderr are
    # closed, so that they do not fill the log (the fuzzer's and the sanitizers' reports stay).
    quiet=()
    [ "$name" = commandline ] && quiet=(-close_fd_mask=3)
    echo "fuzz_$name: ${seconds} s"
    if ! (cd "$work" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
        "$OLDPWD/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 "${quiet[@]}" "$name" >"$work/$name.log" 2>&1); then
        echo "fuzz_$name FAILED:"
        tail -n 60 "$work/$name.log"
        failed=1
    else
        grep -E "^stat::number_of_executed_units" "$work/$name.log" || true
    fi
done
exit $failed
