#!/usr/bin/env bash
# Builds and runs the tests under a sanitizer preset: asan (all tests) or tsan (capture engine).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ccache-env.sh
preset=${1:?usage: scripts/sanitize.sh asan|tsan}
cmake --preset "$preset" >/dev/null
targets=()
# The thread sanitizer runs only the capture engine's test programs (the preset's filter):
# build just those.
[ "$preset" = tsan ] && targets=(--target test_serialport test_capture test_framing)
cmake --build --preset "$preset" -j"$(nproc)" "${targets[@]}"
ctest --preset "$preset" -j"$(nproc)"
