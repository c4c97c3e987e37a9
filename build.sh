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
    chromium
    python3-websocket
    xvfb
    xdotool
    openbox
    faketime
    x11-apps
    x11-utils
)
# What building the Debian package needs besides (dpkg-shlibdeps, file for CPack), and lintian
# to check it.
PACKAGING_PACKAGES=(
    dpkg-dev
    file
    lintian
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

# ---- fuzzers ---------------------------------------------------------------------------------
# The libFuzzer harnesses of fuzz/, built with clang in build-fuzz/ (only they are built
# there). Each runs from the committed corpus fuzz/corpus/NAME and from its own growing one in
# build-fuzz/corpus/NAME; a crash, hang, leak or sanitizer report fails the step and leaves its
# input in build-fuzz/findings/NAME-*, the run's output in build-fuzz/fuzz_NAME.log.
FUZZERS=(bitmap reports script)

fuzz_options() { # fuzz_options NAME: what the harness's inputs need
    case $1 in
    bitmap) echo "-max_len=310000 -close_fd_mask=2" ;; # a whole picture; the loader's messages
    *) echo "-max_len=8192 -len_control=0" ;; # past the scripts' line limit at once
    esac
}

build_fuzzers() {
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DFUELSIM_WERROR=ON -DFUELSIM_FUZZ=ON -DFUELSIM_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$(jobs)" --target fuzzers
}

run_fuzzers() { # run_fuzzers SECONDS: every harness at once, each for SECONDS
    local seconds=$1 dir=$PWD/build-fuzz failed=0 pids=() name i
    mkdir -p "$dir/findings"
    for name in "${FUZZERS[@]}"; do
        mkdir -p "$dir/corpus/$name"
        # shellcheck disable=SC2046 # the options are words
        "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$dir/findings/$name-" $(fuzz_options "$name") \
            "$dir/corpus/$name" "$PWD/fuzz/corpus/$name" >"$dir/fuzz_$name.log" 2>&1 &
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
    return $failed
}

test_fuzz() {
    build_fuzzers
    run_fuzzers "${FUZZ_SECONDS:-30}"
}

# The page in headless Chromium, driven by real input events; the pictures it takes of the page
# go to build-web/shots.
test_web() {
    build_web
    FUELSIM_WEB_SHOTS=build-web/shots /usr/bin/python3 tests/browser/test_page.py build-web/site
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
    test_fuzz
    test_package
    test_run
    test_web
    ;;
fuzz)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build_fuzzers
    run_fuzzers "${FUZZ_SECONDS:-600}"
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
    echo "usage: $0 run [ARG...]|test|package|fuzz|web|deps" >&2
    exit 2
    ;;
esac
