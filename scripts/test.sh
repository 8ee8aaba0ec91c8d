#!/usr/bin/env bash
# Sets up and builds (scripts/bootstrap.sh), then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600

# Under CI, or with --sanitize: the suite once more, built with AddressSanitizer
# and UBSan. The preload test puts the virtual board ahead of the sanitizer
# runtime, which the runtime would otherwise refuse.
if [ "${CI:-}" = true ] || [ "${1:-}" = --sanitize ]; then
  scripts/sanitized_build.sh build-asan address,undefined
  ASAN_OPTIONS=verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" --timeout 600
fi
