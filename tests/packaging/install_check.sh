#!/usr/bin/env bash
# Installs a build into a scratch folder, as a package would lay it out
# under /usr, and checks what a desktop finds there: the programs, the udev
# rule, the icons each desktop entry names, and desktop entries and
# metainfo that the freedesktop and AppStream validators accept.
#   install_check.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=$stage/usr
cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
fail() { echo "FAIL: $*" >&2; status=1; }

for file in bin/STM_Tavro_Loader bin/Quellan_Loader bin/tavro-flash bin/quellan-flash lib/udev/rules.d/60-stm-tavro-loader.rules \
            share/doc/rcloaders/copyright share/doc/rcloaders/changelog.gz \
            share/doc/rcloaders/log-format.md share/doc/rcloaders/log-format.schema.json \
            share/doc/rcloaders/guide-ru.md share/doc/rcloaders/guide-en.md \
            share/doc/rcloaders/console.md share/doc/rcloaders/console-ru.md; do
  [ -f "$prefix/$file" ] || fail "$file not installed"
done
for program in STM_Tavro_Loader Quellan_Loader tavro-flash quellan-flash; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
  # Each manual page, English and Russian, reads without a warning from
  # groff, and man's index finds the program's name and summary in it.
  for pages in share/man/man1 share/man/ru/man1; do
    page=$prefix/$pages/$program.1.gz
    [ -f "$page" ] || { fail "$pages/$program.1.gz not installed"; continue; }
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$pages/$program.1.gz: $warnings"
    lexgrog "$page" | grep -q ": \"$program - " || fail "$pages/$program.1.gz has no name line that man's index reads"
  done
done

entries=("$prefix"/share/applications/*.desktop)
if [ "${#entries[@]}" -ne 2 ] || [ ! -f "${entries[0]}" ]; then
  fail "expected two desktop entries"
fi
for entry in "${entries[@]}"; do
  desktop-file-validate "$entry" || fail "$entry rejected"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$prefix/bin/$exec_name" ] || fail "$entry starts $exec_name, which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for size in 16 32 48 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] ||
      fail "$entry names icon $icon, missing at ${size}x${size}"
  done
  id=$(basename "$entry" .desktop)
  metainfo=$prefix/share/metainfo/$id.metainfo.xml
  [ -f "$metainfo" ] || fail "no metainfo for $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "$metainfo does not launch $id.desktop"
done
appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml || fail "metainfo rejected"

# Every file the manual pages and the metainfo name is where this build
# installs it, under the prefix it was configured for.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
mapfile -t named < <({ zcat "$prefix"/share/man/man1/*.1.gz "$prefix"/share/man/ru/man1/*.1.gz; cat "$prefix"/share/metainfo/*.xml; } |
                     grep -o "$configured/[^ ,;<]*" | sed 's/\.$//' | sort -u)
((${#named[@]})) || fail "the manual pages name no installed file under $configured"
for path in "${named[@]}"; do
  [ -f "$prefix${path#"$configured"}" ] || fail "$path is named but not installed"
done

# Every relative link of an installed guide names an installed file.
for guide in "$prefix"/share/doc/rcloaders/*.md; do
  while read -r target; do
    [ -f "$(dirname "$guide")/$target" ] || fail "$(basename "$guide") links to $target, which is not installed"
  done < <(grep -o '](\([^)#:]\+\)' "$guide" | sed 's/^](//' | sort -u)
done
exit "$status"
