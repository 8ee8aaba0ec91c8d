#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows with MinGW-w64 into a cache folder outside the
# tree: Qt base (Core, Gui, Widgets and the Windows platform plugin) from
# Debian's own source package, once, shared by every use; then Qt SerialPort of
# the same version from its source (a folder or an archive), in a prefix of its
# own for each variant:
#   release  Qt SerialPort as Qt publishes it, for what is shipped;
#   wine     patched for Wine 8's serial wait, for the Wine run only.
#   scripts/windows-qt.sh --variant release|wine [--serialport-source DIR|ARCHIVE]
#                                                  (or QT_SERIALPORT_SOURCE=...)
# Prints two lines on success: Qt base's prefix, then the variant's Qt
# SerialPort prefix (for QT_ADDITIONAL_PACKAGES_PREFIX_PATH). The base takes
# about an hour on two cores, each Qt SerialPort a few minutes.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CACHE=${LOADERS_QT_WIN_CACHE:-$HOME/.cache/loaders-qt-win}
JOBS=${JOBS:-2}
PREFIX=$CACHE/prefix
SRC_PARENT=$CACHE/src
BUILD=$CACHE/build
QT_VERSION=6.4.2
SERIALPORT_SOURCE=${QT_SERIALPORT_SOURCE:-}
VARIANT=

usage() { echo "usage: $0 --variant release|wine [--serialport-source DIR|ARCHIVE]" >&2; exit 2; }
while (($#)); do
    case $1 in
        --variant) VARIANT=${2:-}; shift 2 || usage ;;
        --serialport-source) SERIALPORT_SOURCE=${2:?--serialport-source needs a folder or an archive}; shift 2 ;;
        *) usage ;;
    esac
done
case $VARIANT in release | wine) ;; *) usage ;; esac
SERIALPORT=$CACHE/serialport-$VARIANT

if [ -f "$PREFIX/.complete" ] && [ -f "$SERIALPORT/prefix/.complete" ]; then
    printf '%s\n' "$PREFIX" "$SERIALPORT/prefix"
    exit 0
fi
# Asked before the hour-long base build, not after it.
if [ ! -f "$SERIALPORT/prefix/.complete" ] && [ ! -e "$SERIALPORT_SOURCE" ]; then
    cat >&2 <<NEED
Qt SerialPort $QT_VERSION source is needed: --serialport-source DIR|ARCHIVE or QT_SERIALPORT_SOURCE.
Get Qt's source archive qtserialport-everywhere-src-$QT_VERSION (tar.xz or zip), or the module's
public git repository at tag v$QT_VERSION (see docs/windows.md, "Making the release").
NEED
    exit 2
fi

"$HERE/scripts/install_missing.sh" cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev \
    dpkg-dev xz-utils unzip >&2

# shellcheck source=windows-common.sh
. "$HERE/scripts/windows-common.sh"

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

# Qt SerialPort's source from $1 (a folder or an archive), copied into folder
# $2 (emptied first), where the variant may patch it; prints its folder.
serialport_source() {
    local given=$1 copy=$2
    rm -rf "$copy"
    mkdir -p "$copy"
    case $given in
        *.zip) unzip -q "$given" -d "$copy" ;;
        *.tar*) tar -xf "$given" -C "$copy" ;;
        *) cp -r "$given" "$copy/" ;;
    esac
    local found
    found=$(compgen -G "$copy/*/CMakeLists.txt" | head -n1)
    [ -z "$found" ] || dirname "$found"
}

# Wine 8 runs an overlapped WaitCommEvent synchronously when its OVERLAPPED
# names no event, so opening a port would not return until a byte arrives;
# Qt names none, as it takes completions through a completion port. With an
# event the wait returns at once (Windows ignores the event when a completion
# port is attached). Wine 8 then signals only that event, and later, so the
# port's closing ends the wait (SetCommMask) and waits for it before the
# memory it writes goes away.
patch_serialport() {
    local file=$1/src/serialport/qserialport_win.cpp
    sed -i 's/^    ::ZeroMemory(&communicationOverlapped, sizeof(communicationOverlapped));$/&\n    static thread_local const HANDLE communicationEvent = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);\n    communicationOverlapped.hEvent = communicationEvent;/' "$file"
    sed -i '/^void QSerialPortPrivate::close()$/,/::CancelIo(handle);/ s/^    ::CancelIo(handle);$/    if (communicationStarted) {\n        ::SetCommMask(handle, 0);\n        ::WaitForSingleObject(communicationOverlapped.hEvent, 1000);\n    }\n&/' "$file"
    grep -q 'communicationOverlapped.hEvent = communicationEvent' "$file" &&
        grep -q 'WaitForSingleObject(communicationOverlapped.hEvent' "$file"
}

