#!/usr/bin/env bash
# fuelsim's one entry for people and CI.
#   ./build.sh run     install what is missing, build, start build/fuelsim
#   ./build.sh test    install what is missing, build, run the whole test suite
#                      (a normal build and one under AddressSanitizer and UBSan)
#   ./build.sh deps    only install what is missing
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the build, the tests and the program need.
PACKAGES=(cmake g++ make pkg-config libsdl2-dev libpng-dev zlib1g-dev libgtest-dev googletest
          libbenchmark-dev console-data hershey-fonts-data python3-pil libfreetype-dev
          fonts-dejavu-core)

deps() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

build() { # build DIR [cmake options...]
    local dir=$1; shift
    cmake -S . -B "$dir" -DFUELSIM_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$(jobs)"
}

case "${1:-}" in
deps) deps ;;
run)
    deps
    build build -DCMAKE_BUILD_TYPE=Release
    exec build/fuelsim
    ;;
test)
    deps
    build build -DCMAKE_BUILD_TYPE=Release
    ctest --test-dir build --output-on-failure -j "$(jobs)"
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DFUELSIM_SANITIZE=ON -DFUELSIM_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$(jobs)"
    ;;
*)
    echo "usage: $0 run|test|deps" >&2
    exit 2
    ;;
esac
