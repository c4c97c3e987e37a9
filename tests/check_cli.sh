#!/usr/bin/env bash
# The command line of the executable: help and version, the one line an unusable command line
# gets, scripts that are refused before the program starts, and a window without a display.
# Usage: check_cli.sh FUELSIM SOURCE_DIR BUILD_DIR
set -uo pipefail
exe=$1
build=$3
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"

# run ARG...: runs the program; sets $status, leaves its output in $tmp/out and $tmp/err.
run() {
    "$exe" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    status=$?
}

# ---- help and version: standard output, status 0 -------------------------------------------
# Reading ends at the help: nothing after it counts, however wrong.
for opt in --help -h --he "--help --bogus" -hx --help=true; do
    # shellcheck disable=SC2086
    run $opt
    [ $status -eq 0 ] || fail "$opt: status $status, not 0"
    [ -s "$tmp/err" ] && fail "$opt writes to standard error: $(cat "$tmp/err")"
    for want in "Usage: fuelsim [--desktop] [--script FILE]" "fuelsim batch [OPTION...]" "--desktop" \
        "fuelsim summarize DIR... [OPTION...]" "fuelsim export [FILE]" "fuelsim COMMAND --help" \
        "--batch, --summarize and --export" "--version" "--script FILE" "waitpixel" \
        "FUELSIM_DATA" "FUELSIM_PASS_RATE" "fuelsim(6)" "5 usage error"; do
        grep -qF -- "$want" "$tmp/out" || fail "$opt does not show '$want'"
    done
done

# Each subcommand's own help, under its name and its older one.
# Each case: the arguments | the usage line | an option or argument it tells of.
while IFS='|' read -r args usage option; do
    # shellcheck disable=SC2086
    run $args
    [ $status -eq 0 ] || fail "'$args': status $status, not 0"
    [ -s "$tmp/err" ] && fail "'$args' writes to standard error: $(cat "$tmp/err")"
    grep -qxF -- "$usage" "$tmp/out" || fail "'$args' does not show '$usage'"
    grep -qF -- "$option" "$tmp/out" || fail "'$args' does not tell of '$option'"
done <<'CASES'
batch --help|Usage: fuelsim batch [OPTION...]|--shard I/N
--batch --help|Usage: fuelsim batch [OPTION...]|--print-script I
batch -h|Usage: fuelsim batch [OPTION...]|--capacity LIST
batch --help --bogus|Usage: fuelsim batch [OPTION...]|--time-limit SECONDS
summarize --help|Usage: fuelsim summarize DIR... [OPTION...]|--out DIR
--summarize -h|Usage: fuelsim summarize DIR... [OPTION...]|DIR...
export --help|Usage: fuelsim export [FILE]|the report file (default report.dat)
--export --help|Usage: fuelsim export [FILE]|[FILE]
CASES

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
--frobnicate|unknown option '--frobnicate'
-q --help|unknown option '-q'
--bogus --help|unknown option '--bogus'
--script a.txt batch|unexpected argument 'batch'
-- batch|unexpected argument 'batch'
-- --bogus|unexpected argument '--bogus'
-|unexpected argument '-'
CASES

# ---- subcommands that cannot be understood: one line on standard error, status 5 ------------
# Each case: the arguments | what standard error says: a value refused names the option, what it
# wants and the value given, in the program's words.
while IFS='|' read -r args message; do
    # shellcheck disable=SC2086
    run $args
    [ $status -eq 5 ] || fail "'$args': status $status, not 5"
    [ -s "$tmp/out" ] && fail "'$args' writes to standard output"
    [ "$(cat "$tmp/err")" = "$message" ] || fail "'$args': says '$(cat "$tmp/err")', not '$message'"
