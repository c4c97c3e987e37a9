#!/usr/bin/env bash
# fuelsim's one entry for people and CI.
#   ./build.sh run     install what is missing, build, start build/fuelsim
#   ./build.sh test    install what is missing, build, run the whole test suite
#                      (a normal build and one under AddressSanitizer and UBSan)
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
    libx11-dev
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
    xvfb
    xdotool
    openbox
    faketime
    x11-apps
    x11-utils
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
    ;;
*)
    echo "usage: $0 run|test|deps" >&2
    exit 2
    ;;
esac
