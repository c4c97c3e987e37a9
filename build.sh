#!/usr/bin/env bash
# fuelsim's one entry for people and CI.
#   ./build.sh run [ARG...]  install what is missing, build only the program (build-run/) and
#                            start it, with ARG..., in the directory this was started from
#   ./build.sh test          install what is missing, build, run the whole test suite
#                            (a normal build, one under AddressSanitizer and UBSan, the fuzzers,
#                            the Debian package, checked and run, and the page in Chromium):
#                            the builds one after another (the player's small one beside
#                            them), each part's tests as soon as its build is done, beside the
#                            builds that follow (their output in build-logs/)
#   ./build.sh package       install what is missing, build the Debian package
#                            (build-package/fuelsim_VERSION_ARCH.deb)
#   ./build.sh fuzz          install what is missing, build the fuzzers (clang) and run each
#                            for FUZZ_SECONDS (default 600) in parallel
#   ./build.sh web           install what is missing, build the page into build-web/site and
#                            say how to serve it
#   ./build.sh deps          only install what is missing (with FUELSIM_ANCHORS=ON in the
#                            environment, also what bench/anchors compares with)
# Each build is a flavour of CMakePresets.json (`cmake --list-presets` names them).
# FUELSIM_JOBS=N sets how many compiler jobs a build, and tests a part, run at once (default:
# one a core).
set -euo pipefail
start_dir=$PWD
cd "$(dirname "$0")"

# Debian packages the program needs to build and run, one a line.
PACKAGES=(
    cmake
    g++
    make
    ninja-build
    pkg-config
    libsdl2-dev
    libpng-dev
    libx11-dev
    zlib1g-dev
    console-data
    hershey-fonts-data
    libcli11-dev
    libboost-math-dev
    libcairo2-dev
    nlohmann-json3-dev
)
# What only the test suite needs besides.
TEST_PACKAGES=(
    libgtest-dev
    googletest
    libbenchmark-dev
    python3-pil
    python3-pandas
    python3-matplotlib
    libfreetype-dev
    fonts-dejavu-core
    clang
    libclang-rt-14-dev
    desktop-file-utils
    appstream
    mandoc
    emscripten
    brotli
    chromium
    python3-websocket
    xvfb
    xdotool
    openbox
    faketime
    x11-apps
    x11-utils
    munge
    slurmctld
    slurmd
    slurm-client
    clang-format
    shellcheck
)
# What building the Debian package needs besides (dpkg-shlibdeps, file for CPack), and lintian
# to check it.
PACKAGING_PACKAGES=(
    dpkg-dev
    file
    lintian
)
# What bench/anchors (the CMake option FUELSIM_ANCHORS, off by default) compares the drawing
# library with: general 2D libraries (SDL2 and cairo come with the program's own packages).
ANCHOR_PACKAGES=(
    libpixman-1-dev
)
# What the web build needs besides the data packages above.
WEB_PACKAGES=(
    cmake
    make
    ninja-build
    emscripten
    brotli
    console-data
    hershey-fonts-data
    nlohmann-json3-dev
)

install_missing() { # install_missing PACKAGE...
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
}

