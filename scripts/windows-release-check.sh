#!/usr/bin/env bash
# Proves the Windows release (scripts/windows-release.sh) under Wine and Xvfb,
# in a fresh Wine prefix each run:
#   - the installer, silent: the files, the Start menu shortcuts (pointing at
#     the installed programs) and the uninstall registry entry;
#   - the installed STM_Tavro_Loader.exe, started from its shortcut's target,
#     updates the virtual board (its DLL put in place of the program's hidapi
#     for the check only, the shipped one put back after), with its pacing;
#   - the installed tavro-flash.exe --version and quellan-flash.exe --list;
#     Quellan_Loader.exe starts and lists the ports Wine maps;
#   - the zip unpacked into C:\Программы и данные\Loaders starts both windows
#     and updates the virtual board;
#   - the installer refuses while a program runs from the install folder;
#   - a second install over the first;
#   - the uninstaller, silent, leaves no file, shortcut or registry key.
# One line per step, then "N passed, M failed"; the exit status is 1 when a
# step failed.
#   scripts/windows-release-check.sh
# Installs what it needs. Not part of CI.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
export LOADERS_QT_WIN_CACHE=${LOADERS_QT_WIN_CACHE:-$HOME/.cache/loaders-qt-win}
RELEASE=${WINDOWS_RELEASE_DIR:-$ROOT/build-windows-release}
WORK=${WINDOWS_RELEASE_CHECK_DIR:-$ROOT/build-windows-release-check}
RIG=$ROOT/scripts/windows-wine
PER_REPORT_US=12000
INSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Loaders'
AUTOPILOT_TITLE='Tavro Autopilot — Загрузчик ПО автопилота'
TRANSMITTER_TITLE='Brenvik i6 — Загрузчик прошивки'

# Before any step: what the check stands on; a failure here ends the run.
fail_setup() { echo "setup failed: $*" >&2; exit 1; }
scripts/install_missing.sh cmake ninja-build pkg-config libhidapi-dev g++-mingw-w64-x86-64-posix \
    wine wine64 xvfb xdotool scrot python3 unzip >&2 || fail_setup "packages"
