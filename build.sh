#!/usr/bin/env bash
# fuelsim's one entry for people and CI.
#   ./build.sh run [ARG...]  install what is missing, build only the program (build-run/) and
#                            start it, with ARG..., in the directory this was started from
#   ./build.sh test          install what is missing, build, run the whole test suite
#                            (a normal build, one under AddressSanitizer and UBSan, the fuzzers,
#                            the Debian package, checked and run, and the page in Chromium)
#   ./build.sh package       install what is missing, build the Debian package
#                            (build-package/fuelsim_VERSION_ARCH.deb)
#   ./build.sh fuzz          install what is missing, build the fuzzers (clang) and run each
#                            for FUZZ_SECONDS (default 600) in parallel
#   ./build.sh web           install what is missing, build the page into build-web/site and
#                            say how to serve it
#   ./build.sh deps          only install what is missing (with FUELSIM_ANCHORS=ON in the
#                            environment, also what bench/anchors compares with)
# Each build is a flavour of CMakePresets.json (`cmake --list-presets` names them).
# FUELSIM_JOBS=N sets how many compiler jobs and tests run at once (default: one a core).
set -euo pipefail
start_dir=$PWD
cd "$(dirname "$0")"

# Debian packages the program needs to build and run, one a line.
PACKAGES=(
    cmake
    g++
    make
    pkg-config
    libsdl2-dev
    libpng-dev
    libx11-dev
    zlib1g-dev
    console-data
    hershey-fonts-data
    libcli11-dev
    libboost-math-dev
)
# What only the test suite needs besides.
TEST_PACKAGES=(
    libgtest-dev
    googletest
    libbenchmark-dev
    python3-pil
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
# library with: general 2D libraries (SDL2 comes with the program's own packages).
ANCHOR_PACKAGES=(
    libpixman-1-dev
    libcairo2-dev
)
# What the web build needs besides the data packages above.
WEB_PACKAGES=(
    cmake
    make
    emscripten
    brotli
    console-data
    hershey-fonts-data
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
    cmake --preset "$preset" --no-warn-unused-cli "$@" >/dev/null
    cmake --build --preset "$preset" -j "$(jobs)"
}

# The Debian package, built with Debian's compiler and linker flags (all hardening), the program
# in /usr/games as Debian has its games.
build_package() {
    local -x DEB_BUILD_MAINT_OPTIONS=hardening=+all
    build package \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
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

# ---- the parts of the test suite, in the order `test` runs them ----------------------------

test_release() {
    build release
    ctest --preset release -j "$(jobs)"
}

test_sanitized() {
    build asan
    ctest --preset asan -j "$(jobs)"
}

# The libFuzzer harnesses, each for FUZZ_SECONDS (default 30); see fuzz/run_fuzzers.sh.
test_fuzz() {
    build fuzz
    bash fuzz/run_fuzzers.sh build-fuzz "${FUZZ_SECONDS:-30}"
}

# The package: lintian finds no errors in it, and unpacked it holds what it should and runs
# with its data found through the installed layout.
test_package() {
    build_package
    bash dist/check_package.sh build-package/fuelsim_*.deb build-package/fuelsim
}

# `./build.sh run` builds only the program and starts it where it was asked for.
test_run() {
    bash dist/check_run.sh "$PWD/build.sh" build-run
}

# The page in headless Chromium, driven by real input events (web/CMakeLists.txt lists the
# tests); the pictures it takes of the page go to build-web/shots. The run's figures are checked
# against the release build's batch files.
test_web() {
    build_web
    ctest --preset web -j "$(jobs)"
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
    test_release
    test_sanitized
    test_fuzz
    test_package
    test_run
    test_web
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
