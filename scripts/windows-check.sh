#!/usr/bin/env bash
# Compiles every Windows translation unit and resource file of the project
# (programs, and the tests that run on Windows) with MinGW-w64 and -Werror,
# against this machine's Qt 6 and GoogleTest headers. No Qt for
# Windows exists here, so it stops before linking: stand-in packages
# (scripts/windows-check/) give Qt's and hidapi's imported targets the host's
# headers and placeholder import libraries. Both ways of finding hidapi are
# checked: its own CMake package, then pkg-config. Then what the compiled
# resources give each program (its version and manifest, read back from a
# program linked from them alone), and the same objects from two copies of
# the checkout, one in a folder whose name has a space and Cyrillic letters.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# shellcheck source=windows-common.sh
. scripts/windows-common.sh
WORK=${WINDOWS_CHECK_DIR:-$ROOT/build-windows-check}
JOBS=${JOBS:-$(nproc)}
MINGW=x86_64-w64-mingw32

rm -rf "$WORK"
mkdir -p "$WORK"

# The stand-in prefix: Qt's and hidapi's packages, headers and placeholders.
prefix=$WORK/prefix
mkdir -p "$prefix"/{bin,lib/cmake/Qt6,lib/cmake/hidapi,lib/cmake/GTest,lib/pkgconfig,include/hidapi,plugins}
cp scripts/windows-check/Qt6Config.cmake "$prefix/lib/cmake/Qt6/"
cat >"$prefix/lib/cmake/Qt6/host-paths.cmake" <<PATHS
set(QT_STANDIN_HEADERS "$(qtpaths6 --query QT_INSTALL_HEADERS)")
set(QT_STANDIN_LIBEXECS "$(qtpaths6 --query QT_HOST_LIBEXECS)")
set(QT_STANDIN_VERSION "$(qtpaths6 --query QT_VERSION)")
PATHS
cp scripts/windows-check/hidapi-config.cmake "$prefix/lib/cmake/hidapi/"
sed "s|@PREFIX@|$prefix|" scripts/windows-check/hidapi.pc.in >"$prefix/lib/pkgconfig/hidapi.pc"
hidapi_header=$(pkg-config --variable=includedir hidapi-hidraw)/hidapi/hidapi.h
cp "$hidapi_header" "$prefix/include/hidapi/"
cp scripts/windows-check/GTestConfig.cmake "$prefix/lib/cmake/GTest/"
cp -r "$(pkg-config --variable=includedir gtest)/gtest" "$(pkg-config --variable=includedir gmock)/gmock" "$prefix/include/"
for library in Qt6Core Qt6Gui Qt6Widgets Qt6SerialPort Qt6Test gtest gtest_main gmock gmock_main; do
    "$MINGW-ar" rc "$prefix/lib/lib$library.a"
done
"$MINGW-ar" rc "$prefix/lib/hidapi.lib"

# Configures the source in $1 into $2 with the rest as extra arguments, as
# the release is configured: the folders' names kept out of the objects.
configure() {
    local source=$1 build=$2
    shift 2
    local same_bytes
    mapfile -t same_bytes < <(reproducible_options)
    mkdir -p "$(dirname "$build")"
    cmake -S "$source" -B "$build" -G Ninja --log-level=WARNING \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DQt6_DIR="$prefix/lib/cmake/Qt6" \
        "${same_bytes[@]}" \
        "$@" >"$build.configure.log" || { cat "$build.configure.log"; return 1; }
}

# Every object file in build folder $1: compiled C++ (.obj) and resources (.res).
objects() {
    ninja -C "$1" -t targets all | sed -n 's/^\([^:]*\.\(obj\|res\)\): .*/\1/p'
}

# The C++ objects in build folder $1 whose compile command mentions $2.
objects_seeing() {
    ninja -C "$1" -t commands | grep -F -e "$2" | sed -n 's/.* -o \([^ ]*\.obj\).*/\1/p' | sort -u
}

echo "Windows check: hidapi through its own CMake package"
configure . "$WORK/package" -Dhidapi_DIR="$prefix/lib/cmake/hidapi" \
    -DLOADERS_BUILD_TESTS=ON -DGTest_DIR="$prefix/lib/cmake/GTest"
mapfile -t all < <(objects "$WORK/package")
ninja -C "$WORK/package" -j "$JOBS" "${all[@]}"

echo "Windows check: hidapi through pkg-config"
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH= \
    configure . "$WORK/pkgconfig" -DCMAKE_DISABLE_FIND_PACKAGE_hidapi=ON
# Only the files that include hidapi differ from the first configuration.
mapfile -t hid < <(objects_seeing "$WORK/pkgconfig" "$prefix/include/hidapi")
((${#hid[@]})) || { echo "no translation unit sees hidapi through pkg-config" >&2; exit 1; }
ninja -C "$WORK/pkgconfig" -j "$JOBS" "${hid[@]}"

echo "Windows check: each program's version and manifest"
version=$(programs_version "$WORK/package" "$ROOT")
echo 'int main(void) { return 0; }' >"$WORK/main.c"
marked=()
for program in STM_Tavro_Loader Quellan_Loader tavro-flash quellan-flash; do
    res=$(printf '%s\n' "${all[@]}" | grep -x ".*/$program\.dir/.*\.rc\.res") ||
        { echo "no resources compiled for $program" >&2; exit 1; }
    "$MINGW-gcc" -o "$WORK/$program.exe" "$WORK/main.c" "$WORK/package/$res"
    marked+=("$WORK/$program.exe")
done
scripts/install_missing.sh python3-pefile
# Debian's Python, which has the package, whatever python3 is first on PATH.
/usr/bin/python3 scripts/windows-check/program_marks.py --version "$version" "${marked[@]}"

echo "Windows check: the same objects from a folder named with a space and Cyrillic letters"
# Two copies of the checkout's files (tracked, and new ones not ignored), each
# with its build folder inside, built with debugging information, which names
# every source and build folder a compiler saw: one library's objects (its
# generated ones too) and every resource file.
copies=("$WORK/same/loaders" "$WORK/same/второй клон загрузчиков/loaders")
for copy in "${copies[@]}"; do
    mkdir -p "$copy"
    git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy"
    configure "$copy" "$copy/build" -Dhidapi_DIR="$prefix/lib/cmake/hidapi" -DCMAKE_BUILD_TYPE=Debug
    mapfile -t compiled < <(objects "$copy/build" | grep '^common/')
    mapfile -t resources < <(objects "$copy/build" | grep '\.rc\.res$')
    ninja -C "$copy/build" -j "$JOBS" "${compiled[@]}"
    # A resource file's own command: it needs none of the libraries its
    # program links, which ninja would build first.
    for res in "${resources[@]}"; do
        (cd "$copy/build" && sh -c "$(ninja -t commands "$res" | tail -n1)")
    done
done
compared=("${compiled[@]}" "${resources[@]}")
for object in "${compared[@]}"; do
    cmp "${copies[0]}/build/$object" "${copies[1]}/build/$object"
done

echo "Windows check passed: ${#all[@]} objects, ${#hid[@]} again through pkg-config," \
    "${#marked[@]} programs' marks, ${#compared[@]} objects the same from both folders"
