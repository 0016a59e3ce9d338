#!/usr/bin/env bash
# Set-up, build and run for a Debian 12 machine.
#
#   ./setup.sh play [DIR] [OPTIONS]  build, then play DIR (default: the bundled presentation)
#   ./setup.sh test                  check the formatting, build (warnings are errors) and run
#                                    every test and fuzz-corpus replay (the browser tests where
#                                    build-web/ is, or DP_WEB=1 builds it), run clang-tidy, then
#                                    the tests again built with AddressSanitizer and
#                                    UndefinedBehaviorSanitizer, and the tests of the threaded
#                                    code built with ThreadSanitizer
#   ./setup.sh build                 install what is missing, configure and build
#   ./setup.sh web                   build the player for browsers into build-web/ (emscripten;
#                                    its libraries from Debian's source packages, built once)
#   ./setup.sh web-serve [PORT]      serve build-web/ on 127.0.0.1 (default port 8000)
#
# Missing Debian packages are installed with apt-get (as root, or through sudo); when neither
# is possible the one apt-get line to run is printed. Without a display the tests run under
# xvfb-run. With CI=true a test that skips for a reason cmake/allowed-skips.txt does not allow
# (a missing fixture folder, display or program) fails the run. Build folders: build/,
# build-asan/, build-tsan/ and build-web/ (DP_BUILD_DIR, DP_ASAN_BUILD_DIR, DP_TSAN_BUILD_DIR,
# DP_WEB_BUILD_DIR change them).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=${DP_BUILD_DIR:-$ROOT/build}
ASAN_BUILD=${DP_ASAN_BUILD_DIR:-$ROOT/build-asan}
TSAN_BUILD=${DP_TSAN_BUILD_DIR:-$ROOT/build-tsan}
WEB_BUILD=${DP_WEB_BUILD_DIR:-$ROOT/build-web}
JOBS=$(nproc 2>/dev/null || echo 2)

# Every Debian package the player, its tests and its tools need: the one list to extend.
PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libsdl2-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
    libpng-dev libjpeg62-turbo-dev zlib1g-dev libisal-dev
    libopenmpt-dev libsndfile1-dev libvorbis-dev
    libimgui-dev
    googletest libgtest-dev libbenchmark-dev
    xvfb xauth xdotool strace
    groff-base
    clang clang-format clang-tidy python3
    fonts-dejavu-core libfreetype-dev
    ffmpeg parallel
)
# What ./setup.sh web needs beside them: the compiler, the browser of the page's tests, and
# dpkg-dev for apt-get source.
WEB_PACKAGES=(emscripten chromium nodejs dpkg-dev)
# The deb-src entry apt-get source needs, for the suites the machine's packages come from.
WEB_SOURCES=/etc/apt/sources.list.d/demoplayer-web-src.sources

# A 24-bit screen (a 16-bit one gives the window alpha bits); -noreset keeps the server up
# between clients, which otherwise refuses connections while it resets after the last one.
XVFB_ARGS=(-a -s "-screen 0 1024x768x24 -noreset")

say() { printf 'setup.sh: %s\n' "$*" >&2; }

# Runs a command as root: directly, through sudo, or not at all (false).
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
        sudo "$@"
    else
        return 1
    fi
}

