#!/usr/bin/env bash
# Builds Qt 6 base for 64-bit Windows with MinGW-w64, once, into a cache folder outside the tree:
# Core, Gui, Widgets and the Windows platform plugin, from Debian's own source package.
# Prints the install prefix on success. Takes about an hour on two cores.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CACHE=${LOADERS_QT_WIN_CACHE:-$HOME/.cache/loaders-qt-win}
JOBS=${JOBS:-2}
PREFIX=$CACHE/prefix
SRC_PARENT=$CACHE/src
BUILD=$CACHE/build

if [ -f "$PREFIX/.complete" ]; then
    echo "$PREFIX"
    exit 0
fi

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

fetch_source() {
    mkdir -p "$SRC_PARENT"
    if ! compgen -G "$SRC_PARENT/qt6-base-*/CMakeLists.txt" >/dev/null; then
        if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
            # Source packages come from the same archive as the installed ones.
            as_root tee /etc/apt/sources.list.d/debian-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
            as_root apt-get update -qq >&2
        fi
        # stdout carries only the source folder
        (cd "$SRC_PARENT" && apt-get source qt6-base) >&2
    fi
    compgen -G "$SRC_PARENT/qt6-base-*/CMakeLists.txt" | head -n1 | xargs dirname
}

patch_source() {
    local src=$1
    # With Direct2D off, Gui leaves out the DirectWrite font database, but the Windows
    # plugin still refers to it whenever DirectWrite 3 is available.
    sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
        "$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
    # Dynamic OpenGL stays on with OpenGL off, and the window's software-GL check then
    # refers to OpenGL classes that were never built.
    sed -i '/^static inline bool isSoftwareGl/,/^}/ s/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$src/src/plugins/platforms/windows/qwindowswindow.cpp"
}

SRC=$(fetch_source)
patch_source "$SRC"

if [ ! -f "$BUILD/build.ninja" ]; then
    mkdir -p "$BUILD"
    off=(network sql testlib printsupport opengl dbus icu openssl concurrent xml
         # the source package lacks tablet input (wintab) and Direct2D
         tabletevent direct2d
         system_zlib system_png system_jpeg system_pcre2 system_harfbuzz system_freetype)
    cmake -S "$SRC" -B "$BUILD" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_TOOLCHAIN_FILE="$HERE/cmake/mingw-w64-x86_64.cmake" \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_zstd=OFF \
        $(printf -- '-DFEATURE_%s=OFF ' "${off[@]}")
fi

nice cmake --build "$BUILD" --parallel "$JOBS"
cmake --install "$BUILD" >/dev/null
touch "$PREFIX/.complete"
echo "$PREFIX"
