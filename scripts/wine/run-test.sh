#!/usr/bin/env bash
# The cross build's test launcher (CMAKE_CROSSCOMPILING_EMULATOR): runs one Windows program
# under Wine. Inside a session (scripts/wine/session.sh, as scripts/wine-tests.sh makes one for a
# whole ctest run) it uses that session; called on its own it makes a session for this program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${VEXLOR_WINE_SESSION:-}" ]; then
    "$here/check-safety.sh" all
    exec "$here/wine.sh" "$@"
fi
exec "$here/session.sh" "$here/wine.sh" "$@"