install_packages() { # packages (default: PACKAGES)
    local wanted=("$@") missing=()
    [ ${#wanted[@]} -gt 0 ] || wanted=("${PACKAGES[@]}")
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
            sudo=(sudo)
        else
            say "these Debian packages are missing; install them with:"
            printf '  sudo apt-get install -y %s\n' "${missing[*]}" >&2
            exit 1
        fi
    fi
    say "installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

build() { # folder, extra cmake arguments... [--targets TARGET...] (default: all)
    local dir=$1 args=() targets=()
    shift
    while [ $# -gt 0 ] && [ "$1" != --targets ]; do
        args+=("$1")
        shift
    done
    if [ $# -gt 0 ]; then
        shift
        targets=(--target "$@")
    fi
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}"
    cmake --build "$dir" -j "$JOBS" "${targets[@]}"
}

# Runs a command with a display: the user's, or a virtual one.
with_display() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run "${XVFB_ARGS[@]}" "$@"
    fi
}

run_tests() { # folder, extra ctest arguments...
    local dir=$1
    shift
    # No sound card is needed; message boxes never block a test.
    SDL_AUDIODRIVER=dummy DEMOPLAYER_NO_DIALOGS=1 \
        with_display ctest --test-dir "$dir" --output-on-failure -j "$JOBS" \
        --output-junit "$dir/ctest-results.xml" "$@"
    if [ "${CI:-}" = "true" ]; then
        python3 "$ROOT/cmake/check-skips.py" "$dir/ctest-results.xml" "$ROOT/cmake/allowed-skips.txt"
    fi
}

# clang-tidy over the engine and the tools with the checks of .clang-tidy; any finding fails.
run_tidy() { # folder with compile_commands.json
    say "clang-tidy"
    run-clang-tidy -p "$1" -j "$JOBS" -quiet "$ROOT/(src|tools)/" >"$1/clang-tidy.log" 2>&1 || {
        sed 's/\x1b\[[0-9;]*m//g' "$1/clang-tidy.log" | grep -E '(warning|error):' | sort -u >&2
        say "clang-tidy found the faults above ($1/clang-tidy.log)"
        exit 1
    }
}

# A deb-src entry for the suites of the machine's own entries, once; apt-get source needs it.
add_source_entry() {
    [ -f "$WEB_SOURCES" ] && return 0
    local entry
    entry=$(cat <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
)
    say "adding $WEB_SOURCES (Debian's source packages)"
    if ! printf '%s\n' "$entry" | as_root tee "$WEB_SOURCES" >/dev/null ||
        ! as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q; then
        as_root rm -f "$WEB_SOURCES" 2>/dev/null || true
        say "cannot add the deb-src entry; as root, write this to $WEB_SOURCES and run apt-get update:"
        printf '%s\n' "$entry" >&2
        exit 1
    fi
}

# What the browser build needs before its libraries can be built.
prepare_web() {
    install_packages
    install_packages "${WEB_PACKAGES[@]}"
    add_source_entry
}

# The libraries of the browser build, built once into build-web/sysroot.
build_web_libraries() {
    bash "$ROOT/cmake/web/build-sysroot.sh" "$WEB_BUILD/sysroot" "$JOBS"
}

# The browser build: the native build's sample (its data.pak and password), the libraries
# (unless the caller has built them), then build-web/ configured with emcmake.
build_web() { # [--libraries-built]
    if [ "${1:-}" != --libraries-built ]; then
        prepare_web
        build_web_libraries
    fi
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$BUILD" -j "$JOBS" --target sample
    # Debian's Node lacks acorn where emscripten looks for it; CMake's checks that run a test
    # program need Node without its fetch (emcmake's default runner makes them fail silently).
    NODE_PATH=/usr/share/nodejs emcmake cmake -S "$ROOT" -B "$WEB_BUILD" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node;--no-experimental-fetch" \
        -DDP_NATIVE_BUILD_DIR="$BUILD" -DDP_WEB_SYSROOT="$WEB_BUILD/sysroot"
    NODE_PATH=/usr/share/nodejs cmake --build "$WEB_BUILD" -j "$JOBS"
    # The browser tests' one npm package (puppeteer-core, pinned by its lock file) beside the page.
    if ! cmp -s "$ROOT/tests/web/package-lock.json" "$WEB_BUILD/package-lock.json" ||
        [ ! -d "$WEB_BUILD/node_modules/puppeteer-core" ]; then
        cp "$ROOT/tests/web/package.json" "$ROOT/tests/web/package-lock.json" "$WEB_BUILD/"
        (cd "$WEB_BUILD" && npm ci --no-audit --no-fund --loglevel=error)
    fi
    say "built $WEB_BUILD/demoplayer.html; ./setup.sh web-serve serves it"
}

command=${1:-}
[ $# -gt 0 ] && shift
case "$command" in
play)
    install_packages
    build "$BUILD"
    dir="$BUILD/sample"
    if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
        dir=$1
        shift
    fi
    [ -d "$dir" ] || dir="$ROOT/sample"
    # The bundled sample's data.pak is encrypted; the build keeps its password in a private
    # file, and the player gets it through its environment.
    if [ "$dir" = "$BUILD/sample" ] && [ -f "$BUILD/sample-password" ] &&
        [ -z "${DEMOPLAYER_PASSWORD:-}" ]; then
        DEMOPLAYER_PASSWORD=$(head -n 1 "$BUILD/sample-password")
        export DEMOPLAYER_PASSWORD
    fi
    exec "$BUILD/demoplayer" "$@" "$dir"
    ;;
test)
    install_packages
    # In CI the tests that read the third-party fixtures must run, not quietly drop out.
    if [ "${CI:-}" = "true" ] && [ ! -d "$ROOT/../shared/fixtures/rar" ]; then
        say "CI=true but the fixture folder $ROOT/../shared/fixtures/rar is missing"
        exit 1
    fi
    # The house style first: a file that differs from .clang-format fails the run at once.
    "$ROOT/cmake/check-format.sh" "$ROOT"
    # The browser tests (label web): where the web build is there, or DP_WEB=1 asks for it (CI
    # does), it is brought up to date first; with DP_WEB=1 a browser test that cannot run fails
    # instead of skipping. Elsewhere they skip, saying the web build is not there. Its libraries
    # build while the native build does: their configure steps leave cores idle.
    web=
    if [ "${DP_WEB:-}" = "1" ] || [ -f "$WEB_BUILD/build.ninja" ]; then
        web=1
        prepare_web
        build_web_libraries &
        web_libraries=$!
    fi
    build "$BUILD" -DDP_WERROR=ON -DDP_WEB_BUILD_DIR="$WEB_BUILD"
    if [ -n "$web" ]; then
        wait "$web_libraries" || {
            say "the browser build's libraries failed"
            exit 1
        }
        build_web --libraries-built
    fi
    if [ "${DP_WEB:-}" = "1" ]; then
        export DP_WEB_REQUIRED=1
    fi
    run_tests "$BUILD"
    run_tidy "$BUILD"
    build "$ASAN_BUILD" -DDP_SANITIZE=ON
    # The browser tests (label web) run once, in the first pass: no sanitizer reaches a browser.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
        LSAN_OPTIONS="suppressions=$ROOT/cmake/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_tests "$ASAN_BUILD" -LE '^web$'
    # The programs of the layers that start threads (audio render, encoders, the video pipe,
    # the driver preload), with every data race an error: only they are built (with what they
    # run: the player, the sample and its tools).
    threaded=(platform audio app offline cli)
    build "$TSAN_BUILD" -DDP_TSAN=ON -DDP_BENCH=OFF --targets "${threaded[@]/#/test_}"
    TSAN_OPTIONS="suppressions=$ROOT/cmake/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
        run_tests "$TSAN_BUILD" -L "^($(IFS='|' && echo "${threaded[*]}"))\$"
    say "all tests passed: warnings as errors, clang-tidy, the address, undefined-behaviour" \
        "and thread sanitizers"
    ;;
build)
    install_packages
    build "$BUILD"
    ;;
web)
    build_web
    ;;
web-serve)
    port=${1:-8000}
    [ -f "$WEB_BUILD/demoplayer.html" ] || {
        say "$WEB_BUILD/demoplayer.html is not built: run ./setup.sh web first"
        exit 1
    }
    say "serving $WEB_BUILD on http://127.0.0.1:$port/demoplayer.html (Ctrl+C ends)"
    # Python's server gives .wasm its type, application/wasm. The player starts no threads,
    # so the page needs no cross-origin isolation headers.
    exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$WEB_BUILD"
    ;;
*)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
