#!/usr/bin/env bash
# fuelsim's one entry for people and CI.
#   ./build.sh run     install what is missing, build, start build/fuelsim
#   ./build.sh test    install what is missing, build, run the whole test suite
#                      (a normal build and one under AddressSanitizer and UBSan)
#   ./build.sh web     install what is missing, build the page into build-web/site and say how
#                      to serve it
#   ./build.sh deps    only install what is missing
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the build, the tests and the program need, one a line.
PACKAGES=(
    cmake
    g++
    make
    pkg-config
    libsdl2-dev
    libpng-dev
    zlib1g-dev
    console-data
    hershey-fonts-data
)
# What only the test suite needs besides.
TEST_PACKAGES=(
    libgtest-dev
    googletest
    libbenchmark-dev
    python3-pil
    libfreetype-dev
    fonts-dejavu-core
    emscripten
    chromium
    python3-websocket
)
# What the web build needs besides the data packages above.
WEB_PACKAGES=(
    cmake
    make
    emscripten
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

jobs() { nproc 2>/dev/null || echo 2; }

build() { # build DIR [cmake options...]
    local dir=$1; shift
    cmake -S . -B "$dir" -DFUELSIM_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$(jobs)"
}

# The page: the program compiled to WebAssembly with Debian's Emscripten, in build-web/site.
build_web() {
    # Emscripten's tools look for Debian's acorn among Node's modules; a node that is not
    # Debian's own does not look there by itself.
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
    emcmake cmake -S web -B build-web -DCMAKE_BUILD_TYPE=Release -DFUELSIM_WERROR=ON >/dev/null
    cmake --build build-web -j "$(jobs)"
}

# ---- the parts of the test suite, in the order `test` runs them ----------------------------

test_release() {
    build build -DCMAKE_BUILD_TYPE=Release
    ctest --test-dir build --output-on-failure -j "$(jobs)"
}

test_sanitized() {
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DFUELSIM_SANITIZE=ON -DFUELSIM_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$(jobs)"
}

# The page in headless Chromium, driven by real input events; the pictures it takes of the page
# go to build-web/shots.
test_web() {
    build_web
    FUELSIM_WEB_SHOTS=build-web/shots /usr/bin/python3 tests/browser/test_page.py build-web/site
}

case "${1:-}" in
deps) install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" ;;
run)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build build -DCMAKE_BUILD_TYPE=Release
    exec build/fuelsim
    ;;
test)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    test_release
    test_sanitized
    test_web
    ;;
web)
    install_missing "${WEB_PACKAGES[@]}"
    build_web
    echo
    echo "Built build-web/site. Serve it on this machine with"
    echo "    python3 -m http.server -b 127.0.0.1 -d build-web/site 8000"
    echo "and open http://127.0.0.1:8000/"
    ;;
*)
    echo "usage: $0 run|test|web|deps" >&2
    exit 2
    ;;
esac
