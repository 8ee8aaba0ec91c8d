#!/usr/bin/env bash
# Sets up and builds (scripts/bootstrap.sh), then runs the tests: all of them,
# or those that the ctest options given pick. ctest itself first brings the
# build up to date, so a test never runs a stale binary.
#   scripts/test.sh                  every test
#   scripts/test.sh -R PATTERN       the tests whose names match PATTERN
#   scripts/test.sh --sanitize       every test, then again built with AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=false
if [ "${1:-}" = --sanitize ]; then
  sanitize=true
  shift
fi
[ "${CI:-}" = true ] && sanitize=true

scripts/bootstrap.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"

# The suite once more, built with AddressSanitizer and UBSan. The preload
# test puts the virtual board ahead of the sanitizer runtime, which the
# runtime would otherwise refuse.
if [ "$sanitize" = true ]; then
  scripts/sanitized_build.sh build-asan address,undefined
  ASAN_OPTIONS=verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
fi
