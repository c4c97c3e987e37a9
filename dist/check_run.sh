#!/usr/bin/env bash
# `./build.sh run` as a player uses it: started from a directory of their own, it builds only
# the program and its data (no tests, benchmarks or art generator, no warnings as errors) and
# starts the program there, with the arguments given.
# Usage: check_run.sh BUILD_SH BUILD_DIR (the directory `run` builds in, relative to BUILD_SH)
set -uo pipefail
build_sh=$(realpath "$1")
dir=$(dirname "$build_sh")/$2
# shellcheck source=../tests/support/check_common.sh
source "$(dirname "$0")/../tests/support/check_common.sh"

# A session that leaves through the options dialog's "Exit", keeping a picture on the way;
# its paths are relative, so they are found only in the directory it was started from.
mkdir -p "$tmp/player/shots"
cat >"$tmp/player/leave.script" <<'SCRIPT'
waitpixel 400 12 1 5
shot shots/welcome.png
click welcome.next
wait 0.1
waitpixel 30 300 3 5
click options.exit
wait 0.1
SCRIPT
(cd "$tmp/player" && "$build_sh" run --script leave.script >"$tmp/out" 2>&1)
status=$?
[ $status -eq 0 ] || fail "./build.sh run --script leave.script: status $status: $(tail -5 "$tmp/out")"
[ -s "$tmp/player/shots/welcome.png" ] || fail "the program did not run in the directory it was started from"

cache=$dir/CMakeCache.txt
for setting in FUELSIM_TESTS:BOOL=OFF FUELSIM_BENCH:BOOL=OFF FUELSIM_ARTGEN:BOOL=OFF \
    FUELSIM_WERROR:BOOL=OFF; do
    grep -qx "$setting" "$cache" || fail "the player's build is not configured with $setting"
done
grep -q -- "-Werror" "$dir/compile_commands.json" && fail "the player's build compiles with -Werror"
grep -q '"file": "[^"]*/\(tests\|bench\|tools\)/' "$dir/compile_commands.json" &&
    fail "the player's build compiles tests, benchmarks or tools"
[ -x "$dir/fuelsim" ] || fail "no $dir/fuelsim"

[ $failures -eq 0 ]
