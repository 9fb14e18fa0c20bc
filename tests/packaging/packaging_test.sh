#!/usr/bin/env bash
# Checks of what the package installs. Usage: packaging_test.sh CHECK BUILD_DIR SOURCE_DIR
#   layout    cmake --install into a temporary prefix: every file in its place, and the installed
#             programs run from there and find their guide there
#   manpages  the man pages and the shell completion name exactly the options of --help
#   mime      the session file's MIME type recognises a real saved session by its magic, and
#             nothing else
#   stale     the user guide, the man pages and every --help describe none of the behaviours
#             the programs have given up
# Exit 0 passed, 1 failed, 77 skipped (a tool the check needs is missing).
set -euo pipefail

check=$1
build=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)
cli=$build/src/cli/vexlor-cli
gui=$build/src/vexlor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

need() {
    command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed" >&2; exit 77; }
}

# Options as written in help texts and man pages: -x or --name, standing after a blank, a
# bracket, a bar, a comma or a quote (so "rts-cts" and "vexlor-cli" do not count).
options_in() {
    grep -oE '(^|[][ ,|("])--?[a-zA-Z][a-zA-Z0-9-]*' | sed -E 's/^[][ ,|("]//' | sort -u
}

# The text of a roff page with its escapes for dashes and fonts removed.
roff_text() {
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\e/\\/g' "$1"
}

compare_options() { # name, file with the help's options, file with the other's options
    local missing extra
    missing=$(comm -23 "$2" "$3" | tr '\n' ' ')
    extra=$(comm -13 "$2" "$3" | tr '\n' ' ')
    [ -z "$missing" ] || fail "$1 lacks options that --help lists: $missing"
    [ -z "$extra" ] || fail "$1 names options that --help does not list: $extra"
}

case $check in
layout)
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
        { cat "$work/install.log" >&2; exit 1; }
    expected=(
        bin/vexlor bin/vexlor-cli
        share/vexlor/guide/index.html share/vexlor/guide/guide.css
        share/applications/vexlor.desktop
        share/mime/packages/vexlor.xml
        share/icons/hicolor/scalable/apps/vexlor.svg
        share/man/man1/vexlor.1.gz share/man/man1/vexlor-cli.1.gz
        share/bash-completion/completions/vexlor-cli
        share/zsh/vendor-completions/_vexlor-cli
    )
    for size in 16 22 24 32 48 64 128 256; do
        expected+=("share/icons/hicolor/${size}x${size}/apps/vexlor.png")
    done
    for file in "${expected[@]}"; do
        [ -s "$prefix/$file" ] || fail "not installed: $file"
    done
    # Every page of the guide, and each icon at the size its folder names.
    for page in "$source"/doc/guide/*.html; do
        cmp -s "$page" "$prefix/share/vexlor/guide/${page##*/}" ||
            fail "guide page not installed as it is: ${page##*/}"
    done
    if command -v file >/dev/null; then
        for size in 16 22 24 32 48 64 128 256; do
            png=$prefix/share/icons/hicolor/${size}x${size}/apps/vexlor.png
            file "$png" | grep -q "PNG image data, $size x $size" ||
                fail "icon of ${size}x$size is $(file -b "$png")"
        done
    fi
    [ -x "$prefix/bin/vexlor" ] && [ -x "$prefix/bin/vexlor-cli" ] || fail "programs not executable"
    # Run from the installed layout, without a display and without a guide override: the
    # version, and the guide found beside the installed programs.
    run() { env -u VEXLOR_GUIDE_DIR -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
    version=$(sed -nE 's/^project\([^ ]+ VERSION ([0-9.]+).*/\1/p' "$source/CMakeLists.txt")
    out=$(run "$prefix/bin/vexlor-cli" --version) || fail "installed vexlor-cli --version failed"
    [ "$out" = "vexlor-cli (Vexlor 2000) $version" ] || fail "vexlor-cli --version said: $out"
    out=$(run "$prefix/bin/vexlor" --version) || fail "installed vexlor --version failed"
    [ "$out" = "vexlor (Vexlor 2000) $version" ] || fail "vexlor --version said: $out"
    out=$(run "$prefix/bin/vexlor" --help) || fail "installed vexlor --help failed"
    grep -qxF "User guide: $prefix/share/vexlor/guide/index.html" <<<"$out" ||
        fail "installed vexlor does not find its installed guide: $(grep 'User guide' <<<"$out")"
    # The same program moved away from its guide says where it looked.
    mkdir -p "$work/elsewhere/bin"
    cp "$prefix/bin/vexlor" "$work/elsewhere/bin/"
    out=$(run "$work/elsewhere/bin/vexlor" --help)
    grep -q "User guide: not found (.*$work/elsewhere/share/vexlor/guide/index.html" <<<"$out" ||
        fail "a program without its guide does not say so: $(grep 'User guide' <<<"$out")"
    ;;

manpages)
    # vexlor: its one help text against its page.
    "$gui" --help | options_in >"$work/gui-help"
    roff_text "$source/doc/man/vexlor.1" | options_in >"$work/gui-man"
    compare_options "vexlor.1" "$work/gui-help" "$work/gui-man"

    # vexlor-cli: the overview and every command's help against its page and the completions.
    commands=$("$cli" --help | sed -nE 's/^  ([a-z]+)  .*/\1/p')
    [ -n "$commands" ] || fail "no commands found in vexlor-cli --help"
    { "$cli" --help; for c in $commands; do "$cli" "$c" --help; done; } | options_in >"$work/cli-help"
    roff_text "$source/doc/man/vexlor-cli.1" | options_in >"$work/cli-man"
    compare_options "vexlor-cli.1" "$work/cli-help" "$work/cli-man"
    for c in $commands; do
        grep -qx "\.SS $c" "$source/doc/man/vexlor-cli.1" || fail "vexlor-cli.1 has no section for '$c'"
    done
    for completion in "$source/packaging/completion/vexlor-cli.bash" \
                      "$source/packaging/completion/_vexlor-cli"; do
        for c in $commands; do
            grep -qw -- "$c" "$completion" || fail "${completion##*/} does not complete '$c'"
        done
        while read -r option; do
            grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$completion" ||
                fail "${completion##*/} does not complete $option"
        done <"$work/cli-help"
    done
    ;;