done <<'CASES'
batch --frobnicate|fuelsim: '--frobnicate' is not an option of batch (try 'fuelsim batch --help')
--batch --frobnicate|fuelsim: '--frobnicate' is not an option of batch (try 'fuelsim batch --help')
batch --he|fuelsim: '--he' is not an option of batch (try 'fuelsim batch --help')
batch export|fuelsim: unexpected argument 'export' (try 'fuelsim batch --help')
--batch --pumps 3|fuelsim: --pumps wants 1 or 2, not '3' (try 'fuelsim batch --help')
batch --pumps 1,3|fuelsim: --pumps wants 1 or 2, not '3' (try 'fuelsim batch --help')
batch --hours peak,lunch|fuelsim: --hours wants peak, moderate or offpeak, not 'lunch' (try 'fuelsim batch --help')
batch --runs|fuelsim: option '--runs' needs an argument (try 'fuelsim batch --help')
batch --runs 0|fuelsim: --runs wants a whole number from 1 to 1048576, not '0' (try 'fuelsim batch --help')
batch --runs ten|fuelsim: --runs wants a whole number from 1 to 1048576, not 'ten' (try 'fuelsim batch --help')
batch --seed -1|fuelsim: --seed wants a whole number from 0 to 4294967295, not '-1' (try 'fuelsim batch --help')
batch --seed 4294967296|fuelsim: --seed wants a whole number from 0 to 4294967295, not '4294967296' (try 'fuelsim batch --help')
batch --runs 12345678901234567890123456789012345678901234567890|fuelsim: --runs wants a whole number from 1 to 1048576, not '1234567890123456789012345678901234567890'... (try 'fuelsim batch --help')
batch --capacity 120|fuelsim: --capacity wants litres from 100 to 800 in steps of 50, not '120' (try 'fuelsim batch --help')
batch --capacity 100,850|fuelsim: --capacity wants litres from 100 to 800 in steps of 50, not '850' (try 'fuelsim batch --help')
--batch --clock 25:00:00|fuelsim: --clock wants HH:MM:SS, not '25:00:00' (try 'fuelsim batch --help')
batch --clock 10:00:00,9|fuelsim: --clock wants HH:MM:SS, not '9' (try 'fuelsim batch --help')
batch --passrate 60,0|fuelsim: --passrate wants a whole number from 1 to 10000, not '0' (try 'fuelsim batch --help')
batch --phase 1|fuelsim: --phase wants random or seconds from 0 to 0.999999, not '1' (try 'fuelsim batch --help')
batch --phase 0.1234567|fuelsim: --phase wants random or seconds from 0 to 0.999999, not '0.1234567' (try 'fuelsim batch --help')
batch --shard 4/3|fuelsim: --shard wants I/N with 1 <= I <= N, not '4/3' (try 'fuelsim batch --help')
batch --shard 2|fuelsim: --shard wants I/N with 1 <= I <= N, not '2' (try 'fuelsim batch --help')
batch --shard 1/99999999999|fuelsim: --shard wants I/N with 1 <= I <= N, not '1/99999999999' (try 'fuelsim batch --help')
batch --shard 4294967297/4294967297|fuelsim: --shard wants I/N with 1 <= I <= N, not '4294967297/4294967297' (try 'fuelsim batch --help')
batch --shard 0/3|fuelsim: --shard wants I/N with 1 <= I <= N, not '0/3' (try 'fuelsim batch --help')
summarize d --ci tt|fuelsim: --ci wants t or bootstrap, not 'tt' (try 'fuelsim summarize --help')
summarize d --resamples 0|fuelsim: --resamples wants a whole number from 1 to 1000000, not '0' (try 'fuelsim summarize --help')
summarize --out|fuelsim: option '--out' needs an argument (try 'fuelsim summarize --help')
export a b|fuelsim: unexpected argument 'b' (try 'fuelsim export --help')
CASES

# ---- what each error says: the option or word at fault, in the user's words, and the nearest
# name when one is near; a file that cannot be read is no usage error --------------------------
# Each case: the arguments | the status | what standard error says.
while IFS='|' read -r args want_status message; do
    # shellcheck disable=SC2086
    run $args
    [ "$status" -eq "$want_status" ] || fail "'$args': status $status, not $want_status"
    [ -s "$tmp/out" ] && fail "'$args' writes to standard output"
    [ "$(cat "$tmp/err")" = "$message" ] || fail "'$args': says '$(cat "$tmp/err")', not '$message'"
