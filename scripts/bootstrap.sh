#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing),
# then configures and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libhidapi-dev
  qt6-translations-l10n   # Qt's own texts in Russian, loaded by every program
  qt6-l10n-tools qt6-tools-dev   # lupdate and lrelease: the programs' English
  libgtest-dev libgmock-dev dbus-daemon
  binutils binutils-arm-none-eabi srecord   # the tests' HEX, S-record and ELF files, made and read by independent tools
  desktop-file-utils appstream
  g++-mingw-w64-x86-64-posix
  fonts-dejavu-core
  python3-jsonschema   # the tests validate the console programs' records against their schema
)

scripts/install_missing.sh "${PACKAGES[@]}"

[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
