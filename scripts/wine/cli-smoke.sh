#!/usr/bin/env bash
# Smoke check of the built vexlor-cli.exe under Wine, inside a session (scripts/wine/session.sh):
# --version and --help, a capture from COM1 while bytes are written into the pseudo-terminal at
# the far end of its pair (COM2's), then info and export of the saved file, each compared with
# the text the tool gives on Linux for the same capture.
# Usage (inside a session): scripts/wine/cli-smoke.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: cli-smoke.sh BUILD_DIR}
exe="$build/src/cli/vexlor-cli.exe"
[ -n "${VEXLOR_WINE_SESSION:-}" ] || { echo "cli-smoke.sh: run it inside scripts/wine/session.sh" >&2; exit 2; }
"$here/check-safety.sh" all

work=$(mktemp -d /tmp/vexlor-cli-smoke.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "cli-smoke: FAILED: $*" >&2
    failures=$((failures + 1))
}
# Runs the tool; standard output to $work/out, standard error to $work/err; returns its code.
cli() {
    "$here/run-test.sh" "$exe" "$@" >"$work/out" 2>"$work/err"
}
# Compares $work/out with the expected text ($1), showing the difference.
same_output() {
    local what=$1 expected=$2
    if ! diff -u --label expected --label "vexlor-cli.exe $what" <(printf '%s' "$expected") "$work/out" >&2; then
        fail "$what: output differs"
    fi
}

# 1. --version and --help.
version=$(sed -n 's/.*kVersion\[\] = "\(.*\)";/\1/p' "$build/generated/vexlor_version.h")
cli --version || fail "--version: exit code $?"
same_output --version "vexlor-cli (Vexlor 2000) $version
"
cli --help || fail "--help: exit code $?"
head -n 1 "$work/out" | grep -qx 'Usage: vexlor-cli <command> \[options\]' ||
    fail "--help: first line is '$(head -n 1 "$work/out")'"
for command in ports capture export info; do
    grep -q "^  $command" "$work/out" || fail "--help names no '$command' command"
done

# 2. A capture from COM1; the bytes go in at COM2's pseudo-terminal, which socat joins to COM1's.
com2=$(awk '
    /^\[/ { inPorts = tolower($0) ~ /^\[software\\\\wine\\\\ports\]/; next }
    inPorts && /^"COM2"=/ { sub(/^"COM2"="/, ""); sub(/"$/, ""); print }
' "$WINEPREFIX/system.reg")
case "$com2" in
/dev/pts/[0-9]*) ;;
*) echo "cli-smoke: COM2 is not mapped to a pseudo-terminal ('$com2')" >&2; exit 1 ;;
esac
save="Z:$work/smoke.VEX" # Wine's Z: is the Unix root
# The duration only bounds the capture: the bytes go in as soon as it says it is capturing.
"$here/run-test.sh" "$exe" capture --port COM1 --duration 10 --save "$save" --dump \
    >"$work/dump" 2>"$work/capture-err" &
capture=$!
for _ in $(seq 1 1200); do # up to 60 s for the start under load
    grep -qs 'vexlor-cli: capturing' "$work/capture-err" && break
    kill -0 "$capture" 2>/dev/null || break
    sleep 0.05
done
grep -q 'vexlor-cli: capturing' "$work/capture-err" || fail "capture did not start: $(cat "$work/capture-err")"
printf 'SMOKE\000\377\r\n' >"$com2"
code=0
wait "$capture" || code=$?
[ "$code" -eq 0 ] || fail "capture: exit code $code: $(cat "$work/capture-err")"
grep -q 'captured 9 entries (9 received, 0 transmitted)' "$work/capture-err" ||
    fail "capture: $(cat "$work/capture-err")"
# The dump may note the DTR and RTS the port opened with before the data: Wine reads them back
# from the pty unreliably (tests/support/wine_gaps.h, PtyLineBlock), so they are left out here.
grep -v -E '^— (DTR|RTS) (on|off) —$' "$work/dump" >"$work/out" || true
same_output "capture --dump" "<<< 53 4D 4F 4B 45 00 FF 0D 0A
"

# 3. info and export of the saved file.
cli info "$save" || fail "info: exit code $?"
# The capture's times are the moments it ran: the local date and time, and the time since the
# start where that is not 0 (the start's own is), stand as DATE, TIME and REL.
sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}/DATE TIME/g' \
    -e '/^(End|  DATE)/s/\(\+[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}\)/(+REL)/' "$work/out" >"$work/out.times"
mv "$work/out.times" "$work/out"
same_output info "File:         $save
Port:         COM1
Baud:         115200 Baud
Data bits:    8 data bit
Parity:       no parity
Handshake:    no handshake
Data thru:    inactive
Send mode:    Hex
Cell format:  Hex
Show ASCII:   on
Log length:   18 bytes, 9 entries
Received:     9 entries (<<<)
Transmitted:  0 entries (>>>)
Start:        DATE TIME (+00:00:00.000000)
End:          DATE TIME (+REL)
Events:       2
  DATE TIME (+REL)  opened      after 0 entries
  DATE TIME (+REL)  closed      after 9 entries
Line events:  2
  Monitored:  DTR off 1, RTS off 1
"
cli export "$save" || fail "export: exit code $?"
# The first line carries the moment of the export.
head -n 1 "$work/out" | grep -q '^Vexlor 2000 Logged Data, exported on ' ||
    fail "export: first line is '$(head -n 1 "$work/out")'"
tail -n +2 "$work/out" >"$work/out.rest" && mv "$work/out.rest" "$work/out"
# Lines end in CR LF, and the 0xFF of the log stands as itself in the ASCII column; the command
# substitution keeps the last line end through the x. (The empty ">>>" row is the export's: it
# stands for the transmitted half of the first line.)
expected=$(printf '%s\r\n' \
    'Note: "<<<" signals incoming data, ">>>" signals outgoing data' \
    '' \
    ">>>$(printf '%65s' '')" \
    "<<< 53 4D 4F 4B 45 00 FF 0D 0A                      SMOKE.$(printf '\377')..       "
    printf x)
same_output export "${expected%x}"

if [ "$failures" -gt 0 ]; then
    echo "cli-smoke: $failures check(s) failed" >&2
    exit 1
fi
echo "cli-smoke: vexlor-cli.exe --version, --help, capture, info and export as expected"