done <<'CASES'
batch --replications 5|5|fuelsim: '--replications' is not an option of batch (try 'fuelsim batch --help')
batch --run 3|5|fuelsim: '--run' is not an option of batch; did you mean '--runs'? (try 'fuelsim batch --help')
batch --partial|5|fuelsim: '--partial' is not an option of batch (try 'fuelsim batch --help')
batch stray --bogus|5|fuelsim: unexpected argument 'stray' (try 'fuelsim batch --help')
batch --bogus stray|5|fuelsim: '--bogus' is not an option of batch (try 'fuelsim batch --help')
batch --bogus --help|5|fuelsim: '--bogus' is not an option of batch (try 'fuelsim batch --help')
bacth|5|fuelsim: unknown command 'bacth'; did you mean 'batch'? (try 'fuelsim --help')
sumarize shard-1|5|fuelsim: unknown command 'sumarize'; did you mean 'summarize'? (try 'fuelsim --help')
--scirpt a.txt|5|fuelsim: unknown option '--scirpt'; did you mean '--script'? (try 'fuelsim --help')
--bach|5|fuelsim: unknown option '--bach'; did you mean '--batch'? (try 'fuelsim --help')
summarize|5|fuelsim: summarize needs at least one results directory (try 'fuelsim summarize --help')
--summarize --partial|5|fuelsim: summarize needs at least one results directory (try 'fuelsim summarize --help')
batch --runs 3 --runs 4|5|fuelsim: option '--runs' is given more than once (try 'fuelsim batch --help')
batch --out=|5|fuelsim: option '--out' needs an argument (try 'fuelsim batch --help')
summarize --help=yes|5|fuelsim: option '--help' takes no argument (try 'fuelsim summarize --help')
--desktop=1|5|fuelsim: option '--desktop' takes no argument (try 'fuelsim --help')
export /nonexistent/report.dat|3|fuelsim: cannot read /nonexistent/report.dat: No such file or directory
--export /|3|fuelsim: cannot read /: a directory
CASES

# ---- every help fits a terminal of 80 columns --------------------------------------------------
for args in --help "batch --help" "summarize --help" "export --help"; do
    # shellcheck disable=SC2086
    run $args
    wide=$(awk 'length($0) > 80' "$tmp/out")
    [ -z "$wide" ] || fail "'$args' has lines wider than 80 columns: $wide"
done

# ---- scripts refused before the program starts: status 3 -----------------------------------
printf 'clock 10:00:00\nmove 10\n' >"$tmp/bad.txt"
run --script "$tmp/bad.txt"
[ $status -eq 3 ] || fail "malformed script: status $status, not 3"
grep -q "^fuelsim: $tmp/bad.txt:2: " "$tmp/err" || fail "malformed script: message $(cat "$tmp/err")"

run --script="$tmp/missing.txt"
[ $status -eq 3 ] || fail "missing script: status $status, not 3"
grep -q "cannot read" "$tmp/err" || fail "missing script: message $(cat "$tmp/err")"

# ---- started from the desktop's menu: the files go where desktop users look --------------------
# A replication's session writes report.dat; --desktop puts it in the data folder, which it makes.
"$exe" batch --capacity 100 --print-script 0 >"$tmp/session.script" || fail "no session script"
mkdir -p "$tmp/start"
# Each case: the environment | where report.dat goes (under $tmp).
while IFS='|' read -r settings where; do
    rm -rf "${tmp:?}/home" "$tmp/xdg" "$tmp/start/report.dat"
    mkdir -p "$tmp/home"
    settings=${settings//TMP/$tmp}
    # shellcheck disable=SC2086
    (cd "$tmp/start" && env -u XDG_DATA_HOME $settings "$exe" --desktop --script ../session.script \
        >"$tmp/out" 2>"$tmp/err")
    status=$?
    [ $status -eq 0 ] || fail "--desktop ($settings): status $status: $(cat "$tmp/err")"
    [ -s "$tmp/$where/report.dat" ] || fail "--desktop ($settings): no report.dat in $where"
    if [ "$where" != start ]; then
        [ -e "$tmp/start/report.dat" ] && fail "--desktop ($settings): report.dat in the current directory"
        [ -s "$tmp/err" ] && fail "--desktop ($settings) says: $(cat "$tmp/err")"
    else
        grep -q "^fuelsim: cannot work in .*; using the current directory$" "$tmp/err" ||
            fail "--desktop ($settings): no word of the current directory: $(cat "$tmp/err")"
    fi
done <<'CASES'
HOME=TMP/home|home/.local/share/fuelsim
HOME=TMP/home XDG_DATA_HOME=TMP/xdg|xdg/fuelsim
HOME=TMP/home XDG_DATA_HOME=relative|home/.local/share/fuelsim
HOME=relative|start
CASES

# ---- a setting that cannot be used: one line that names it, and the default in its place ---
printf 'nomouse\n' >"$tmp/nomouse.txt"
for value in abc 0 1e99; do
    FUELSIM_PASS_RATE=$value run --script "$tmp/nomouse.txt"
    want="fuelsim: FUELSIM_PASS_RATE=\"$value\" is not a whole number from 1 to 10000; using 120 passes a second"
    [ "$(grep -cxF -- "$want" "$tmp/err")" -eq 1 ] ||
        fail "FUELSIM_PASS_RATE=$value: says '$(cat "$tmp/err")'"
done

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