shopt -s nullglob
setups=("$RELEASE"/Loaders-*-setup.exe)
zips=("$RELEASE"/Loaders-*-win64.zip)
shopt -u nullglob
((${#setups[@]} == 1 && ${#zips[@]} == 1)) || fail_setup "no release in $RELEASE: run scripts/windows-release.sh"
setup=${setups[0]}
zip=${zips[0]}
folder=${zip%-win64.zip}
[ -d "$folder" ] || fail_setup "the release folder $folder is missing"

# The virtual board as a Windows DLL, against the release's Qt base.
qt=$(scripts/windows-qt.sh --variant release | head -n1) || fail_setup "Qt for Windows"
cmake -S "$RIG" -B "$WORK/board" -G Ninja -DCMAKE_BUILD_TYPE=Release --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DHIDAPI_HEADER_DIR="$(pkg-config --variable=includedir hidapi-hidraw)/hidapi" >&2 &&
    cmake --build "$WORK/board" --target virtual_board_preload >&2 || fail_setup "the virtual board DLL"
board_dll=$WORK/board/virtual_board/hidapi.dll
[ -f "$board_dll" ] || fail_setup "no $board_dll"

run=$(mktemp -d)
export WINEPREFIX=$WORK/wineprefix WINEDEBUG=-all LC_ALL=C.UTF-8
# No Mono or Gecko to offer, and no menu entries made on this machine.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
    kill "${program_pid:-}" "${xvfb_pid:-}" 2>/dev/null
    wineserver -k >/dev/null 2>&1
    rm -rf "$run"
}
trap cleanup EXIT

# shellcheck source=windows-wine/window_helpers.sh
. "$RIG/window_helpers.sh"

rm -rf "$WINEPREFIX"
mkdir -p "$WORK"
wineboot --init >/dev/null 2>&1 || fail_setup "wineboot"
# A new prefix goes on setting itself up after wineboot returns.
timeout 300 wineserver -w || fail_setup "timed out after 300 s: the fresh Wine prefix to finish setting itself up"
wineserver -p 2>"$run/wineserver.log"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$run/display" 2>/dev/null &
xvfb_pid=$!
wait_for 10 "Xvfb to accept clients" test -s "$run/display" || exit 1
DISPLAY=:$(head -n1 "$run/display")
export DISPLAY

drive_c=$WINEPREFIX/drive_c
install_dir=$drive_c/Program\ Files/Loaders
install_dir_windows='C:\Program Files\Loaders'
menu=$drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Loaders
zip_parent=$drive_c/Программы\ и\ данные
zip_dir=$zip_parent/Loaders
zip_dir_windows='C:\Программы и данные\Loaders'

passed=0 failed=0
# Runs step $1 (its name) by the command after it; prints one line: ok with
# the last line the step printed, or FAIL with the last it wrote on standard
# error.
step() {
    local name=$1
    shift
    : >"$run/detail"
    if "$@" 2>"$run/error" >"$run/detail"; then
        passed=$((passed + 1))
        printf 'ok    %s%s\n' "$name" "$(tail -n1 "$run/detail" | sed 's/^./: &/')"
    else
        failed=$((failed + 1))
        printf 'FAIL  %s: %s\n' "$name" "$(tail -n1 "$run/error")"
    fi
    kill "${program_pid:-}" 2>/dev/null && wait "$program_pid" 2>/dev/null
    program_pid=
}

# The folder $1 holds exactly the release folder's files, byte for byte
# (and the uninstaller, when $2 is "installed").
same_files() {
    local extra=()
    [ "${2:-}" = installed ] && extra=(-x uninstall.exe)
    diff -r -q "${extra[@]}" "$folder" "$1" >&2 || return 1
    if [ "${2:-}" = installed ]; then
        [ -f "$1/uninstall.exe" ] || { echo "no uninstall.exe" >&2; return 1; }
    fi
}
uninstall_value() {
    wine reg query "$INSTALL_KEY" /v "$1" 2>/dev/null | tr -d '\r' |
        awk -v name="$1" '$1 == name { sub(/^[ ]*[^ ]+[ ]+[^ ]+[ ]+/, ""); print }'
}
installed() {
    same_files "$install_dir" installed || { echo "the installed files differ from the release folder" >&2; return 1; }
    local title target
    for title in "$AUTOPILOT_TITLE" "$TRANSMITTER_TITLE"; do
        [ -f "$menu/$title.lnk" ] || { echo "no Start menu shortcut «$title»" >&2; return 1; }
    done
    target=$(python3 "$RIG/lnk_target.py" "$menu/$AUTOPILOT_TITLE.lnk")
    [ "$target" = "$install_dir_windows\\STM_Tavro_Loader.exe" ] || { echo "«$AUTOPILOT_TITLE» points at $target" >&2; return 1; }
    target=$(python3 "$RIG/lnk_target.py" "$menu/$TRANSMITTER_TITLE.lnk")
    [ "$target" = "$install_dir_windows\\Quellan_Loader.exe" ] || { echo "«$TRANSMITTER_TITLE» points at $target" >&2; return 1; }
    local name value
    for name in DisplayName DisplayVersion Publisher DisplayIcon EstimatedSize UninstallString QuietUninstallString; do
        value=$(uninstall_value "$name")
        [ -n "$value" ] || { echo "the uninstall entry has no $name" >&2; return 1; }
    done
    [ "$(uninstall_value QuietUninstallString)" = "\"$install_dir_windows\\uninstall.exe\" /S" ] ||
        { echo "QuietUninstallString is $(uninstall_value QuietUninstallString)" >&2; return 1; }
    echo "$(uninstall_value DisplayName), $(($(uninstall_value EstimatedSize))) KB, 2 shortcuts"
}

silent_install() {
    wine "$setup" /S || { echo "the installer ended with status $?" >&2; return 1; }
    installed
}

# One image for the board in the working folder, which the window chooses:
# a vector table that fits the board, then 30 KB of a pattern (480 reports).
{ printf '\x00\x50\x00\x20\x31\x61\x00\x08'; head -c 30712 /dev/zero | tr '\0' '\132'; } >"$run/app.bin"

# STM_Tavro_Loader.exe ($1, a Windows path, in the folder $2) updates the
# virtual board, put in place of its hidapi DLL for this update only.
update_board() {
    local program=$1 dir=$2 times=$run/report_times.txt
    cp "$dir/libhidapi.dll" "$run/libhidapi.dll.shipped"
    cp "$board_dll" "$dir/libhidapi.dll"
    rm -f "$times"
    (cd "$run" && VIRTUAL_BOARD_TIMES=$(winepath -w "$times") exec wine "$program" >>"$run/programs.log" 2>&1) &
    program_pid=$!
    local outcome=0
    board_update "$times" || outcome=1
    kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    program_pid=
    cp "$run/libhidapi.dll.shipped" "$dir/libhidapi.dll"
    cmp -s "$dir/libhidapi.dll" "$folder/libhidapi.dll" || { echo "the shipped libhidapi.dll was not put back" >&2; return 1; }
    return $outcome
}
board_update() {
    local times=$1
    wait_for 120 "the STM_Tavro_Loader window to open" find_window stm_tavro_loader || return 1
    sleep 3  # the board list fills
    click_colour 31a24c "flash button" || return 1
    local expected=$(($(stat -c %s "$run/app.bin") / 64 + 1))
    wait_for 120 "the board to receive all $expected reports" line_count "$times" "$expected" || return 1
    # The first report is the header; the pacing is how much longer the data
    # reports took than their fixed per-report wait.
    awk -v per="$PER_REPORT_US" '
        { t[NR] = $1 }
        END {
            reports = NR - 1
            printf "%d data reports in %.3f s, pacing ratio %.4f\n",
                   reports, (t[NR] - t[2]) / 1e6, (t[NR] - t[2]) / ((reports - 1) * per)
        }' "$times"
}

installed_autopilot() {
    local target
    target=$(python3 "$RIG/lnk_target.py" "$menu/$AUTOPILOT_TITLE.lnk")
    [ -n "$target" ] || { echo "no shortcut target" >&2; return 1; }
    update_board "$target" "$install_dir"
}

console_programs() {
    local version ports
    version=$(wine "$install_dir_windows\\tavro-flash.exe" --version | tr -d '\r' | head -n1) ||
        { echo "tavro-flash.exe --version ended with status $?" >&2; return 1; }
    [[ $version == "tavro-flash ${folder##*-}" ]] || { echo "tavro-flash.exe --version says «$version»" >&2; return 1; }
    ports=$(wine "$install_dir_windows\\quellan-flash.exe" --list | tr -d '\r' | paste -sd ' ') ||
        { echo "quellan-flash.exe --list ended with status $?" >&2; return 1; }
    echo "$version; ports: ${ports:-none}"
}

# The ports Wine maps in this prefix, as Windows names them.
mapped_ports() {
    find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com*' -printf '%f\n' | tr '[:lower:]' '[:upper:]' | sort -V | paste -sd ' '
}

# Quellan_Loader.exe ($1, a Windows path) opens its window; the ports it
# lists are those quellan-flash.exe of the same folder lists, which must be
# those Wine maps. A picture of the window goes to $2.
transmitter_window() {
    local program=$1 picture=$2 listed mapped
    listed=$(wine "${program%\\*}\\quellan-flash.exe" --list | tr -d '\r' | sort -V | paste -sd ' ')
    mapped=$(mapped_ports)
    [ "$listed" = "$mapped" ] || { echo "ports listed «$listed», Wine maps «$mapped»" >&2; return 1; }
    (cd "$run" && exec wine "$program" >>"$run/programs.log" 2>&1) &
    program_pid=$!
    wait_for 120 "the Quellan_Loader window to open" find_window quellan_loader || return 1
    sleep 2  # the port list fills
    shoot "$picture"
    echo "window open, ports ${listed:-none}"
}

installed_transmitter() {
    transmitter_window "$install_dir_windows\\Quellan_Loader.exe" "$WORK/quellan_loader_installed.png"
}

zip_windows() {
    rm -rf "$zip_parent"
    mkdir -p "$zip_parent"
    unzip -q "$zip" -d "$zip_parent" && mv "$zip_parent/$(basename "$folder")" "$zip_dir" || return 1
    same_files "$zip_dir" || { echo "the unpacked zip differs from the release folder" >&2; return 1; }
    local board
    board=$(update_board "$zip_dir_windows\\STM_Tavro_Loader.exe" "$zip_dir") || return 1
    transmitter_window "$zip_dir_windows\\Quellan_Loader.exe" "$WORK/quellan_loader_zip.png" >/dev/null || return 1
    echo "from $zip_dir_windows: $board; Quellan_Loader open"
}

refused_while_running() {
    (cd "$run" && exec wine "$install_dir_windows\\STM_Tavro_Loader.exe" >>"$run/programs.log" 2>&1) &
    program_pid=$!
    wait_for 120 "the STM_Tavro_Loader window to open" find_window stm_tavro_loader || return 1
    local status=0
    wine "$setup" /S || status=$?
    ((status == 2)) || { echo "the installer ended with status $status while the program ran" >&2; return 1; }
    same_files "$install_dir" installed || { echo "the refused installer changed the installed files" >&2; return 1; }
    echo "status 2, files untouched"
}

install_over_install() {
    wine "$setup" /S || { echo "the second installer ended with status $?" >&2; return 1; }
    installed
}

silent_uninstall() {
    # The uninstaller copies itself away and returns at once; its copy works on.
    wine "$install_dir_windows\\uninstall.exe" /S || { echo "the uninstaller ended with status $?" >&2; return 1; }
    wait_for 60 "the install folder to be removed" test ! -e "$install_dir" || { find "$install_dir" >&2; return 1; }
    [ ! -e "$menu" ] || { echo "the Start menu folder is left: $(ls "$menu")" >&2; return 1; }
    wine reg query "$INSTALL_KEY" >/dev/null 2>&1 && { echo "the uninstall key is left" >&2; return 1; }
    echo "no file, no shortcut, no key"
}

step "silent install" silent_install
step "installed STM_Tavro_Loader.exe from its shortcut updates the virtual board" installed_autopilot
step "installed tavro-flash.exe --version, quellan-flash.exe --list" console_programs
step "installed Quellan_Loader.exe lists the ports Wine maps" installed_transmitter
step "the zip in C:\\Программы и данные\\Loaders" zip_windows
step "the installer refuses while a program runs" refused_while_running
step "a second install over the first" install_over_install
step "silent uninstall" silent_uninstall
echo "$passed passed, $failed failed"
((failed == 0))