build_base() {
    local src
    src=$(debian_source qt6-base "$SRC_PARENT")
    patch_source "$src"
    # The build refers to its toolchain and path maps again whenever it
    # configures itself anew, also when a later run resumes it: they are
    # copied into the cache, so the build outlives the checkout that began it.
    local own_cmake=$CACHE/cmake
    if [ ! -f "$BUILD/build.ninja" ]; then
        mkdir -p "$BUILD" "$own_cmake"
        cp "$HERE/cmake/mingw-w64-x86_64.cmake" "$HERE/cmake/reproducible_build.cmake" "$own_cmake/"
        local off=(network sql testlib printsupport opengl dbus icu openssl concurrent xml
             # the source package lacks tablet input (wintab) and Direct2D
             tabletevent direct2d
             system_zlib system_png system_jpeg system_pcre2 system_harfbuzz system_freetype)
        local same_bytes
        mapfile -t same_bytes < <(reproducible_options "$own_cmake")
        cmake -S "$src" -B "$BUILD" -G Ninja \
            -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$PREFIX" \
            -DCMAKE_TOOLCHAIN_FILE="$own_cmake/mingw-w64-x86_64.cmake" \
            -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
            -DQT_HOST_PATH=/usr \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
            -DFEATURE_zstd=OFF \
            $(printf -- '-DFEATURE_%s=OFF ' "${off[@]}") \
            "${same_bytes[@]}"
    fi
    nice cmake --build "$BUILD" --parallel "$JOBS"
    cmake --install "$BUILD" >/dev/null
    touch "$PREFIX/.complete"
}

# A Qt SerialPort left in the base prefix by an earlier layout of this cache
# would be found before either variant's: it is taken out by its own manifest.
evict_serialport_from_base() {
    local manifest=$CACHE/build-serialport/install_manifest.txt
    [ -f "$PREFIX/lib/cmake/Qt6SerialPort/Qt6SerialPortConfig.cmake" ] || return 0
    [ -f "$manifest" ] || { echo "Qt SerialPort sits in $PREFIX with no manifest to remove it by" >&2; exit 1; }
    xargs -d '\n' rm -f <"$manifest"
    # and the folders that held only its files
    xargs -d '\n' -n1 dirname <"$manifest" | sort -u | xargs -d '\n' rmdir -p --ignore-fail-on-non-empty 2>/dev/null || true
    rm -rf "$PREFIX/.serialport-complete" "$CACHE/build-serialport" "$SRC_PARENT/qtserialport"
}

build_serialport() {
    local src build=$SERIALPORT/build
    src=$(serialport_source "$SERIALPORT_SOURCE" "$SERIALPORT/src")
    if [ -z "$src" ] || ! grep -q "QT_REPO_MODULE_VERSION \"$QT_VERSION\"" "$src/.cmake.conf" 2>/dev/null; then
        echo "not Qt SerialPort $QT_VERSION: $SERIALPORT_SOURCE" >&2
        exit 2
    fi
    if [ "$VARIANT" = wine ]; then
        patch_serialport "$src" || { echo "Qt SerialPort's source could not be patched" >&2; exit 1; }
    fi
    local same_bytes
    mapfile -t same_bytes < <(reproducible_options)
    rm -rf "$build" "$SERIALPORT/prefix"
    cmake -S "$src" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$SERIALPORT/prefix" \
        -DCMAKE_TOOLCHAIN_FILE="$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$HERE/cmake/mingw-w64-x86_64.cmake" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        "${same_bytes[@]}" >&2
    nice cmake --build "$build" --parallel "$JOBS" >&2
    cmake --install "$build" >/dev/null
    touch "$SERIALPORT/prefix/.complete"
}

[ -f "$PREFIX/.complete" ] || build_base >&2
evict_serialport_from_base
build_serialport
printf '%s\n' "$PREFIX" "$SERIALPORT/prefix"
