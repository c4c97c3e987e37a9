#!/usr/bin/env bash
# The arrows between the folders, read off the #include lines of the sources:
#   src/                 the station: only its own headers and the machine's
#   platform/machine/    the PC: only its own headers, and no host library (SDL, Emscripten, X11)
#   platform/<back end>  window, browser, headless: its own headers and the machine's
#   experiments/         its own, the station's, the machine's and the headless machine's
#   app/                 anything; nothing outside app/ and the tests includes it
# The check is tried on itself first: a copy of the tree with one forbidden include planted
# must fail, for each kind of arrow it guards.
# Usage: check_layering.sh FUELSIM SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$(realpath "$2")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"

# layer ROOT FILE: the layer a source file (relative to ROOT) belongs to, or nothing when the
# arrows do not concern it (tests, benchmarks, fuzzers, tools).
layer() {
    case $2 in
    src/*) echo src ;;
    platform/machine/*) echo machine ;;
    platform/window/* | platform/browser/* | platform/headless/*) echo "${2#platform/}" | cut -d/ -f1 ;;
    experiments/*) echo experiments ;;
    app/*) echo app ;;
    esac
}

# target ROOT FILE INCLUDE: the layer a quoted include of FILE names: a path from the top of the
# tree, else a header beside FILE, else one of the station's (src/ is on every include path).
target() {
    local root=$1 file=$2 inc=$3
    case $inc in
    platform/machine/* | platform/window/* | platform/browser/* | platform/headless/* | experiments/* | app/* | src/*)
        layer "$root" "$inc"
        return
        ;;
    esac
    if [ -f "$root/$(dirname "$file")/$inc" ]; then
        layer "$root" "$file"
    elif [ -f "$root/src/$inc" ]; then
        echo src
    else
        echo "unknown"
    fi
}

# allowed FROM TO: whether layer FROM may include layer TO.
allowed() {
    local from=$1 to=$2
    [ "$from" = "$to" ] && return 0
    case $from:$to in
    src:machine) return 0 ;;
    window:machine | browser:machine | headless:machine) return 0 ;;
    experiments:src | experiments:machine | experiments:headless) return 0 ;;
    app:*) return 0 ;;
    esac
    return 1
}

# file_violations ROOT FILE: one line for each include of FILE that goes against the arrows.
file_violations() {
    local root=$1 file=$2 from line inc to
    from=$(layer "$root" "$file")
    [ -n "$from" ] || return 0
    while IFS= read -r line; do
        inc=${line#*\"}
        inc=${inc%%\"*}
        to=$(target "$root" "$file" "$inc")
        allowed "$from" "$to" || echo "$file: $from includes $to: \"$inc\""
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$file")
    # A host library is the back ends' business alone.
    case $from in
    src | machine)
        grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(SDL|emscripten|X11/)' "$root/$file" |
            sed "s|^|$file: $from includes a host library: |"
        ;;
    esac
}

# violations ROOT: the same for every source of the layers.
violations() {
    local file
    while IFS= read -r file; do
        file_violations "$1" "$file"
    done < <(cd "$1" && find src platform experiments app \( -name '*.cpp' -o -name '*.h' \) | sort)
}

# ---- the check on itself: every kind of forbidden arrow is caught ---------------------------
for dir in src platform experiments app; do cp -r "$src/$dir" "$tmp/"; done
# Each case: the file the include is planted in | the include.
while IFS='|' read -r file include; do
    cp "$tmp/$file" "$tmp/saved"
    printf '#include %s\n' "$include" >>"$tmp/$file"
    [ -n "$(file_violations "$tmp" "$file")" ] || fail "$include in $file is not caught"
    mv "$tmp/saved" "$tmp/$file"
done <<'CASES'
src/kz_gui.cpp|"platform/window/window_backend.h"
src/kz_gui.cpp|"platform/headless/headless_machine.h"
src/kz_gui.cpp|"experiments/experiments.h"
src/kz_gui.cpp|"app/command_line.h"
src/kz_gui.cpp|<SDL.h>
platform/machine/pc.cpp|"kz_class.h"
platform/machine/pc.cpp|"platform/window/window_backend.h"
platform/machine/pc.cpp|"platform/headless/headless_machine.h"
platform/machine/pc.cpp|"app/command_line.h"
platform/machine/pc.cpp|"experiments/experiments.h"
platform/machine/pc.cpp|<emscripten.h>
platform/window/window_backend.cpp|"platform/browser/browser_backend.h"
platform/window/window_backend.cpp|"platform/headless/headless_machine.h"
platform/window/window_backend.cpp|"app/command_line.h"
platform/window/window_backend.cpp|"kz_main.h"
platform/browser/browser_backend.cpp|"platform/window/window_backend.h"
platform/headless/headless_machine.cpp|"platform/window/window_backend.h"
platform/headless/headless_machine.cpp|"app/command_line.h"
experiments/batch.cpp|"app/command_line.h"
experiments/batch.cpp|"platform/window/window_backend.h"
CASES

# ---- the tree itself ---------------------------------------------------------------------------
found=$(violations "$src")
[ -z "$found" ] || fail "includes against the arrows between the folders:
$found"

[ $failures -eq 0 ]
