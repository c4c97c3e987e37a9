# shellcheck shell=bash
# What the shell checks share; sourced by tests/check_*.sh and dist/check_*.sh, never run.
#
#   $tmp          a fresh temporary directory, removed when the check ends (after the check's
#                 own on_exit, if it defines one)
#   fail WHAT...  says "FAIL: WHAT..." and counts it in $failures
#   finish WHAT   ends the check: the count of failures and status 1, or "all WHAT passed"
#   place NAME    prints "X Y", the point a hand clicks the button NAME at (options.start, ...),
#                 as the station's table of button places (src/kz_places.h) has it
#   $py           the Python to run checks in: the system's, whose PIL the checks use
#   until_true SECONDS COMMAND...
#                 true as soon as COMMAND is, false when SECONDS pass first

check_source=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")

tmp=$(mktemp -d)
trap 'declare -F on_exit >/dev/null && on_exit; rm -rf "$tmp"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

until_true() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "all $1 passed"
}

place() {
    # A row: inline constexpr button_place NAME {"NAME", x1, y1, x2, y2, x, y};
    local row
    row=$(sed -n "s/^inline constexpr button_place [a-z_]* *{\"${1//./\\.}\", *\([0-9, ]*\)};.*/\1/p" \
        "$check_source/src/kz_places.h")
    if [ -z "$row" ]; then
        echo "no button place '$1' in $check_source/src/kz_places.h" >&2
        return 1
    fi
    echo "$row" | tr -d ' ' | awk -F, '{ print $5, $6 }'
}

# shellcheck disable=SC2034 # for the checks that source this
py=python3
# shellcheck disable=SC2034
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
# The checks' Python finds the modules of tests/support (results_csv: the results files read
# back).
PYTHONPATH="$(dirname "$(realpath "${BASH_SOURCE[0]}")")${PYTHONPATH:+:$PYTHONPATH}"
export PYTHONPATH
