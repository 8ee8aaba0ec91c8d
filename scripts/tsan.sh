#!/usr/bin/env bash
# Builds everything with ThreadSanitizer into build-tsan/ and runs every test
# there. Qt's own libraries are not instrumented, so their inner threads look
# racy to it: scripts/tsan.supp silences reports that lie wholly inside Qt,
# so that a report in our code stands out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/sanitized_build.sh build-tsan thread
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp second_deadlock_stack=1"
ctest --test-dir build-tsan --output-on-failure --parallel "$(nproc)" --timeout 900
