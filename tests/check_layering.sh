#!/usr/bin/env bash
# The arrows between the folders, read off the #include lines of the sources:
#   src/                 the station: only its own headers and the machine's
#   platform/machine/    the PC: only its own headers, and no host library (SDL, Emscripten, X11)
#   platform/<back end>  window, browser, headless: its own headers and the machine's
#   experiments/         its own, the station's, the machine's and the headless machine's
#   app/                 anything; nothing outside app/ and the tests includes it
# The check is tried on itself first: a copy of the tree with one forbidden include planted
# must fail, for each kind of arrow it guards.
# src/ and experiments/ never call getenv, fopen, open or exit themselves (the settings come
# from app/, the files through platform/machine/host_file.h, the end through pc::exit): the
# build marks them unavailable there (platform/machine/forbidden_calls.h), which is tried on
# planted calls compiled as the build compiles those folders, and the sources are read for
# such calls, a reading tried on planted calls too.
# Usage: check_layering.sh FUELSIM SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$(realpath "$2")
build=$(realpath "$3")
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

# forbidden LAYER: the calls the layer never makes itself.
forbidden() {
    case $1 in
    src | experiments) echo getenv fopen open exit ;;
    esac
}

# call_pattern NAME: an extended regular expression for a call of the C library's NAME, std:: or
# global; not a member's (file.open(...)) nor another namespace's (pc::exit(...)).
call_pattern() {
    echo "(^|[^[:alnum:]_.>:]|(^|[^[:alnum:]_])::|std::)$1(64)?[[:space:]]*\("
}

# call_violations ROOT FILE: one line for each forbidden call in FILE, comments left out.
call_violations() {
    local root=$1 file=$2 from name
    from=$(layer "$root" "$file")
    for name in $(forbidden "$from"); do
        sed 's|//.*||' "$root/$file" | grep -nE "$(call_pattern "$name")" |
            sed "s|^|$file: $from calls $name: |"
    done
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

# Each case: the file the call is planted in | the call. A member's open and the machine's
# exit are no forbidden calls.
while IFS='|' read -r file call; do
    cp "$tmp/$file" "$tmp/saved"
    printf '%s\n' "$call" >>"$tmp/$file"
    found=$(call_violations "$tmp" "$file")
    case $call in
    *report.open* | *pc::exit* | *"// "*) [ -z "$found" ] || fail "$call in $file is taken for a forbidden call: $found" ;;
    *) [ -n "$found" ] || fail "$call in $file is not caught" ;;
    esac
    mv "$tmp/saved" "$tmp/$file"
done <<'CASES'
src/kz_gui.cpp|const char* home = std::getenv("HOME");
src/kz_gui.cpp|auto* f = fopen("report.dat", "rb");
src/kz_gui.cpp|int fd = ::open("report.dat", O_RDONLY);
src/kz_gui.cpp|if (broken) std::exit(1);
src/kz_gui.cpp|    exit (3);
src/kz_gui.cpp|int fd = open64("x", 0);
experiments/batch.cpp|std::FILE* f = std::fopen(name.c_str(), "w");
experiments/batch.cpp|const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
experiments/batch.cpp|exit(5);
experiments/batch.cpp|if (const char* t = getenv("TMPDIR")) dir = t;
experiments/batch.cpp|report.open("x");
experiments/batch.cpp|pc::exit(2);
experiments/batch.cpp|// a word on exit(1) and getenv("X") in a comment
CASES

# The build's mark, tried on a planted call in each folder: compiled as the build compiles one
# of the folder's sources, the call is refused with the mark's words, and the same file
# without the call compiles.
cat >"$tmp/planted.py" <<'PY'
import json, os, shlex, subprocess, sys
build, layer_file, planted = sys.argv[1:4]
entries = json.load(open(os.path.join(build, 'compile_commands.json')))
entry = next((e for e in entries if e['file'].endswith('/' + layer_file)), None)
if entry is None:
    sys.exit('no compile command for ' + layer_file + ' in ' + build)
args = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
out, i = [], 0
while i < len(args):
    a = args[i]
    if a == '-o' or a == '-c':
        i += 2
        continue
    if a.startswith('-o') or a == entry['file'] or a.startswith('-M'):
        i += 1 + (a in ('-MF', '-MT', '-MQ'))
        continue
    out.append(a)
    i += 1
run = subprocess.run(out + ['-fsyntax-only', planted], cwd=entry['directory'],
                     capture_output=True, text=True)
sys.stdout.write(run.stderr)
sys.exit(1 if run.returncode != 0 else 0)
PY
if [ ! -f "$build/compile_commands.json" ]; then
    fail "no compile_commands.json in $build: the build's mark cannot be tried"
else
    for layer_file in src/kz_gui.cpp experiments/batch.cpp; do
        from=$(layer "$src" "$layer_file")
        for call in none $(forbidden "$from"); do
            case $call in
            none) body='return 0;' ;;
            getenv) body='return std::getenv("HOME") != nullptr;' ;;
            fopen) body='return std::fopen("report.dat", "rb") != nullptr;' ;;
            open) body='return ::open("report.dat", O_RDONLY);' ;;
            exit) body='std::exit(1);' ;;
            esac
            printf '#include <cstdio>\n#include <cstdlib>\n#include <fcntl.h>\nint planted() { %s }\n' \
                "$body" >"$tmp/planted.cpp"
            said=$("$py" "$tmp/planted.py" "$build" "$layer_file" "$tmp/planted.cpp")
            compiled=$?
            if [ "$call" = none ]; then
                [ "$compiled" = 0 ] || fail "$from: a file without a forbidden call does not compile: $said"
            elif [ "$compiled" = 0 ]; then
                fail "$from: a call of $call compiles"
            elif ! grep -q "unavailable" <<<"$said"; then
                fail "$from: a call of $call is refused, but not by the mark: $said"
            fi
        done
    done
fi

# ---- the tree itself ---------------------------------------------------------------------------
found=$(violations "$src")
[ -z "$found" ] || fail "includes against the arrows between the folders:
$found"
found=$(cd "$src" && find src experiments \( -name '*.cpp' -o -name '*.h' \) | sort |
    while IFS= read -r file; do call_violations "$src" "$file"; done)
[ -z "$found" ] || fail "calls the station and the experiments never make themselves:
$found"

[ $failures -eq 0 ]
