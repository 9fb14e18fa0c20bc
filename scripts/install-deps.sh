#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the package need, only those that are
# missing.
set -euo pipefail
packages=(build-essential cmake ninja-build g++ googletest libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev fonts-dejavu-core
          dpkg-dev file libxml2-utils desktop-file-utils shared-mime-info libglib2.0-bin
          clang   # the fuzz targets: libFuzzer comes with Debian's clang
          xvfb openbox # the frame's repaint test under a real X server and window manager
          ccache  # the package build reuses the release build's objects
          ser2net # the tests' and benchmarks' server for remote ports
          tshark  # reads the pcapng export back in the tests
          socat python3-pymodbus python3-serial) # a real Modbus master and slave, over ptys
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
    # The package enables a system service whose stock configuration serves /dev/ttyS* on
    # localhost. The tests start their own server on a free port; the service was not asked for.
    if [[ " ${missing[*]} " == *" ser2net "* ]] && command -v systemctl >/dev/null &&
        systemctl is-enabled ser2net >/dev/null 2>&1; then
        echo "Disabling the ser2net system service that came with the package"
        "${sudo_cmd[@]}" systemctl disable --now ser2net || true
    fi
fi
