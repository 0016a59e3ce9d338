#!/usr/bin/env bash
# Builds the libraries the browser build links (zlib, libpng, libjpeg-turbo, libogg, libvorbis,
# libopenmpt, libsndfile) with emscripten from Debian's source packages into one sysroot:
#
#   cmake/web/build-sysroot.sh SYSROOT [JOBS]
#
# SYSROOT gets include/, lib/ (static libraries and their pkg-config files), src/ (the unpacked
# source packages) and one stamp per library under stamps/; a library whose stamp exists is not
# built again, so a rerun takes seconds. emscripten's own ports download their sources, which this
# machine cannot do. Needs `apt-get source` to work (a deb-src entry: setup.sh web adds one).
set -euo pipefail

SYSROOT=$(mkdir -p "$1" && cd "$1" && pwd)
JOBS=${2:-$(nproc 2>/dev/null || echo 2)}
SRC=$SYSROOT/src
STAMPS=$SYSROOT/stamps
mkdir -p "$SRC" "$STAMPS" "$SYSROOT/include" "$SYSROOT/lib"

# Debian's Node lacks acorn where emscripten looks for it.
export NODE_PATH=/usr/share/nodejs
# Every library is built with exceptions on: libopenmpt reports a bad file by throwing, and the
# player catches what its own code throws.
export CFLAGS="-O2" CXXFLAGS="-O2 -fexceptions" CPPFLAGS="-I$SYSROOT/include" LDFLAGS="-L$SYSROOT/lib"
# emconfigure points pkg-config at emscripten's own folders, plus EM_PKG_CONFIG_PATH.
export PKG_CONFIG_LIBDIR=$SYSROOT/lib/pkgconfig PKG_CONFIG_PATH= EM_PKG_CONFIG_PATH=$SYSROOT/lib/pkgconfig
# CMake's checks of type sizes run a test program; emcmake's default runner makes them fail
# silently (libjpeg-turbo then cannot determine the word size, libogg finds no 16-bit type).
EMCMAKE_ARGS=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$SYSROOT"
    -DCMAKE_PREFIX_PATH="$SYSROOT" -DCMAKE_FIND_ROOT_PATH="$SYSROOT"
    "-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node;--no-experimental-fetch"
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)

say() { printf 'build-sysroot: %s\n' "$*" >&2; }

# Unpacks Debian's source package (patches applied) of the installed -dev package's version when
# the archive still has it, else the newest version it has; prints the folder.
unpack() { # source package, binary package whose version to prefer
    local name=$1 binary=$2 want versions v dir
    dir=$(find "$SRC" -maxdepth 1 -type d -name "$name-*" | head -n 1)
    if [ -n "$dir" ]; then
        echo "$dir"
        return 0
    fi
    want=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
    versions=$(apt-cache showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -urV)
    # A folder of its own: the libraries are unpacked side by side.
    local download=$SRC/download.$name
    mkdir -p "$download"
    for v in $want $versions; do
        if (cd "$download" && apt-get source -q "$name=$v" >/dev/null 2>&1); then
            dir=$(find "$download" -maxdepth 1 -type d -name "$name-*" | head -n 1)
            mv "$dir" "$SRC/"
            rm -rf "$download"
            echo "$SRC/$(basename "$dir")"
            return 0
        fi
        rm -rf "${download:?}/"*
    done
    say "apt-get source $name failed (is there a deb-src entry for bookworm?)"
    return 1
}

# Runs a library's build unless its stamp exists; the stamp records the source version.
library() { # name, build function
    local name=$1 fn=$2
    [ -f "$STAMPS/$name" ] && return 0
    local start=$SECONDS
    say "building $name"
    # In the background, so that set -e holds inside the build (it does not under ||).
    "$fn" >"$SYSROOT/$name.log" 2>&1 &
    wait $! || {
        tail -n 30 "$SYSROOT/$name.log" >&2
        say "$name failed; the whole log is $SYSROOT/$name.log"
        return 1
    }
    touch "$STAMPS/$name"
    say "$name built in $((SECONDS - start)) s"
}

