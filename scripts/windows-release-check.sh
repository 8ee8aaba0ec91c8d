#!/usr/bin/env bash
# Proves the Windows release (scripts/windows-release.sh) under Wine and Xvfb,
# in a fresh Wine prefix each run:
#   - each program's version resource and manifest, read from the file;
#   - the installer, silent, in Russian (/LANG=ru): the files, the Start menu
#     shortcuts (named in Russian, starting the installed programs with
#     --lang ru) and the uninstall registry entry;
#   - the installed STM_Tavro_Loader.exe, started from its shortcut's target,
#     updates the virtual board (its DLL put in place of the program's hidapi
#     for the check only, the shipped one put back after), with its pacing;
#   - the installed tavro-flash.exe --version and quellan-flash.exe --list;
#     Quellan_Loader.exe starts and lists the ports Wine maps;
#   - the installed tavro-flash.exe writes Russian into a console (a terminal
#     Wine serves) as into a pipe;
#   - the installed quellan-flash.exe, then Quellan_Loader.exe, update the
#     virtual transmitter on COM1, with Qt SerialPort's DLL of the Wine
#     variant (scripts/windows-qt.sh) in place of the shipped one for the
#     update only: Wine 8 cannot run the shipped one's wait for received
#     bytes;
#   - the zip unpacked into C:\Программы и данные\Loaders starts both windows
#     and updates the virtual board;
#   - the installer refuses while a program runs from the install folder;
#   - a second install over the first, in English (/LANG=en): the shortcuts
#     named in English, starting the programs with --lang en, and no Russian
#     ones left;
#   - the uninstaller, silent, leaves no file, shortcut or registry key.
# One line per step, then "N passed, M failed"; the exit status is 1 when a
# step failed.
#   scripts/windows-release-check.sh [--serialport-source DIR|ARCHIVE]
# The option gives Qt SerialPort's source for the Wine variant, when it is
# not built yet. Installs what it needs. Not part of CI.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
export LOADERS_QT_WIN_CACHE=${LOADERS_QT_WIN_CACHE:-$HOME/.cache/loaders-qt-win}
RELEASE=${WINDOWS_RELEASE_DIR:-$ROOT/build-windows-release}
WORK=${WINDOWS_RELEASE_CHECK_DIR:-$ROOT/build-windows-release-check}
RIG=$ROOT/scripts/windows-wine
PER_REPORT_US=12000
INSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Loaders'
# The Start menu shortcuts' names in each language, as the installer gives
# them: the windows' titles.
declare -A AUTOPILOT_TITLE=([ru]='Tavro Autopilot — Загрузчик ПО автопилота'
                            [en]='Tavro Autopilot — Autopilot Firmware Loader')
declare -A TRANSMITTER_TITLE=([ru]='Brenvik i6 — Загрузчик прошивки' [en]='Brenvik i6 — Firmware Loader')
# Windows' identifiers of the languages, as the installer keeps them.
declare -A LANGUAGE_ID=([ru]=1049 [en]=1033)

# Before any step: what the check stands on; a failure here ends the run.
fail_setup() { echo "setup failed: $*" >&2; exit 1; }
scripts/install_missing.sh build-essential cmake ninja-build pkg-config libhidapi-dev \
    qt6-base-dev qt6-serialport-dev libgtest-dev libgmock-dev g++-mingw-w64-x86-64-posix \
    wine wine64 xvfb xdotool scrot tmux python3 python3-pefile unzip >&2 || fail_setup "packages"
