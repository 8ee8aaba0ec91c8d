#!/usr/bin/env bash
# Builds hidapi for 64-bit Windows with MinGW-w64 from Debian's own source
# package, once, into the cache folder Qt for Windows is built in; prints its
# prefix (the one holding lib/cmake/hidapi) and, beside it, its source folder
# (whose licence files the release ships).
#   scripts/windows-hidapi.sh
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CACHE=${LOADERS_QT_WIN_CACHE:-$HOME/.cache/loaders-qt-win}
PREFIX=$CACHE/hidapi/prefix
BUILD=$CACHE/hidapi/build

"$HERE/scripts/install_missing.sh" cmake ninja-build g++-mingw-w64-x86-64-posix dpkg-dev >&2
# shellcheck source=windows-common.sh
. "$HERE/scripts/windows-common.sh"

src=$(debian_source hidapi "$CACHE/hidapi/src")
if [ ! -f "$PREFIX/.complete" ]; then
    mapfile -t same_bytes < <(reproducible_options)
    rm -rf "$BUILD" "$PREFIX"
    cmake -S "$src" -B "$BUILD" -G Ninja --log-level=WARNING \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_TOOLCHAIN_FILE="$HERE/cmake/mingw-w64-x86_64.cmake" \
        "${same_bytes[@]}" >&2
    nice cmake --build "$BUILD" --parallel "${JOBS:-2}" >&2
    cmake --install "$BUILD" >/dev/null
    touch "$PREFIX/.complete"
fi
printf '%s\n' "$PREFIX" "$src"
