#!/usr/bin/env bash
# The command line of the executable: help and version, the one line an unusable command line
# gets, scripts that are refused before the program starts, and a window without a display.
# Usage: check_cli.sh FUELSIM SOURCE_DIR BUILD_DIR
set -uo pipefail
exe=$1
build=$3
source "$(dirname "$0")/support/check_common.sh"

# run ARG...: runs the program; sets $status, leaves its output in $tmp/out and $tmp/err.
run() {
    "$exe" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    status=$?
}

# ---- help and version: standard output, status 0 -------------------------------------------
for opt in --help -h --he; do
    run $opt
    [ $status -eq 0 ] || fail "$opt: status $status, not 0"
    [ -s "$tmp/err" ] && fail "$opt writes to standard error: $(cat "$tmp/err")"
    for want in "Usage: fuelsim [--script FILE]" "fuelsim --batch" "fuelsim --summarize DIR..." \
        "fuelsim --export [FILE]" "--version" "fuelsim(6)" "5 usage error"; do
        grep -qF -- "$want" "$tmp/out" || fail "$opt does not show '$want'"
    done
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
run --version
[ $status -eq 0 ] || fail "--version: status $status, not 0"
[ "$(cat "$tmp/out")" = "fuelsim $version" ] || fail "--version prints '$(cat "$tmp/out")'"
[ -s "$tmp/err" ] && fail "--version writes to standard error"

# ---- command lines that cannot be understood: one line on standard error, status 5 ----------
# Each case: the arguments (split at spaces) | the message after "fuelsim: ".
while IFS='|' read -r args message; do
    # shellcheck disable=SC2086
    run $args
    want="fuelsim: $message (try 'fuelsim --help')"
    [ $status -eq 5 ] || fail "'$args': status $status, not 5"
    [ -s "$tmp/out" ] && fail "'$args' writes to standard output"
    [ "$(cat "$tmp/err")" = "$want" ] || fail "'$args': says '$(cat "$tmp/err")', not '$want'"
done <<'CASES'
--bogus|unknown option '--bogus'
--bogus=1|unknown option '--bogus=1'
-x|unknown option '-x'
-xh|unknown option '-x'
stray|unexpected argument 'stray'
-- stray|unexpected argument 'stray'
--script|option '--script' needs an argument
--scr|option '--script' needs an argument
--script a.txt b.txt|unexpected argument 'b.txt'
--help=yes|option '--help' takes no argument
--version=2|option '--version' takes no argument
CASES

# ---- scripts refused before the program starts: status 3 -----------------------------------
printf 'clock 10:00:00\nmove 10\n' >"$tmp/bad.txt"
run --script "$tmp/bad.txt"
[ $status -eq 3 ] || fail "malformed script: status $status, not 3"
grep -q "^fuelsim: $tmp/bad.txt:2: " "$tmp/err" || fail "malformed script: message $(cat "$tmp/err")"

run --script="$tmp/missing.txt"
[ $status -eq 3 ] || fail "missing script: status $status, not 3"
grep -q "cannot read" "$tmp/err" || fail "missing script: message $(cat "$tmp/err")"

# ---- the window with no display to open it on: status 4 ------------------------------------
# (No session bus either: libdbus keeps what SDL's connection to it allocated, which
# LeakSanitizer would count against the program.)
SDL_VIDEODRIVER=x11 DISPLAY=:64999 DBUS_SESSION_BUS_ADDRESS=disabled: \
    "$exe" >"$tmp/out" 2>"$tmp/err" </dev/null
status=$?
[ $status -eq 4 ] || fail "no display: status $status, not 4"
grep -q "^fuelsim: " "$tmp/err" || fail "no display: message $(cat "$tmp/err")"

# Only a regular file of bounded size is a script: a directory or a device is refused at once.
for what in "$tmp" /dev/zero; do
    timeout 20 "$exe" --script "$what" >"$tmp/out" 2>"$tmp/err"
    [ $? -eq 3 ] || fail "--script $what: status not 3"
    grep -q "^fuelsim: $what: cannot read the script: " "$tmp/err" ||
        fail "--script $what: message $(head -c 300 "$tmp/err")"
done

[ $failures -eq 0 ]
