#!/usr/bin/env bash
# Builds and runs the tests under a sanitizer preset: asan (all tests) or tsan (capture engine).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: scripts/sanitize.sh asan|tsan}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset" -j"$(nproc)"
