#!/usr/bin/env bash
# Runs a command inside a Wine test session:
# - a private mount namespace in which /dev/null hides every /dev/ttyS*, /dev/ttyUSB* and
#   /dev/ttyACM* of the machine, so that no Wine process can reach a real serial device (on these
#   machines /dev/ttyS0 is the system console);
# - a Wine prefix made for this session and removed after it;
# - COM ports mapped to pseudo-terminal pairs made by socat: COM1<->COM2, COM3<->COM4,
#   COM5<->COM6 and COM10<->COM11 (two ends of one line each; COM10/COM11 show the \\.\COMn names
#   beyond COM9), through HKLM\Software\Wine\Ports;
# - one wineserver, started here, kept warm for the session and stopped with wineserver -k.
# - one more pair whose far end is served by ser2net (a Linux program beside Wine) on 127.0.0.1,
#   its near end mapped to COM7: VEXLOR_TEST_SER2NET is "COM7 RFC2217PORT TCPPORT" (the ports of
#   its rfc2217:// and its raw tcp:// accepter; one client at a time);
# The command sees WINEPREFIX, VEXLOR_WINE_SESSION=1, VEXLOR_TEST_COM_PAIRS ("COM1:COM2 ...")
# and, when ser2net is installed, VEXLOR_TEST_SER2NET.
# Usage: scripts/wine/session.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

[ -z "${VEXLOR_WINE_SESSION:-}" ] || { echo "session.sh: already inside a session" >&2; exit 2; }
# The outer call records the mount namespace it runs in (always afresh) and re-runs this script
# in a new one; only that inner call, whose namespace differs from the recorded one, goes on.
if [ "${1:-}" != --inside-new-namespace ]; then
    [ "$(id -u)" -eq 0 ] || { echo "session.sh: needs root for a private mount namespace" >&2; exit 2; }
    VEXLOR_WINE_HOST_MNTNS=$(readlink /proc/self/ns/mnt)
    export VEXLOR_WINE_HOST_MNTNS
    exec unshare --mount --propagation private "$0" --inside-new-namespace "$@"
fi
shift
[ "$(readlink /proc/self/ns/mnt)" != "$VEXLOR_WINE_HOST_MNTNS" ] ||
    { echo "session.sh: unshare left us in the starting mount namespace" >&2; exit 3; }

# 1. Hide the machine's serial devices in this namespace only.
shopt -s nullglob
for dev in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    mount --bind /dev/null "$dev"
done
shopt -u nullglob
"$here/check-safety.sh" devices

# 2. The pseudo-terminal pairs.
work=$(mktemp -d /tmp/vexlor-wine.XXXXXX)
pids=()
cleanup() {
    local rc=$?
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        "$here/wine.sh" wineserver -k >/dev/null 2>&1 || true
    fi
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
    exit "$rc"
}
trap cleanup EXIT INT TERM

pairs=("1 2" "3 4" "5 6" "10 11")
declare -A portPath
# A pty pair joined by socat, its two ends left in ends[]; log: socat's log file.
makePair() {
    local log=$1
    socat -d -d "pty,raw,echo=0" "pty,raw,echo=0" 2>"$log" &
    pids+=($!)
    # socat names both ends before it starts relaying; wait for that (generously).
    for _ in $(seq 1 200); do
        named=$(grep -c 'PTY is' "$log" 2>/dev/null || true)
        [ "${named:-0}" -ge 2 ] && break
        sleep 0.05
    done
    mapfile -t ends < <(sed -n 's/.*PTY is \(\/dev\/pts\/[0-9]*\).*/\1/p' "$log")
    [ "${#ends[@]}" -eq 2 ] || { echo "session.sh: socat made no pty pair:" >&2; cat "$log" >&2; exit 1; }
    # Hold both ends open for the whole session: socat ends when a pseudo-terminal's last user
    # closes it, and each test opens and closes the ports many times.
    sleep infinity <>"${ends[0]}" 3<>"${ends[1]}" &
    pids+=($!)
}

for pair in "${pairs[@]}"; do
    read -r a b <<<"$pair"
    makePair "$work/socat-$a-$b.log"
    portPath[$a]=${ends[0]}
    portPath[$b]=${ends[1]}
    VEXLOR_TEST_COM_PAIRS="${VEXLOR_TEST_COM_PAIRS:-}${VEXLOR_TEST_COM_PAIRS:+ }COM$a:COM$b"
done
export VEXLOR_TEST_COM_PAIRS

# 2b. The pair behind ser2net: COM7 is the device's side for the tests, ser2net holds the other.
if command -v ser2net >/dev/null && command -v python3 >/dev/null; then
    makePair "$work/socat-ser2net.log"
    portPath[7]=${ends[0]}
    # Two ports on 127.0.0.1 that were free a moment ago.
    read -r telnetPort rawPort < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
    cat >"$work/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &telnet
  accepter: telnet(rfc2217),tcp,127.0.0.1,$telnetPort
  connector: serialdev,${ends[1]},9600n81,local
  options:
    kickolduser: false
connection: &raw
  accepter: tcp,127.0.0.1,$rawPort
  connector: serialdev,${ends[1]},9600n81,local
  options:
    kickolduser: false
YAML
    ser2net -n -d -u -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 </dev/null &
    pids+=($!)
    # Listening on both, seen in the kernel's table rather than by connecting (which would open
    # the device).
    listening() { grep -qi ":$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp; }
    for _ in $(seq 1 400); do
        listening "$telnetPort" && listening "$rawPort" && break
        sleep 0.05
    done
    if listening "$telnetPort" && listening "$rawPort"; then
        export VEXLOR_TEST_SER2NET="COM7 $telnetPort $rawPort"
    else
        echo "session.sh: ser2net did not listen; its remote tests are skipped:" >&2
        cat "$work/ser2net.log" >&2
    fi
fi

# 3. The prefix, with the COM mapping in the registry before the mount manager first runs.
export WINEPREFIX="$work/prefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
regfile="$work/ports.reg"
{
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for n in "${!portPath[@]}"; do
        printf '"COM%s"="%s"\r\n' "$n" "${portPath[$n]}"
    done
} >"$regfile"
"$here/wine.sh" wineboot --init >"$work/wineboot.log" 2>&1 ||
    { echo "session.sh: wineboot failed" >&2; cat "$work/wineboot.log" >&2; exit 1; }
"$here/wine.sh" regedit /S "$regfile" >/dev/null 2>&1
# Restart the server so that the mount manager rebuilds dosdevices from the key, then keep it.
"$here/wine.sh" wineserver -k
"$here/wine.sh" wineserver -w
"$here/wine.sh" wineserver -p
"$here/wine.sh" cmd /c exit >"$work/start.log" 2>&1 || true
"$here/check-safety.sh" all

export VEXLOR_WINE_SESSION=1
"$@"
