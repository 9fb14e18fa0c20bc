#!/usr/bin/env bash
# Builds the Debian package from a clean build folder (build/package): Release, without tests
# and benchmarks, installed under /usr. Prints the path of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
out=build/package
rm -rf "$out"
. scripts/ccache-env.sh
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DVEXLOR_BUILD_TESTS=OFF -DVEXLOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" -j"$(nproc)"
(cd "$out" && cpack -G DEB >/dev/null)
ls "$out"/vexlor_*.deb
