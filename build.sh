#!/usr/bin/env bash
# fuelsim's one entry for people and CI.
#   ./build.sh run [ARG...]  install what is missing, build only the program (build-run/) and
#                            start it, with ARG..., in the directory this was started from
#   ./build.sh test          install what is missing, build, run the whole test suite
#                            (a normal build, one under AddressSanitizer and UBSan, and the
#                            Debian package, checked and run)
#   ./build.sh package       install what is missing, build the Debian package
#                            (build-package/fuelsim_VERSION_ARCH.deb)
#   ./build.sh deps          only install what is missing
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
    desktop-file-utils
    appstream
    mandoc
)
# What building the Debian package needs besides (dpkg-shlibdeps, file for CPack), and lintian
# to check it.
PACKAGING_PACKAGES=(
    dpkg-dev
    file
    lintian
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

build() { # build DIR [cmake options...]
    local dir=$1; shift
    cmake -S . -B "$dir" -DFUELSIM_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$(jobs)"
}

# The player's build: only the program and its data, and no warnings as errors, so that neither
# a test framework nor a newer compiler's new warning stands between a person and the program
# (GoogleTest and Google Benchmark are not even looked for: the build must not need them).
build_program() { # build_program DIR [cmake options...]
    local dir=$1; shift
    cmake -S . -B "$dir" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DFUELSIM_WERROR=OFF \
        -DFUELSIM_TESTS=OFF -DFUELSIM_BENCH=OFF -DFUELSIM_ARTGEN=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON "$@" >/dev/null
    cmake --build "$dir" -j "$(jobs)"
}

# The Debian package, built with Debian's compiler and linker flags (all hardening), the program
# in /usr/games as Debian has its games.
build_package() {
    local -x DEB_BUILD_MAINT_OPTIONS=hardening=+all
    build_program build-package -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games \
        -DFUELSIM_BUILD_TREE_DATA=OFF \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
    rm -f build-package/fuelsim_*.deb
    (cd build-package && cpack -G DEB >/dev/null)
    ls build-package/fuelsim_*.deb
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

case "${1:-}" in
deps) install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}" ;;
run)
    shift
    install_missing "${PACKAGES[@]}"
    build_program build-run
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
    test_package
    test_run
    ;;
*)
    echo "usage: $0 run [ARG...]|test|package|deps" >&2
    exit 2
    ;;
esac
