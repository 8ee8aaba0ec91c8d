#!/usr/bin/env bash
# Builds the Debian package of the four programs: build/rcloaders_<version>_<arch>.deb.
# Installs the Debian packages it needs (only those missing), configures a
# release build for /usr in build/package (or the folder given) and lets
# CPack make the package, with its dependencies worked out by dpkg-shlibdeps.
#   scripts/package.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libhidapi-dev
  dpkg-dev file git
)

scripts/install_missing.sh "${PACKAGES[@]}"

# The compiler and linker flags, hardening included, that Debian builds its
# own packages with, less the debug information, which the stripped package
# would drop again. They set the optimisation too, so the release build type
# adds only NDEBUG.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --export=sh)"

tree=${1:-build/package}
# The same commit gives the same package, byte for byte, in any build
# folder: every date in it is the last commit's, and no folder's path is
# compiled in (the last map that fits a path wins).
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
path_maps="-ffile-prefix-map=$PWD=. -ffile-prefix-map=$PWD/$tree=build"

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DLOADERS_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS $path_maps" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS"
cmake --build "$tree" --parallel "$(nproc)"
rm -f build/*.deb
cpack --config "$tree/CPackConfig.cmake" -B "$PWD/build"
ls build/*.deb
