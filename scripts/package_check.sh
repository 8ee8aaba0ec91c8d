#!/usr/bin/env bash
# Checks the Debian package: two clones of this commit, at paths of different
# names and lengths, give the same bytes, and lintian, pedantic, has nothing
# to say about it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_missing.sh lintian

commit=$(git rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_in() {
  local checkout=$1
  git clone --quiet --no-checkout "$PWD" "$checkout"
  git -C "$checkout" checkout --quiet --detach "$commit"
  (cd "$checkout" && scripts/package.sh build/package)
}

build_in "$work/a"
build_in "$work/another-checkout-of-the-loaders"
first=$(ls "$work"/a/build/*.deb)
second=$(ls "$work"/another-checkout-of-the-loaders/build/*.deb)
cmp "$first" "$second"
echo "Two clones of $(git log -1 --format=%h "$commit") at different paths give the same package: $(basename "$second")"

lintian --pedantic --fail-on error,warning,info,pedantic "$second"
echo "lintian --pedantic: nothing to report"