jobs() { echo "${FUELSIM_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# build PRESET [cmake options...]: configures and builds one of the flavours of
# CMakePresets.json (release, asan, fuzz, player, package, web) in its build directory.
build() {
    local preset=$1; shift
    configured_by_ninja "$preset"
    cmake --preset "$preset" --no-warn-unused-cli "$@" >/dev/null || return
    cmake --build --preset "$preset" -j "$(jobs)"
}

# The presets build with Ninja. A build directory that another generator (Make, before) made
# is configured afresh, as CMake does not change a directory's generator.
configured_by_ninja() { # configured_by_ninja PRESET
    local dir=build
    [ "$1" = release ] || dir=build-$1
    [ "$1" = player ] && dir=build-run
    [ -f "$dir/CMakeCache.txt" ] || return 0
    grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt" ||
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
}

# The Debian package, built with Debian's compiler and linker flags (all hardening), the program
# in /usr/games as Debian has its games.
build_package() {
    local -x DEB_BUILD_MAINT_OPTIONS=hardening=+all
    build package \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" || return
    rm -f build-package/fuelsim_*.deb
    (cd build-package && cpack -G DEB >/dev/null)
    ls build-package/fuelsim_*.deb
}

# The page: the program compiled to WebAssembly with Debian's Emscripten, in build-web/site.
build_web() {
    # Emscripten's tools look for Debian's acorn among Node's modules; a node that is not
    # Debian's own does not look there by itself.
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
    build web
}

# ---- the test suite: its builds one after another, each part's tests beside them ------------
#
# Each build is followed by its tests, run in the background while the next build goes on:
# much of the tests' time is spent waiting on windows and browsers, and the builds fill the
# processor meanwhile. A part's
# output goes to build-logs/PART.log; as each part ends, a line says how it ended and how
# long it took, and the end of the log of a part that failed is shown.

logs=build-logs
part_pids=() part_names=() failed_parts=()

# part NAME COMMAND...: runs COMMAND in the background as the part NAME.
part() {
    local name=$1
    shift
    run_part "$name" "$@" &
    part_pids+=($!)
    part_names+=("$name")
}
run_part() {
    local name=$1 start=$SECONDS status=0
    shift
    "$@" >"$logs/$name.log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
        echo "== passed: $name ($((SECONDS - start)) s)"
        return
    fi
    echo "== FAILED: $name (status $status, $((SECONDS - start)) s); the end of $logs/$name.log:"
    tail -n 100 "$logs/$name.log"
    return "$status"
}

# built PRESET [NAME]: builds PRESET, its output in the log of NAME (PRESET); false when the
# build fails, which is then a part failed.
built() {
    local name=${2:-$1} start=$SECONDS
    echo "== building: $name"
    if "build_$1" >"$logs/$name-build.log" 2>&1; then
        echo "== built: $name ($((SECONDS - start)) s)"
        return
    fi
    failed_parts+=("$name build")
    echo "== FAILED: the $name build; the end of $logs/$name-build.log:"
    tail -n 100 "$logs/$name-build.log"
    return 1
}
build_release() { build release; }
build_asan() { build asan; }
build_fuzz() { build fuzz; }

# The libFuzzer harnesses, each for FUZZ_SECONDS (default 30); see fuzz/run_fuzzers.sh.
run_fuzzers() { bash fuzz/run_fuzzers.sh build-fuzz "${FUZZ_SECONDS:-30}"; }

# The package: lintian finds no errors in it, and unpacked it holds what it should and runs
# with its data found through the installed layout.
check_package() { bash dist/check_package.sh build-package/fuelsim_*.deb build-package/fuelsim; }

# `./build.sh run` builds only the program and starts it where it was asked for.
check_run() { bash dist/check_run.sh "$PWD/build.sh" build-run; }

# The page in headless Chromium, driven by real input events (web/CMakeLists.txt lists the
# tests); the pictures it takes of the page go to build-web/shots. The run's figures are checked
# against the release build's batch files: the page's tests start once that build is done.
test_suite() {
    rm -rf "$logs"
    mkdir -p "$logs"
    local start=$SECONDS
    # `./build.sh run` builds the player's small build of its own, beside the others.
    part run check_run
    if built release; then
        part release ctest --preset release -j "$(jobs)"
        built web && part web ctest --preset web -j "$(jobs)"
    fi
    built asan && part asan ctest --preset asan -j "$(jobs)"
    built fuzz && part fuzz run_fuzzers
    built package && part package check_package
    for i in "${!part_pids[@]}"; do
        wait "${part_pids[$i]}" || failed_parts+=("${part_names[$i]}")
    done
    if [ ${#failed_parts[@]} -gt 0 ]; then
        echo "== failed after $((SECONDS - start)) s: ${failed_parts[*]}"
        return 1
    fi
    echo "== the whole suite passed in $((SECONDS - start)) s"
}

case "${1:-}" in
deps)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"
    if [ "${FUELSIM_ANCHORS:-OFF}" = ON ]; then install_missing "${ANCHOR_PACKAGES[@]}"; fi
    ;;
run)
    shift
    install_missing "${PACKAGES[@]}"
    build player
    root=$PWD
    cd "$start_dir"
    exec "$root/build-run/fuelsim" "$@"
    ;;
package)
    install_missing "${PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"
    build_package
    ;;
test)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"
    test_suite
    ;;
fuzz)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build fuzz
    bash fuzz/run_fuzzers.sh build-fuzz "${FUZZ_SECONDS:-600}"
    ;;
web)
    install_missing "${WEB_PACKAGES[@]}"
    build_web
    echo
    echo "Built build-web/site. Serve it on this machine with"
    echo "    python3 tools/serve_site.py"
    echo "and open http://127.0.0.1:8000/"
    ;;
*)
    echo "usage: $0 run [ARG...]|test|package|fuzz|web|deps" >&2
    exit 2
    ;;
esac
