#!/usr/bin/env bash
# Runs wine64 (or, as "wine.sh wineserver ...", the wineserver) only inside a session made by
# session.sh, after checking again that the machine's serial devices are hidden.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/check-safety.sh" devices
[ -n "${WINEPREFIX:-}" ] || { echo "wine.sh: no WINEPREFIX" >&2; exit 2; }
if [ "${1:-}" = wineserver ]; then
    shift
    exec /usr/lib/wine/wineserver "$@"
fi
exec /usr/lib/wine/wine64 "$@"
