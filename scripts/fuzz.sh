#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, the fuzz preset: clang with ASan and UBSan) and runs each
# for a few seconds from its seeds: a smoke run that finds what a short search finds, not a
# campaign. Usage: scripts/fuzz.sh [seconds per target, default 10]. A finding stops the script
# with the crashing input left in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ccache-env.sh
seconds=${1:-10}
cmake --preset fuzz >/dev/null
targets=$(sed -nE 's/^vexlor_fuzz_target\(([a-z_0-9]+)\)$/\1/p' fuzz/CMakeLists.txt)
[ -n "$targets" ] || { echo "no fuzz targets in fuzz/CMakeLists.txt" >&2; exit 1; }
cmake --build --preset fuzz -j"$(nproc)" --target $(printf 'fuzz_%s ' $targets)
findings=build/fuzz/findings
mkdir -p "$findings"
for name in $targets; do
    # A working corpus of its own per run: the seeds in the tree are only read.
    corpus=$(mktemp -d)
    seeds=()
    [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
    log=$findings/$name.log
    status=0
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -artifact_prefix="$findings/$name-" -print_final_stats=1 "$corpus" "${seeds[@]}" \
        >"$log" 2>&1 || status=$?
    runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log")
    echo "fuzz_$name: ${seconds}s, ${runs:-?} inputs, exit $status"
    rm -rf "$corpus"
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log" >&2
        echo "fuzz_$name found a failure (exit $status); the input is in $findings" >&2
        exit 1
    fi
done
echo "fuzz: every target ran ${seconds}s without a finding"