shopt -s nullglob
setups=("$RELEASE"/Loaders-*-setup.exe)
zips=("$RELEASE"/Loaders-*-win64.zip)
shopt -u nullglob
((${#setups[@]} == 1 && ${#zips[@]} == 1)) || fail_setup "no release in $RELEASE: run scripts/windows-release.sh"
setup=${setups[0]}
zip=${zips[0]}
folder=${zip%-win64.zip}
[ -d "$folder" ] || fail_setup "the release folder $folder is missing"
version=${folder##*/Loaders-}

# The virtual board as a Windows DLL, against the release's Qt base.
# sed reads all it is given: head could close the pipe on the script, which pipefail makes a failure.
qt=$(scripts/windows-qt.sh --variant release | sed -n 1p) || fail_setup "Qt for Windows"
wine_serialport=$(scripts/windows-qt.sh --variant wine "$@" | sed -n 2p) || fail_setup "Qt SerialPort for Wine"
serialport_dll=$wine_serialport/bin/Qt6SerialPort.dll
[ -f "$serialport_dll" ] || fail_setup "no $serialport_dll"
cmake -S "$RIG" -B "$WORK/board" -G Ninja -DCMAKE_BUILD_TYPE=Release --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DHIDAPI_HEADER_DIR="$(pkg-config --variable=includedir hidapi-hidraw)/hidapi" >&2 &&
    cmake --build "$WORK/board" --target virtual_board_preload >&2 || fail_setup "the virtual board DLL"
board_dll=$WORK/board/virtual_board/hidapi.dll
[ -f "$board_dll" ] || fail_setup "no $board_dll"
# The virtual transmitter, a Linux program on a pseudo-terminal, which Wine
# serves as COM1; a pseudo-terminal answers Wine's query for modem lines
# only with the preloaded library.
cmake -S . -B "$WORK/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo --log-level=WARNING >&2 &&
    cmake --build "$WORK/native" --target run_virtual_transmitter >&2 || fail_setup "the virtual transmitter"
transmitter=$WORK/native/sim/virtual_transmitter/run_virtual_transmitter
modem_lines=$WORK/pty_modem_lines.so
cc -shared -fPIC -O2 -Wall -Wextra -o "$modem_lines" "$RIG/pty_modem_lines.c" -ldl || fail_setup "the modem lines library"

run=$(mktemp -d)
export WINEPREFIX=$WORK/wineprefix WINEDEBUG=-all LC_ALL=C.UTF-8
# No Mono or Gecko to offer, and no menu entries made on this machine.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# A tmux server of this run's own, for the console.
TMUX_SOCKET=loaders-release-check-$$
cleanup() {
    kill "${program_pid:-}" "${transmitter_pid:-}" "${xvfb_pid:-}" 2>/dev/null
    tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null
    wineserver -k >/dev/null 2>&1
    # What the programs wrote, for a failed step.
    cp "$run/programs.log" "$WORK/" 2>/dev/null
    rm -rf "$run"
}
trap cleanup EXIT

# shellcheck source=windows-wine/window_helpers.sh
. "$RIG/window_helpers.sh"
# shellcheck source=windows-wine/transmitter_helpers.sh
. "$RIG/transmitter_helpers.sh"

rm -rf "$WINEPREFIX"
mkdir -p "$WORK"
wineboot --init >/dev/null 2>&1 || fail_setup "wineboot"
# A new prefix goes on setting itself up after wineboot returns.
timeout 300 wineserver -w || fail_setup "timed out after 300 s: the fresh Wine prefix to finish setting itself up"
# COM1 is a link that each update points at the transmitter of the moment;
# Wine reads its ports when it starts.
port_link=$WORK/com-port
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$port_link" /f >/dev/null 2>&1 || fail_setup "COM1 in Wine's registry"
timeout 60 wineserver -w || fail_setup "timed out after 60 s: Wine to take COM1"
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
    if [ -n "${transmitter_pid:-}" ]; then stop_transmitter 2>/dev/null; fi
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
# The shortcut named $1 starts the installed program $2 in language $3.
shortcut() {
    local title=$1 program=$2 language=$3 command
    [ -f "$menu/$title.lnk" ] || { echo "no Start menu shortcut «$title»: $(ls "$menu" | paste -sd ,)" >&2; return 1; }
    command=$(python3 "$RIG/lnk_target.py" "$menu/$title.lnk" | paste -sd ' ')
    [ "$command" = "$install_dir_windows\\$program --lang $language" ] ||
        { echo "«$title» starts «$command»" >&2; return 1; }
}

# The release is installed with the Start menu shortcuts of language $1 (en
# or ru) and those of no other.
installed() {
    local language=$1
    same_files "$install_dir" installed || { echo "the installed files differ from the release folder" >&2; return 1; }
    shortcut "${AUTOPILOT_TITLE[$language]}" STM_Tavro_Loader.exe "$language" || return 1
    shortcut "${TRANSMITTER_TITLE[$language]}" Quellan_Loader.exe "$language" || return 1
    [ "$(find "$menu" -name '*.lnk' | wc -l)" = 2 ] || { echo "shortcuts: $(ls "$menu" | paste -sd ,)" >&2; return 1; }
    [ "$(uninstall_value Language)" = "${LANGUAGE_ID[$language]}" ] ||
        { echo "the installation keeps language $(uninstall_value Language)" >&2; return 1; }
    local name value
    for name in DisplayName DisplayVersion Publisher DisplayIcon EstimatedSize UninstallString QuietUninstallString; do
        value=$(uninstall_value "$name")
        [ -n "$value" ] || { echo "the uninstall entry has no $name" >&2; return 1; }
    done
    [ "$(uninstall_value QuietUninstallString)" = "\"$install_dir_windows\\uninstall.exe\" /S" ] ||
        { echo "QuietUninstallString is $(uninstall_value QuietUninstallString)" >&2; return 1; }
    echo "$(uninstall_value DisplayName), $(($(uninstall_value EstimatedSize))) KB," \
        "2 shortcuts «${AUTOPILOT_TITLE[$language]}», «${TRANSMITTER_TITLE[$language]}» with --lang $language"
}

silent_install() {
    wine "$setup" /S /LANG=ru || { echo "the installer ended with status $?" >&2; return 1; }
    installed ru
}

# One image for the board, alone in the board window's working folder, from
# whose files the window chooses: a vector table that fits the board, then
# 30 KB of a pattern (480 reports).
board_image=$run/board/app.bin
mkdir "$run/board"
{ printf '\x00\x50\x00\x20\x31\x61\x00\x08'; head -c 30712 /dev/zero | tr '\0' '\132'; } >"$board_image"
# One for the transmitter: 58 KB.
i6_image=$run/i6.bin
head -c 59392 /dev/urandom >"$i6_image"

# Runs the command after $3 with the file $1 of the folder $2 replaced by
# $3; the shipped file is put back after, byte for byte.
with_file_replaced() {
    local name=$1 dir=$2 replacement=$3
    shift 3
    cp "$dir/$name" "$run/$name.shipped"
    cp "$replacement" "$dir/$name"
    local outcome=0
    "$@" || outcome=1
    cp "$run/$name.shipped" "$dir/$name"
    cmp -s "$dir/$name" "$folder/$name" || { echo "the shipped $name was not put back" >&2; return 1; }
    return $outcome
}

# STM_Tavro_Loader.exe (the command after $1, a Windows path, in the folder
# $1) updates the virtual board, put in place of its hidapi DLL for this
# update only.
update_board() {
    local dir=$1
    shift
    with_file_replaced libhidapi.dll "$dir" "$board_dll" board_update "$@"
}
board_update() {
    local times=$run/report_times.txt outcome=0
    rm -f "$times"
    (cd "$run/board" && VIRTUAL_BOARD_TIMES=$(winepath -w "$times") exec wine "$@" >>"$run/programs.log" 2>&1) &
    program_pid=$!
    board_window_update "$times" || outcome=1
    kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    program_pid=
    return $outcome
}
board_window_update() {
    local times=$1
    rm -f "$WORK/stm_tavro_loader_update.png"  # an earlier failure's
    wait_for 120 "the STM_Tavro_Loader window to open" find_window stm_tavro_loader || return 1
    sleep 3  # the board list fills
    click_colour 31a24c "flash button" || { shoot "$WORK/stm_tavro_loader_update.png"; return 1; }
    local expected=$(($(stat -c %s "$board_image") / 64 + 1))
    wait_for 120 "the board to receive all $expected reports" line_count "$times" "$expected" ||
        { shoot "$WORK/stm_tavro_loader_update.png"; return 1; }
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
    local command
    mapfile -t command < <(python3 "$RIG/lnk_target.py" "$menu/${AUTOPILOT_TITLE[ru]}.lnk")
    [ -n "${command[0]}" ] || { echo "no shortcut target" >&2; return 1; }
    # shellcheck disable=SC2086 # the shortcut's arguments, split as Windows would split these
    update_board "$install_dir" "${command[0]}" ${command[1]}
}

console_programs() {
    local said ports
    said=$(wine "$install_dir_windows\\tavro-flash.exe" --version | tr -d '\r' | sed -n 1p) ||
        { echo "tavro-flash.exe --version ended with status $?" >&2; return 1; }
    [[ $said == "tavro-flash $version" ]] || { echo "tavro-flash.exe --version says «$said»" >&2; return 1; }
    ports=$(wine "$install_dir_windows\\quellan-flash.exe" --list | tr -d '\r' | paste -sd ' ') ||
        { echo "quellan-flash.exe --list ended with status $?" >&2; return 1; }
    echo "$said; ports: ${ports:-none}"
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

# Each program's version resource and manifest, as Windows reads them.
marks() {
    /usr/bin/python3 scripts/windows-check/program_marks.py --version "$version" \
        "$folder"/{STM_Tavro_Loader,Quellan_Loader,tavro-flash,quellan-flash}.exe >&2 || return 1
    echo "version $version and a manifest in each of the 4 programs"
}

# tavro-flash.exe's help and an option error, in Russian on standard output
# and error: what a console (a terminal, for which Wine makes one) shows is
# what a pipe takes.
console_russian() {
    local program="$install_dir_windows\\tavro-flash.exe" piped shown
    piped=$({ wine "$program" --lang ru --help; wine "$program" --lang ru --no-such-option; } 2>&1 |
        tr -d '\r' | sed 's/ *$//')
    [[ $piped == *Использование:* ]] || { echo "no Russian into a pipe: «${piped%%$'\n'*}»" >&2; return 1; }
    tmux -u -L "$TMUX_SOCKET" new-session -d -x 120 -y 80 \
        "wine '$program' --lang ru --help; wine '$program' --lang ru --no-such-option; echo '== end'; sleep 600"
    wait_for 60 "tavro-flash.exe to end in the console" console_ended || return 1
    shown=$(tmux -L "$TMUX_SOCKET" capture-pane -p | sed -n '/^== end$/q;p' | sed 's/ *$//')
    tmux -L "$TMUX_SOCKET" kill-server
    if [ "$shown" != "$piped" ]; then
        diff <(echo "$piped") <(echo "$shown") >&2
        echo "the console shows «${shown%%$'\n'*}»" >&2
        return 1
    fi
    echo "«${shown%%$'\n'*}», «${shown##*$'\n'}» and $(($(wc -l <<<"$shown") - 2)) lines more, as into a pipe"
}
console_ended() { tmux -L "$TMUX_SOCKET" capture-pane -p | grep -qx '== end'; }

# quellan-flash.exe ($1, a Windows path) writes the image into the virtual
# transmitter on COM1.
console_transmitter_update() {
    local program=$1 status=0
    start_transmitter --pace --flash "$run/flash.bin" || return 1
    (cd "$run" && LD_PRELOAD=$modem_lines wine "$program" --port COM1 i6.bin) >"$run/quellan-flash.out" 2>&1 ||
        status=$?
    wait_for 10 "the port to be closed" has_line "$run/transmitter.log" "port closed"
    stop_transmitter
    if ((status)); then
        tr -d '\r' <"$run/quellan-flash.out" >&2
        echo "quellan-flash.exe ended with status $status" >&2
        return 1
    fi
    python3 "$RIG/check_flash.py" "$run/flash.bin" "$i6_image" >&2 || return 1
    tr -d '\r' <"$run/quellan-flash.out" | tail -n1
}
installed_quellan_flash() {
    with_file_replaced Qt6SerialPort.dll "$install_dir" "$serialport_dll" \
        console_transmitter_update "$install_dir_windows\\quellan-flash.exe"
}

# Quellan_Loader.exe ($1, a Windows path) writes the image into the virtual
# transmitter on COM1, in Russian, whose dialog and box it waits for.
window_transmitter_update() {
    local program=$1 outcome=0
    start_transmitter --pace --flash "$run/flash.bin" || return 1
    (cd "$run" && LD_PRELOAD=$modem_lines exec wine "$program" --lang ru >>"$run/programs.log" 2>&1) &
    program_pid=$!
    if wait_for 120 "the Quellan_Loader window to open" find_window quellan_loader; then
        sleep 2  # the port list fills
        transmitter_window_update "$i6_image" "$WORK/quellan_loader_update.png" || outcome=1
    else
        outcome=1
    fi
    kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    program_pid=
    ((outcome == 0)) && wait_for 10 "the port to be closed" has_line "$run/transmitter.log" "port closed" || outcome=1
    stop_transmitter
    ((outcome == 0)) && python3 "$RIG/check_flash.py" "$run/flash.bin" "$i6_image"
}
installed_quellan_loader() {
    with_file_replaced Qt6SerialPort.dll "$install_dir" "$serialport_dll" \
        window_transmitter_update "$install_dir_windows\\Quellan_Loader.exe"
}

zip_windows() {
    rm -rf "$zip_parent"
    mkdir -p "$zip_parent"
    unzip -q "$zip" -d "$zip_parent" && mv "$zip_parent/$(basename "$folder")" "$zip_dir" || return 1
    same_files "$zip_dir" || { echo "the unpacked zip differs from the release folder" >&2; return 1; }
    local board
    board=$(update_board "$zip_dir" "$zip_dir_windows\\STM_Tavro_Loader.exe") || return 1
    transmitter_window "$zip_dir_windows\\Quellan_Loader.exe" "$WORK/quellan_loader_zip.png" >/dev/null || return 1
    echo "from $zip_dir_windows: $board; Quellan_Loader open"
}

refused_while_running() {
    (cd "$run/board" && exec wine "$install_dir_windows\\STM_Tavro_Loader.exe" >>"$run/programs.log" 2>&1) &
    program_pid=$!
    wait_for 120 "the STM_Tavro_Loader window to open" find_window stm_tavro_loader || return 1
    local status=0
    wine "$setup" /S || status=$?
    ((status == 2)) || { echo "the installer ended with status $status while the program ran" >&2; return 1; }
    same_files "$install_dir" installed || { echo "the refused installer changed the installed files" >&2; return 1; }
    echo "status 2, files untouched"
}

install_over_install() {
    wine "$setup" /S /LANG=en || { echo "the second installer ended with status $?" >&2; return 1; }
    installed en
}

silent_uninstall() {
    # The uninstaller copies itself away and returns at once; its copy works on.
    wine "$install_dir_windows\\uninstall.exe" /S || { echo "the uninstaller ended with status $?" >&2; return 1; }
    wait_for 60 "the install folder to be removed" test ! -e "$install_dir" || { find "$install_dir" >&2; return 1; }
    [ ! -e "$menu" ] || { echo "the Start menu folder is left: $(ls "$menu")" >&2; return 1; }
    wine reg query "$INSTALL_KEY" >/dev/null 2>&1 && { echo "the uninstall key is left" >&2; return 1; }
    echo "no file, no shortcut, no key"
}

step "each program's version and manifest" marks
step "silent install in Russian" silent_install
step "installed STM_Tavro_Loader.exe from its shortcut updates the virtual board" installed_autopilot
step "installed tavro-flash.exe --version, quellan-flash.exe --list" console_programs
step "installed Quellan_Loader.exe lists the ports Wine maps" installed_transmitter
step "installed tavro-flash.exe writes Russian to a console as to a pipe" console_russian
step "installed quellan-flash.exe updates the virtual transmitter" installed_quellan_flash
step "installed Quellan_Loader.exe updates the virtual transmitter" installed_quellan_loader
step "the zip in C:\\Программы и данные\\Loaders" zip_windows
step "the installer refuses while a program runs" refused_while_running
step "a second install over the first, in English" install_over_install
step "silent uninstall" silent_uninstall
echo "$passed passed, $failed failed"
((failed == 0))
