#!/usr/bin/env bash
# Builds the Debian package of both programs: build/rcloaders_<version>_<arch>.deb.
# Installs the Debian packages it needs (only those missing), configures a
# release build for /usr in build/package and lets CPack make the package,
# with its dependencies worked out by dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libhidapi-dev
  dpkg-dev file
)

scripts/install_missing.sh "${PACKAGES[@]}"

# The compiler and linker flags, hardening included, that Debian builds its
# own packages with.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"

tree=build/package
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DLOADERS_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS"
cmake --build "$tree" --parallel "$(nproc)"
rm -f build/*.deb
cpack --config "$tree/CPackConfig.cmake" -B "$PWD/build"
ls build/*.deb
