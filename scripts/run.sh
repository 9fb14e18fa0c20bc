#!/usr/bin/env bash
# Set up, build (Release) and start the program. Extra arguments go to vexlor (default: --demo).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
if [ $# -eq 0 ]; then set -- --demo; fi
exec build/release/src/vexlor "$@"