mime)
    need xmllint
    xml=$source/packaging/vexlor-mime.xml
    xmllint --noout "$xml" || fail "vexlor-mime.xml is not well-formed"
    type=application/x-vexlor-session
    grep -q "MimeType=$type;" "$source/packaging/vexlor.desktop" ||
        fail "the desktop entry does not open $type"
    xpath() { xmllint --xpath "string($1)" "$xml"; }
    match='//*[local-name()="match"]'
    value=$(xpath "$match/@value")
    offset=$(xpath "$match/@offset")
    [ "$(xpath "$match/@type")" = string ] || fail "the magic is not a string match"
    for glob in '*.VEX' '*.vex'; do
        [ -n "$(xpath "//*[local-name()=\"glob\"][@pattern=\"$glob\"]/@pattern")" ] ||
            fail "no glob $glob"
    done

    # A real session, saved by the capture tool from its demo, and a file that is not one.
    "$cli" capture --demo --duration 0.5 --save "$work/real.VEX" >/dev/null 2>"$work/capture.log" ||
        { cat "$work/capture.log" >&2; fail "could not save a session to test with"; }
    cp "$work/real.VEX" "$work/session-without-extension"
    "$cli" export "$work/real.VEX" -o "$work/export.TXT"
    printf 'Vexlor2000 Data Fil' >"$work/almost"

    # The magic rule against the bytes, as shared-mime-info reads it: the value with its C
    # escapes, at the offset.
    printf '%b' "$value" >"$work/magic"
    length=$(stat -c %s "$work/magic")
    [ "$length" -ge 16 ] || fail "magic of $length bytes is too weak"
    magic_matches() { cmp -s <(tail -c +$((offset + 1)) "$1" | head -c "$length") "$work/magic"; }
    magic_matches "$work/real.VEX" || fail "the magic does not match a saved session"
    for other in "$work/export.TXT" "$work/almost" "$source/README.md"; do
        ! magic_matches "$other" || fail "the magic matches ${other##*/}, which is no session"
    done

    # And through shared-mime-info itself, with a private database (name and content apart).
    if command -v update-mime-database >/dev/null && command -v gio >/dev/null; then
        mkdir -p "$work/data/mime/packages"
        cp "$xml" "$work/data/mime/packages/vexlor.xml"
        XDG_DATA_DIRS=$work/data:/usr/share update-mime-database "$work/data/mime"
        detect() {
            XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/data:/usr/share \
                gio info -a standard::content-type "$1" | sed -n 's/.*standard::content-type: //p'
        }
        [ "$(detect "$work/session-without-extension")" = "$type" ] ||
            fail "shared-mime-info does not know a session by its content: $(detect "$work/session-without-extension")"
        [ "$(detect "$work/real.VEX")" = "$type" ] || fail "shared-mime-info misreads real.VEX"
        [ "$(detect "$work/export.TXT")" != "$type" ] || fail "an export text is taken for a session"
    else
        echo "note: update-mime-database or gio missing; checked the rule against the bytes only"
    fi
    ;;

stale)
    # Each line: what the programs no longer do | how a text would say it (grep -E, on the
    # guide's HTML, the man pages' text and the help texts alike).
    gone='COMn opens /dev/ttyS<n-1> (numbers are assigned and kept)|ttyS(</code>|<i>|[< ])*n *(-|&minus;|−) *1
closing a monitor window discards its log (it asks first)|[Cc]los(e|es|ing)[^.]*discards (its|the) (capture )?log'
    cp "$source"/doc/guide/*.html "$work/"
    roff_text "$source/doc/man/vexlor.1" >"$work/vexlor.1.txt"
    roff_text "$source/doc/man/vexlor-cli.1" >"$work/vexlor-cli.1.txt"
    "$gui" --help >"$work/vexlor--help.txt"
    commands=$("$cli" --help | sed -nE 's/^  ([a-z]+)  .*/\1/p')
    { "$cli" --help; for c in $commands; do "$cli" "$c" --help; done; } >"$work/vexlor-cli--help.txt"
    while IFS='|' read -r what pattern; do
        if found=$(grep -nE -- "$pattern" "$work"/*.html "$work"/*.txt); then
            fail "a text still says that $what: ${found//$work\//}"
        fi
    done <<<"$gone"
    ;;

*)
    echo "unknown check $check" >&2
    exit 2
    ;;
esac

if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "passed: $check"
