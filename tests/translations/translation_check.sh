#!/bin/sh
# Fails unless every text of the code has a finished translation: lupdate
# reads the code into a copy of the catalogue, and lrelease must then find
# every text of it translated.
#   translation_check.sh LUPDATE LRELEASE CATALOGUE SOURCE_FOLDER... -- LUPDATE_OPTION...
set -eu
lupdate=$1 lrelease=$2 catalogue=$3
shift 3
folders=
while [ "$1" != -- ]; do folders="$folders $1"; shift; done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$catalogue" "$work/check.ts"
# shellcheck disable=SC2086
"$lupdate" "$@" $folders -ts "$work/check.ts" >"$work/lupdate.log" 2>&1 || { cat "$work/lupdate.log"; exit 1; }
"$lrelease" "$work/check.ts" -qm "$work/check.qm" >"$work/lrelease.log" 2>&1 || { cat "$work/lrelease.log"; exit 1; }
cat "$work/lupdate.log" "$work/lrelease.log"
grep -q '(0 new and ' "$work/lupdate.log" || { echo "texts of the code missing from $catalogue"; exit 1; }
grep -q ' 0 unfinished)' "$work/lrelease.log" || { echo "unfinished translations in $catalogue"; exit 1; }
if grep -q 'untranslated' "$work/lrelease.log"; then echo "untranslated texts in $catalogue"; exit 1; fi
