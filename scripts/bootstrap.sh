#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then
# configures build/ and builds into it.
#   scripts/bootstrap.sh              everything: programs, tests, simulators, benchmarks
#   scripts/bootstrap.sh TARGET...    only these targets and what they are built from;
#                                     the packages the tests alone need are left out
set -euo pipefail
cd "$(dirname "$0")/.."

# What configuring and building the programs needs; GoogleTest too, since
# build/ is configured with the tests whichever targets are built.
PROGRAM_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libhidapi-dev
  qt6-translations-l10n   # Qt's own texts in Russian, loaded by every program
  qt6-l10n-tools qt6-tools-dev   # lupdate and lrelease: the programs' English
  fonts-dejavu-core
  libgtest-dev libgmock-dev
)
# What only running the tests and the Windows compile check need.
TEST_PACKAGES=(
  dbus-daemon
  binutils binutils-arm-none-eabi srecord   # the tests' HEX, S-record and ELF files, made and read by independent tools
  desktop-file-utils appstream
  man-db   # the manual pages, English and Russian, read by man and its index
  g++-mingw-w64-x86-64-posix
  python3-jsonschema   # the tests validate the console programs' records against their schema
  jq sqlite3           # the tests run the record log's documented queries
)

if (($#)); then
  scripts/install_missing.sh "${PROGRAM_PACKAGES[@]}"
else
  scripts/install_missing.sh "${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
fi

# Under CI nobody runs a debugger: line tables (-g1) are enough for a stack
# and compile a fifth to a quarter faster than full debug information.
flags=()
[ "${CI:-}" = true ] && flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}"
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build --parallel "$(nproc)" "${targets[@]}"
