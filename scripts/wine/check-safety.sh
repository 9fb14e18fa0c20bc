#!/usr/bin/env bash
# Refuses (exit 3) unless Wine cannot reach a real serial device:
#   devices: this process is in a mount namespace other than the one session.sh started in,
#            and every /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM* here is /dev/null's device;
#   all:     also every COM mapping in HKLM\Software\Wine\Ports of $WINEPREFIX points into
#            /dev/pts, and every COM link in its dosdevices folder points into /dev/pts or at a
#            hidden device. Wine's mount manager always gives each /dev/ttyS* it finds the next
#            free COM number (no registry value stops it); here those links can only reach
#            /dev/null, and the tests never use them.
set -euo pipefail
what=${1:-all}
refuse() {
    echo "Wine safety check failed: $*" >&2
    exit 3
}

# session.sh records the namespace it started in before it makes a new one.
[ -n "${VEXLOR_WINE_HOST_MNTNS:-}" ] || refuse "not started by session.sh"
[ "$(readlink /proc/self/ns/mnt)" != "$VEXLOR_WINE_HOST_MNTNS" ] ||
    refuse "not inside a private mount namespace"
null=$(stat -L -c '%t:%T' /dev/null)
shopt -s nullglob
for dev in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    [ "$(stat -L -c '%t:%T' "$dev")" = "$null" ] || refuse "$dev is not hidden behind /dev/null"
done
[ "$what" = devices ] && exit 0

[ -n "${WINEPREFIX:-}" ] || refuse "no WINEPREFIX"
# The registry as the server last saved it: values of the Ports key, "COMn"="path".
awk '
    /^\[/ { inPorts = tolower($0) ~ /^\[software\\\\wine\\\\ports\]/; next }
    inPorts && /^"/ { print }
' "$WINEPREFIX/system.reg" | while IFS= read -r line; do
    name=${line%%=*}
    value=${line#*=}
    value=${value//\"/}
    case "$value" in
    /dev/pts/[0-9]*) ;;
    *) refuse "registry maps $name to '$value'" ;;
    esac
done
for link in "$WINEPREFIX"/dosdevices/com*; do
    target=$(readlink "$link" || true)
    case "$target" in
    /dev/pts/[0-9]*) ;;
    /dev/ttyS* | /dev/ttyUSB* | /dev/ttyACM*)
        [ "$(stat -L -c '%t:%T' "$target")" = "$null" ] ||
            refuse "$(basename "$link") links to '$target', which is not hidden"
        ;;
    *) refuse "$(basename "$link") links to '$target'" ;;
    esac
done
exit 0
