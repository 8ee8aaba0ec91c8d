#!/usr/bin/env bash
# Checks the Debian package: two builds of this commit in two build folders
# give the same bytes, and lintian, pedantic, has nothing to say about it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_missing.sh lintian

kept=$(mktemp -d)
trap 'rm -rf "$kept"' EXIT
first=$(scripts/package.sh build/package | tail -n 1)
mv "$first" "$kept/"
second=$(scripts/package.sh build/package-again | tail -n 1)
cmp "$kept/$(basename "$first")" "$second"
echo "Two builds of $(git log -1 --format=%h) give the same package: $second"

lintian --pedantic --fail-on error,warning,info,pedantic "$second"
echo "lintian --pedantic: nothing to report"