cmake_library() { # source folder, cmake arguments...
    local dir=$1
    shift
    rm -rf "$dir/build-web"
    emcmake cmake -S "$dir" -B "$dir/build-web" "${EMCMAKE_ARGS[@]}" "$@"
    cmake --build "$dir/build-web" -j "$JOBS"
    cmake --install "$dir/build-web"
}

build_zlib() {
    local dir
    dir=$(unpack zlib zlib1g-dev)
    cd "$dir"
    emconfigure ./configure --static --prefix="$SYSROOT"
    emmake make -j "$JOBS" libz.a
    emmake make install
}

build_libpng() {
    cmake_library "$(unpack libpng1.6 libpng-dev)" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
        -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_BUILD_ZLIB=OFF \
        -DZLIB_INCLUDE_DIR="$SYSROOT/include" -DZLIB_LIBRARY="$SYSROOT/lib/libz.a" \
        -DPNG_HARDWARE_OPTIMIZATIONS=OFF -Dld-version-script=OFF
}

# Only libjpeg.a and its four headers: its programs and their tests (seven programs, each an
# emscripten link) have no switch of their own.
build_libjpeg_turbo() {
    local dir
    dir=$(unpack libjpeg-turbo libjpeg62-turbo-dev)
    rm -rf "$dir/build-web"
    emcmake cmake -S "$dir" -B "$dir/build-web" "${EMCMAKE_ARGS[@]}" -DENABLE_SHARED=OFF \
        -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
    cmake --build "$dir/build-web" -j "$JOBS" --target jpeg-static
    cp "$dir/build-web/libjpeg.a" "$SYSROOT/lib/"
    cp "$dir/build-web/jconfig.h" "$dir/jerror.h" "$dir/jmorecfg.h" "$dir/jpeglib.h" \
        "$SYSROOT/include/"
}

build_libogg() {
    cmake_library "$(unpack libogg libogg-dev)" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
}

build_libvorbis() {
    cmake_library "$(unpack libvorbis libvorbis-dev)" -DOGG_ROOT="$SYSROOT" -DBUILD_TESTING=OFF
}

# The streams that are not Ogg Vorbis (WAV, AIFF and the other uncompressed kinds): without its
# external codecs, which the player reads through vorbisfile or not at all in the browser.
build_libsndfile() {
    cmake_library "$(unpack libsndfile libsndfile1-dev)" -DBUILD_PROGRAMS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF \
        -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DBUILD_REGTEST=OFF -DENABLE_PACKAGE_CONFIG=ON
}

build_libopenmpt() {
    local dir
    dir=$(unpack libopenmpt libopenmpt-dev)
    cd "$dir"
    rm -rf build-web && mkdir build-web && cd build-web
    # Only the library: none of its players, examples or output back-ends; zlib, ogg and vorbis
    # for the module formats that pack their samples with them (mpg123 is not built here).
    emconfigure ../configure --host=wasm32-unknown-none --prefix="$SYSROOT" \
        --disable-shared --enable-static --disable-openmpt123 --disable-examples \
        --disable-tests --disable-doxygen-doc --without-mpg123 --without-portaudio \
        --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac \
        --without-sdl2
    emmake make -j "$JOBS"
    emmake make install
}

# The libraries build side by side, each as soon as those it uses are there (libpng uses zlib,
# libvorbis libogg, libopenmpt all three): their configure steps run one check at a time, so one
# library alone leaves most cores idle.
failed=0
finish() { # pid...
    local pid
    for pid in "$@"; do
        wait "$pid" || failed=1
    done
}
library zlib build_zlib &
zlib=$!
{ library libogg build_libogg && library libvorbis build_libvorbis; } &
vorbis=$!
library libjpeg-turbo build_libjpeg_turbo &
jpeg=$!
library libsndfile build_libsndfile &
sndfile=$!
finish "$zlib"
png=
if [ -f "$STAMPS/zlib" ]; then
    library libpng build_libpng &
    png=$!
fi
finish "$vorbis"
if [ -f "$STAMPS/zlib" ] && [ -f "$STAMPS/libvorbis" ]; then
    library libopenmpt build_libopenmpt || failed=1
fi
finish $png "$jpeg" "$sndfile"
exit "$failed"
