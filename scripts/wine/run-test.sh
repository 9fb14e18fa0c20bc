#!/usr/bin/env bash
# The cross build's test launcher (CMAKE_CROSSCOMPILING_EMULATOR): runs one Windows program
# under Wine. Inside a session (scripts/wine/session.sh, as scripts/wine-tests.sh makes one for a
# whole ctest run) it uses that session; called on its own it makes a session for this program.
#
# With VEXLOR_WINE_CONSOLE=1 (the command-line tool's tests) the program's standard input is a
# terminal of its own (script(1)): Wine gives a program a console only when it starts on a
# terminal, and those tests send Ctrl+C to the tool through the console they share with it. Its
# output goes straight to ours (descriptors 3 and 4 lead there past script), so that it is not
# drawn as console screen updates. Other programs run as they are, without a console.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${VEXLOR_WINE_SESSION:-}" ]; then
    "$here/check-safety.sh" all
    if [ "${VEXLOR_WINE_CONSOLE:-}" != 1 ]; then
        exec "$here/wine.sh" "$@"
    fi
    command="$(printf '%q ' "$here/wine.sh" "$@") >&3 2>&4 3>&- 4>&-"
    exec script --quiet --return --command "$command" /dev/null 3>&1 4>&2 </dev/null
fi
exec "$here/session.sh" "$0" "$@"
