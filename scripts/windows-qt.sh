#!/usr/bin/env bash
# Builds Qt 6 base for 64-bit Windows with MinGW-w64, once, into a cache folder outside the tree:
# Core, Gui, Widgets and the Windows platform plugin, from Debian's own source package; then
# Qt SerialPort of the same version from its source, given as a folder or an archive:
#   scripts/windows-qt.sh [--serialport-source DIR|ARCHIVE]    (or QT_SERIALPORT_SOURCE=...)
# Prints the install prefix on success. Takes about an hour on two cores.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CACHE=${LOADERS_QT_WIN_CACHE:-$HOME/.cache/loaders-qt-win}
JOBS=${JOBS:-2}
PREFIX=$CACHE/prefix
SRC_PARENT=$CACHE/src
BUILD=$CACHE/build
QT_VERSION=6.4.2
SERIALPORT_SOURCE=${QT_SERIALPORT_SOURCE:-}

while (($#)); do
    case $1 in
        --serialport-source) SERIALPORT_SOURCE=${2:?--serialport-source needs a folder or an archive}; shift 2 ;;
        *) echo "usage: $0 [--serialport-source DIR|ARCHIVE]" >&2; exit 2 ;;
    esac
done

if [ -f "$PREFIX/.complete" ] && [ -f "$PREFIX/.serialport-complete" ]; then
    echo "$PREFIX"
    exit 0
fi
# Asked before the hour-long base build, not after it.
if [ ! -f "$PREFIX/.serialport-complete" ] && [ ! -e "$SERIALPORT_SOURCE" ]; then
    cat >&2 <<NEED
Qt SerialPort $QT_VERSION source is needed: --serialport-source DIR|ARCHIVE or QT_SERIALPORT_SOURCE.
Get Qt's source archive qtserialport-everywhere-src-$QT_VERSION (tar.xz or zip), or the module's
public git repository at tag v$QT_VERSION (see README, "Building on Windows").
NEED
    exit 2
fi

"$HERE/scripts/install_missing.sh" cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev \
    dpkg-dev xz-utils unzip >&2

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# deb-src entries for every deb entry this machine's apt is configured with (the
# same archives, suites, components and keys), so sources come from whichever
# mirror the machine uses. Disabled files (other extensions) are left out.
write_source_entries() {
    local dir=/etc/apt/sources.list.d
    shopt -s nullglob
    local sources=("$dir"/*.sources) lists=(/etc/apt/sources.list "$dir"/*.list)
    shopt -u nullglob
    local existing=()
    for f in "${lists[@]}"; do [ -f "$f" ] && existing+=("$f"); done
    if ((${#sources[@]})); then
        # One stanza a paragraph, each line a field; only the Types field
        # changes, continuation lines (an inline key) stay as they are.
        awk 'BEGIN { RS = ""; FS = "\n" }
             {
                 binary = 0; stanza = ""
                 for (i = 1; i <= NF; ++i) {
                     if ($i ~ /^#/) continue
                     if ($i ~ /^Types:/) {
                         binary = (" " substr($i, 7) " ") ~ /[ \t]deb[ \t]/
                         $i = "Types: deb-src"
                     }
                     stanza = stanza $i "\n"
                 }
                 if (binary) print stanza
             }' "${sources[@]}" | as_root tee "$dir/loaders-deb-src.sources" >/dev/null
    fi
    if ((${#existing[@]})); then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "${existing[@]}" |
            as_root tee "$dir/loaders-deb-src.list" >/dev/null
    fi
}

fetch_source() {
    mkdir -p "$SRC_PARENT"
    if ! compgen -G "$SRC_PARENT/qt6-base-*/CMakeLists.txt" >/dev/null; then
        if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
            write_source_entries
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

# Qt SerialPort's source from $1 (a folder or an archive), copied into the
# cache, where it is patched; prints its folder.
serialport_source() {
    local given=$1 copy=$SRC_PARENT/qtserialport
    rm -rf "$copy"
    mkdir -p "$copy"
    case $given in
        *.zip) unzip -q "$given" -d "$copy" ;;
        *.tar*) tar -xf "$given" -C "$copy" ;;
        *) cp -r "$given" "$copy/" ;;
    esac
    compgen -G "$copy/*/CMakeLists.txt" | head -n1 | xargs dirname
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
    src=$(fetch_source)
    patch_source "$src"
    if [ ! -f "$BUILD/build.ninja" ]; then
        mkdir -p "$BUILD"
        local off=(network sql testlib printsupport opengl dbus icu openssl concurrent xml
             # the source package lacks tablet input (wintab) and Direct2D
             tabletevent direct2d
             system_zlib system_png system_jpeg system_pcre2 system_harfbuzz system_freetype)
        cmake -S "$src" -B "$BUILD" -G Ninja \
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
}

build_serialport() {
    local src build=$CACHE/build-serialport
    src=$(serialport_source "$SERIALPORT_SOURCE")
    if [ -z "$src" ] || ! grep -q "QT_REPO_MODULE_VERSION \"$QT_VERSION\"" "$src/.cmake.conf" 2>/dev/null; then
        echo "not Qt SerialPort $QT_VERSION: $SERIALPORT_SOURCE" >&2
        exit 2
    fi
    patch_serialport "$src" || { echo "Qt SerialPort's source could not be patched" >&2; exit 1; }
    cmake -S "$src" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_TOOLCHAIN_FILE="$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$HERE/cmake/mingw-w64-x86_64.cmake" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF >&2
    nice cmake --build "$build" --parallel "$JOBS" >&2
    cmake --install "$build" >/dev/null
    touch "$PREFIX/.serialport-complete"
}

[ -f "$PREFIX/.complete" ] || build_base >&2
build_serialport
echo "$PREFIX"
