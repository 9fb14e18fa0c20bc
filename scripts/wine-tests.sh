#!/usr/bin/env bash
# CI stage: cross-builds the Windows core, vexlor-cli.exe and the tests with mingw-w64 and runs
# them under Wine, inside one Wine session (scripts/wine/session.sh: private mount namespace with
# the machine's serial devices hidden, COM ports on pty pairs): the tests, then a smoke check of
# the tool itself (scripts/wine/cli-smoke.sh). Installs what it needs from Debian first.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

packages=(g++-mingw-w64-x86-64-posix wine64 socat googletest cmake ninja-build)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j"$jobs"
built=$(date +%s)
echo "Cross build done in $((built - start)) s"

# The smoke check runs also after a failed test; the stage fails if either fails.
scripts/wine/session.sh bash -c '
    rc=0
    ctest --preset mingw -j"$1" || rc=1
    scripts/wine/cli-smoke.sh build/mingw || rc=1
    exit "$rc"' wine-tests "$jobs"
echo "Wine tests done in $(($(date +%s) - built)) s (stage $(($(date +%s) - start)) s)"
