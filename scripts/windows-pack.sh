#!/usr/bin/env bash
# Packs a Windows release folder, named Loaders-<version> and holding
# everything that ships, into three files beside it:
#   Loaders-<version>-win64.zip   the folder as it is
#   Loaders-<version>-setup.exe   its installer (packaging/windows/loaders.nsi)
#   SHA256SUMS                    of both
# The same folder contents give the same bytes: every date is
# SOURCE_DATE_EPOCH (which must be set), entries go in byte order, with fixed
# permissions and no owners.
#   scripts/windows-pack.sh FOLDER
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
folder=$(cd "${1:?usage: $0 FOLDER}" && pwd)
name=$(basename "$folder")
version=${name#Loaders-}
out=$(dirname "$folder")
: "${SOURCE_DATE_EPOCH:?must be set: the date of the last commit}"
# The programs' version: "1.0", or git describe's "1.0-3-g1a2b3c4d5e6f" and
# "-dirty" between releases.
[[ $name == Loaders-* && $version =~ ^[0-9]+(\.[0-9]+){1,3}(-[0-9A-Za-z]+)*$ ]] ||
    { echo "not a release folder (Loaders-<version>): $folder" >&2; exit 2; }

"$HERE/scripts/install_missing.sh" zip nsis >&2

cd "$out"
# Every path in the folder, in byte order; NSIS reads '$' and '"' as its own,
# so only plain names are packed.
mapfile -t paths < <(find "$name" -mindepth 1 | LC_ALL=C sort)
for path in "${paths[@]}"; do
    [[ $path =~ ^[A-Za-z0-9._+/-]+$ ]] || { echo "a name the installer cannot carry: $path" >&2; exit 1; }
done
find "$name" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

zip_file=$name-win64.zip
rm -f "$zip_file"
# -X leaves out owners and the extra time fields; DOS times are local times.
printf '%s\n' "$name" "${paths[@]}" | TZ=UTC zip -X -9 -q -@ "$zip_file"

# The installer's file lists: File lines folder by folder, Delete lines, then
# each folder removed deepest first.
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
# shellcheck disable=SC2016 # $INSTDIR is NSIS's
windows() { local rel=${1#"$name"}; rel=${rel#/}; printf '$INSTDIR%s' "${rel:+\\${rel//\//\\}}"; }
for path in "$name" "${paths[@]}"; do
    [ -d "$path" ] || continue
    printf 'SetOutPath "%s"\n' "$(windows "$path")"
    find "$path" -mindepth 1 -maxdepth 1 -type f | LC_ALL=C sort |
        while read -r file; do printf 'File "%s"\n' "$out/$file"; done
done >"$lists/install.nsh"
for path in "${paths[@]}"; do
    if [ -f "$path" ]; then printf 'Delete "%s"\n' "$(windows "$path")"; fi
done >"$lists/uninstall.nsh"
for ((i = ${#paths[@]} - 1; i >= 0; --i)); do
    if [ -d "${paths[i]}" ]; then printf 'RMDir "%s"\n' "$(windows "${paths[i]}")"; fi
done >>"$lists/uninstall.nsh"

# The four numbers Windows shows: the version's leading ones, then zeros, as
# the programs' own version resources have them.
quad=${version%%-*}
while [[ $quad =~ ^[0-9]+(\.[0-9]+){0,2}$ ]]; do quad=$quad.0; done
setup_file=$name-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DVERSION_QUAD="$quad" \
    -DFOLDER="$folder" -DINSTALL_LIST="$lists/install.nsh" -DUNINSTALL_LIST="$lists/uninstall.nsh" \
    -DOUTFILE="$out/$setup_file" "$HERE/packaging/windows/loaders.nsi" >&2

sha256sum "$zip_file" "$setup_file" >SHA256SUMS
cat SHA256SUMS
