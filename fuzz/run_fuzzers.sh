#!/usr/bin/env bash
# Runs every libFuzzer harness of fuzz/ at once, each for SECONDS, from the committed corpus
# fuzz/corpus/NAME and from its own growing one in BUILD_DIR/corpus/NAME. A crash, hang, leak or
# sanitizer report fails the run and leaves its input in BUILD_DIR/findings/NAME-*, the run's
# output in BUILD_DIR/fuzz_NAME.log; `BUILD_DIR/fuzz/fuzz_NAME FILE` replays a finding.
# Usage: run_fuzzers.sh BUILD_DIR SECONDS   (BUILD_DIR as the `fuzz` preset builds it)
set -uo pipefail
dir=$(realpath "$1")
seconds=$2
here=$(dirname "$(realpath "$0")")
FUZZERS=(bitmap font json reports results script)

options() { # options NAME: what the harness's inputs need
    case $1 in
    bitmap) echo "-max_len=310000 -close_fd_mask=2" ;; # a whole picture; the loader's messages
    font) echo "-max_len=20000 -close_fd_mask=2" ;;    # past the largest font; its messages
    results) echo "-max_len=8192 -dict=$here/results.dict" ;; # a few runs and their vehicles
    json) echo "-max_len=16384 -dict=$here/json.dict" ;;      # two merges' records
    *) echo "-max_len=8192 -len_control=0" ;; # past the scripts' line limit at once
    esac
}

failed=0 pids=()
mkdir -p "$dir/findings"
for name in "${FUZZERS[@]}"; do
    mkdir -p "$dir/corpus/$name"
done
# The real fonts, as the build gathered them, seed the font reader too.
cp "$dir"/data/*.jhf "$dir/corpus/font/" 2>/dev/null
for name in "${FUZZERS[@]}"; do
    # shellcheck disable=SC2046 # the options are words
    "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$dir/findings/$name-" $(options "$name") \
        "$dir/corpus/$name" "$here/corpus/$name" >"$dir/fuzz_$name.log" 2>&1 &
    pids+=($!)
done
for i in "${!FUZZERS[@]}"; do
    name=${FUZZERS[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz_$name: $(grep -E '^Done [0-9]+ runs' "$dir/fuzz_$name.log" | tail -1);" \
            "$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$dir/fuzz_$name.log" | tail -1)"
    else
        echo "fuzz_$name FAILED; its output ends:" >&2
        tail -n 60 "$dir/fuzz_$name.log" >&2
        failed=1
    fi
done
exit $failed
