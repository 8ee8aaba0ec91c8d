#!/usr/bin/env bash
# Makes the Windows release of both programs in build-windows-release/ (or
# $WINDOWS_RELEASE_DIR), from the checked-out commit:
#   Loaders-<version>-win64.zip   a folder that runs as it is, from anywhere
#   Loaders-<version>-setup.exe   its installer
#   SHA256SUMS
# Cross-built in Release with MinGW-w64 against Qt for Windows as Qt publishes
# it (scripts/windows-qt.sh --variant release) and hidapi
# (scripts/windows-hidapi.sh), both built once into
# ${LOADERS_QT_WIN_CACHE:-~/.cache/loaders-qt-win}. The same commit gives the
# same bytes: dates from the last commit, no build folder and no link time in
# the binaries.
#   scripts/windows-release.sh [--serialport-source DIR|ARCHIVE]
# Installs what it needs. Not part of CI (Qt takes about an hour to build).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export LOADERS_QT_WIN_CACHE=${LOADERS_QT_WIN_CACHE:-$HOME/.cache/loaders-qt-win}
WORK=${WINDOWS_RELEASE_DIR:-$ROOT/build-windows-release}
started=$SECONDS
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR

scripts/install_missing.sh cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev \
    qt6-translations-l10n dpkg-dev git zip nsis python3
# shellcheck source=windows-common.sh
. scripts/windows-common.sh

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

qt_prefixes=$(scripts/windows-qt.sh --variant release "$@")
{ read -r qt; read -r serialport; } <<<"$qt_prefixes"
hidapi_paths=$(scripts/windows-hidapi.sh)
{ read -r hidapi; read -r hidapi_source; } <<<"$hidapi_paths"
qtbase_changelog=$(compgen -G "$LOADERS_QT_WIN_CACHE/src/qt6-base-*/debian/changelog" | head -n1)
qtbase_source=$(dirname "$(dirname "$qtbase_changelog")")
echo "Qt and hidapi ready after $((SECONDS - started)) s"

echo "== the programs"
rm -rf "$WORK"
mapfile -t same_bytes < <(reproducible_options)
cmake -S . -B "$WORK/program" -G Ninja --log-level=WARNING \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DQT_ADDITIONAL_PACKAGES_PREFIX_PATH="$serialport" \
    -Dhidapi_DIR="$hidapi/lib/cmake/hidapi" \
    "${same_bytes[@]}"
# The version the programs name themselves by (--version, the records, their
# version resources), which names the release too.
version=$(programs_version "$WORK/program" "$ROOT")
nice cmake --build "$WORK/program" --parallel "${JOBS:-2}"
cmake --install "$WORK/program" --prefix "$WORK/stage" >/dev/null
echo "programs built after $((SECONDS - started)) s"

echo "== the folder"
folder=$WORK/Loaders-$version
mv "$WORK/stage/bin" "$folder"
for program in STM_Tavro_Loader Quellan_Loader tavro-flash quellan-flash; do
    [ -f "$folder/$program.exe" ] || { echo "not built: $program.exe" >&2; exit 1; }
done
# Qt's Russian texts for its own dialogs, loaded from beside the programs.
cp /usr/share/qt6/translations/qtbase_ru.qm /usr/share/qt6/translations/qtserialport_ru.qm "$folder/"
# Texts as Notepad of every Windows version reads them: UTF-8 with its mark,
# CR LF line ends.
windows_text() { { printf '\xef\xbb\xbf'; sed 's/\r*$/\r/' "$1"; } >"$2"; }
windows_text LICENSE "$folder/LICENSE.txt"
windows_text packaging/windows/README.txt "$folder/README.txt"
# The manual: the user's guide in Russian, then in English, as plain text
# without their Linux parts.
python3 packaging/windows/manual_text.py docs/guide-ru.md docs/guide-en.md >"$WORK/manual.txt"
if grep -n '\.md\b' "$WORK/manual.txt" >&2; then
    echo "MANUAL.txt names a document the download does not carry" >&2
    exit 1
fi
windows_text "$WORK/manual.txt" "$folder/MANUAL.txt"

licences=$folder/licences
mkdir "$licences"
windows_text "$qtbase_source/LICENSES/LGPL-3.0-only.txt" "$licences/LGPL-3.0.txt"
windows_text "$qtbase_source/LICENSES/GPL-3.0-only.txt" "$licences/GPL-3.0.txt"
windows_text "$qtbase_source/debian/copyright" "$licences/Qt-base-copyright.txt"
qtbase_version=$(dpkg-parsechangelog -l "$qtbase_source/debian/changelog" -S Version)
sed "s/@QTBASE_VERSION@/$qtbase_version/" packaging/windows/Qt.txt.in >"$WORK/Qt.txt"
windows_text "$WORK/Qt.txt" "$licences/Qt.txt"
for text in LICENSE.txt LICENSE-bsd.txt LICENSE-orig.txt; do
    windows_text "$hidapi_source/$text" "$licences/hidapi-$text"
done
windows_text /usr/share/doc/gcc-mingw-w64-base/copyright "$licences/GCC-runtime.txt"
windows_text /usr/share/doc/mingw-w64-x86-64-dev/copyright "$licences/MinGW-w64-runtime.txt"

# Every binary shipped loses its symbols (Qt's DLLs and the compiler's
# runtime are built or packaged with them); strip dates what it writes with
# SOURCE_DATE_EPOCH. Then what must hold of each: no folder of this build in
# it, and the last commit's date, not a link time, in its header.
mapfile -t binaries < <(find "$folder" -name '*.exe' -o -name '*.dll' | LC_ALL=C sort)
x86_64-w64-mingw32-strip --strip-unneeded "${binaries[@]}"
faults=0
for binary in "${binaries[@]}"; do
    if grep -q -a -F -e "$ROOT" -e "$WORK" -e "$LOADERS_QT_WIN_CACHE" "$binary"; then
        echo "a build folder is named in ${binary#"$folder"/}" >&2
        faults=$((faults + 1))
    fi
    # The COFF header's TimeDateStamp, 8 bytes past the offset kept at 0x3c.
    header=$(od -An -tu4 -j60 -N4 "$binary")
    if (($(od -An -tu4 -j$((header + 8)) -N4 "$binary") != SOURCE_DATE_EPOCH)); then
        echo "a link time is in the header of ${binary#"$folder"/}" >&2
        faults=$((faults + 1))
    fi
done
if ((faults)); then
    echo "$faults binaries would differ when built in another folder or on another day;" \
        "Qt or hidapi from a cache made by an older scripts/windows-qt.sh must be rebuilt" \
        "from an empty cache" >&2
    exit 1
fi

echo "== zip and installer"
scripts/windows-pack.sh "$folder"
ls -l "$WORK"/*.zip "$WORK"/*.exe
echo "release made in $((SECONDS - started)) s"
