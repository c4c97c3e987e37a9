#!/usr/bin/env bash
# The command line of the executable: help, unknown arguments, and scripts that are refused
# before the program starts.
set -uo pipefail
exe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

"$exe" --help >"$tmp/out" 2>"$tmp/err"
[ $? -eq 0 ] || fail "--help: status not 0"
grep -q -- "--script FILE" "$tmp/out" || fail "--help does not describe --script"
[ -s "$tmp/err" ] && fail "--help writes to standard error"

"$exe" --frobnicate >"$tmp/out" 2>"$tmp/err"
[ $? -eq 5 ] || fail "unknown argument: status not 5"
grep -q "Usage" "$tmp/err" || fail "unknown argument: no usage on standard error"

printf 'clock 10:00:00\nmove 10\n' >"$tmp/bad.txt"
"$exe" --script "$tmp/bad.txt" >"$tmp/out" 2>"$tmp/err"
[ $? -eq 3 ] || fail "malformed script: status not 3"
grep -q "^fuelsim: $tmp/bad.txt:2: " "$tmp/err" || fail "malformed script: message $(cat "$tmp/err")"

"$exe" --script "$tmp/missing.txt" >"$tmp/out" 2>"$tmp/err"
[ $? -eq 3 ] || fail "missing script: status not 3"
grep -q "cannot read" "$tmp/err" || fail "missing script: message $(cat "$tmp/err")"

# Only a regular file of bounded size is a script: a directory or a device is refused at once.
for what in "$tmp" /dev/zero; do
    timeout 20 "$exe" --script "$what" >"$tmp/out" 2>"$tmp/err"
    [ $? -eq 3 ] || fail "--script $what: status not 3"
    grep -q "^fuelsim: $what: cannot read the script: " "$tmp/err" ||
        fail "--script $what: message $(head -c 300 "$tmp/err")"
done

[ $failures -eq 0 ]
