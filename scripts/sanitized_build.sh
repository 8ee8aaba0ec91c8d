#!/usr/bin/env bash
# Configures and builds everything with sanitizers, in a build folder of its own.
#   scripts/sanitized_build.sh build-asan address,undefined
#   scripts/sanitized_build.sh build-tsan thread
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
sanitizers=$2

if [ ! -f "$dir/CMakeCache.txt" ]; then
  link="-fsanitize=$sanitizers"
  # Line tables only (-g1): enough for the reports' stacks, and a fifth to a
  # quarter quicker to compile than full debug information. No timing programs.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOADERS_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS="-fsanitize=$sanitizers -fno-omit-frame-pointer -fno-sanitize-recover=all" \
    -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link"
fi
cmake --build "$dir" --parallel "$(nproc)"
