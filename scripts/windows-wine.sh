#!/usr/bin/env bash
# Runs the Windows build of both programs under Wine and Xvfb, with the
# virtual devices of sim/ in place of the hardware:
#   - STM_Tavro_Loader.exe: a whole update of the virtual board, built as the
#     hidapi.dll the program loads; the pacing the board measured; a
#     screenshot in the build folder;
#   - tavro-flash.exe --all with two virtual boards;
#   - Quellan_Loader.exe: a whole 58 KB update of the virtual transmitter on a
#     pseudo-terminal that Wine serves as COM1, at 115200 baud; the update's
#     time against its time on the wire; a screenshot in the build folder;
#   - quellan-flash.exe through the transmitter's fault plans, each also run
#     by the Linux build: the outcomes side by side, and every "ok" checked
#     against the transmitter's flash.
#
#   scripts/windows-wine.sh [--serialport-source DIR|ARCHIVE]
#
# Qt for Windows is built once by scripts/windows-qt.sh into
# ${LOADERS_QT_WIN_CACHE:-~/.cache/loaders-qt-win} (about an hour on two
# cores), with Qt SerialPort patched for Wine in a prefix of its own; the
# option (or QT_SERIALPORT_SOURCE) gives it Qt SerialPort's source.
# Installs what it needs. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export LOADERS_QT_WIN_CACHE=${LOADERS_QT_WIN_CACHE:-$HOME/.cache/loaders-qt-win}
WORK=${WINDOWS_WINE_DIR:-$ROOT/build-windows-wine}
RIG=$ROOT/scripts/windows-wine
PER_REPORT_US=12000
PORT=COM1
started=$SECONDS
# One line for whatever stops the run; a time-out has said what it waited for.
trap '[ -n "${timed_out:-}" ] || echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR

scripts/install_missing.sh build-essential cmake ninja-build pkg-config python3 \
    qt6-base-dev qt6-serialport-dev libhidapi-dev g++-mingw-w64-x86-64-posix dpkg-dev xz-utils \
    wine wine64 xvfb xdotool scrot

# shellcheck source=windows-wine/window_helpers.sh
. "$RIG/window_helpers.sh"
# shellcheck source=windows-wine/transmitter_helpers.sh
. "$RIG/transmitter_helpers.sh"

qt_prefixes=$(scripts/windows-qt.sh --variant wine "$@")
{ read -r qt; read -r serialport; } <<<"$qt_prefixes"
cross=(-G Ninja -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake"
       -DQT_ADDITIONAL_PACKAGES_PREFIX_PATH="$serialport"
       -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake")

echo "== the virtual board as hidapi.dll"
cmake -S "$RIG" -B "$WORK/board" "${cross[@]}" --log-level=WARNING \
    -DHIDAPI_HEADER_DIR="$(pkg-config --variable=includedir hidapi-hidraw)/hidapi" \
    -DCMAKE_INSTALL_PREFIX="$WORK/hidapi"
cmake --build "$WORK/board" --target virtual_board_preload
cmake --install "$WORK/board" >/dev/null

echo "== the programs for Windows and their folder"
cmake -S . -B "$WORK/program" "${cross[@]}" --log-level=WARNING \
    -Dhidapi_DIR="$WORK/hidapi/lib/cmake/hidapi"
cmake --build "$WORK/program"
rm -rf "$WORK/folder"
cmake --install "$WORK/program" --prefix "$WORK/folder"
folder=$WORK/folder/bin
ls "$folder" "$folder"/*/
for program in STM_Tavro_Loader tavro-flash Quellan_Loader quellan-flash; do
    [ -f "$folder/$program.exe" ] || { echo "not built: $program.exe" >&2; exit 1; }
done

echo "== the virtual transmitter and quellan-flash for Linux"
cmake -S . -B "$WORK/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo --log-level=WARNING
cmake --build "$WORK/native" --target run_virtual_transmitter quellan-flash
transmitter=$WORK/native/sim/virtual_transmitter/run_virtual_transmitter
linux_flash=$WORK/native/transmitter/quellan-flash
modem_lines=$WORK/pty_modem_lines.so
cc -shared -fPIC -O2 -Wall -Wextra -o "$modem_lines" "$RIG/pty_modem_lines.c" -ldl
echo "builds done after $((SECONDS - started)) s"

echo "== Wine"
export WINEPREFIX=$LOADERS_QT_WIN_CACHE/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The program $1 runs with the arguments after it, in Russian, whose texts
# this run reads, whatever language Wine gives them.
win() { LD_PRELOAD=$modem_lines wine "$1" --lang ru "${@:2}"; }
run=$(mktemp -d)
cleanup() {
    kill "${program_pid:-}" "${transmitter_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$run"
}
trap cleanup EXIT
# A new prefix goes on setting itself up after wineboot returns; a program
# started meanwhile may take minutes to show its window.
[ -d "$WINEPREFIX" ] || wineboot --init
wineserver -w
# COM1 is the virtual transmitter's pseudo-terminal, through a link that each
# run points at the transmitter of the moment. Wine reads its ports when it
# starts.
port_link=$WORK/com-port
mapped=$({ win reg query 'HKLM\Software\Wine\Ports' /v "$PORT" 2>/dev/null || true; } | tr -d '\r' |
         awk -v port="$PORT" '$1 == port { print $3 }')
if [ "$mapped" != "$port_link" ]; then
    win reg add 'HKLM\Software\Wine\Ports' /v "$PORT" /d "$port_link" /f >/dev/null
fi
# Then one server for every program from here on, its messages (an object
# dump when a program is ended from outside) apart from the programs' output.
wineserver -w
wineserver -p 2>"$run/wineserver.log"
echo "Wine prefix ready after $((SECONDS - started)) s"

# Xvfb picks a free display and names it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$run/display" &
xvfb_pid=$!
wait_for 10 "Xvfb to accept clients" test -s "$run/display"
DISPLAY=:$(head -n1 "$run/display")
export DISPLAY

# One image for the board in the working folder, which the file card chooses:
# a vector table that fits the board, then 30 KB of a pattern (480 reports).
{ printf '\x00\x50\x00\x20\x31\x61\x00\x08'; head -c 30712 /dev/zero | tr '\0' '\132'; } >"$run/app.bin"

echo "== STM_Tavro_Loader.exe: an update under Wine"
times=$run/report_times.txt
(cd "$run" && VIRTUAL_BOARD_TIMES=$(winepath -w "$times") LD_PRELOAD=$modem_lines \
    exec wine "$folder/STM_Tavro_Loader.exe" --lang ru) &
program_pid=$!
wait_for 120 "the STM_Tavro_Loader window to open" find_window stm_tavro_loader
echo "window open: $(xdotool getwindowname "$window")"
# The board list fills, then the flash button is pressed.
sleep 3
click_colour 31a24c "flash button" || { shoot "$WORK/stm_tavro_loader_wine.png"; exit 1; }
expected=$(($(stat -c %s "$run/app.bin") / 64 + 1))
wait_for 120 "the board to receive all $expected reports" line_count "$times" "$expected"
sleep 4  # the board's settle time, then the window shows the result
shoot "$WORK/stm_tavro_loader_wine.png"
echo "screenshot: $WORK/stm_tavro_loader_wine.png"
# The first report is the header; the pacing is how much longer the data
# reports took than their fixed per-report wait.
awk -v per="$PER_REPORT_US" '
    { t[NR] = $1 }
    END {
        reports = NR - 1
        for (i = 3; i <= NR; ++i) { gap = t[i] - t[i-1] - per; sum += gap; if (gap > max) max = gap }
        printf "%d data reports in %.3f s; pacing ratio %.4f (mean %.0f us, max %.0f us beyond %d ms)\n",
               reports, (t[NR] - t[2]) / 1e6, (t[NR] - t[2]) / ((reports - 1) * per),
               sum / (reports - 1), max, per / 1000
    }' "$times"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true

echo "== tavro-flash.exe --all with two virtual boards"
mkdir "$run/boards"
touch "$run/boards/board-a" "$run/boards/board-b"
status=0
boards=$(winepath -w "$run/boards")
(cd "$run" && VIRTUAL_BOARD_PLUG_DIR=$boards && export VIRTUAL_BOARD_PLUG_DIR && win "$folder/tavro-flash.exe" --all app.bin) |
    tee "$run/tavro-flash.out" || status=$?
updated=$(grep -c ': ok, ' "$run/tavro-flash.out" || true)
echo "tavro-flash.exe --all: exit status $status, $updated of 2 boards updated"
((status == 0 && updated == 2)) || exit 1

echo "== Quellan_Loader.exe: a 58 KB update at 115200 baud under Wine"
head -c 59392 /dev/urandom >"$run/i6.bin"
start_transmitter --pace --flash "$run/flash.bin"
win "$folder/quellan-flash.exe" --list | tr -d '\r' >"$run/ports.txt"
echo "ports listed under Wine: $(paste -sd ' ' "$run/ports.txt")"
grep -qx "$PORT" "$run/ports.txt" || { echo "$PORT is not listed" >&2; exit 1; }
(cd "$run" && LD_PRELOAD=$modem_lines exec wine "$folder/Quellan_Loader.exe" --lang ru) &
program_pid=$!
wait_for 120 "the Quellan_Loader window to open" find_window quellan_loader
echo "window open: $(xdotool getwindowname "$window")"
sleep 2  # the port list fills
transmitter_window_update "$run/i6.bin" "$WORK/quellan_loader_wine.png"
echo "screenshot: $WORK/quellan_loader_wine.png"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
wait_for 10 "the port to be closed" has_line "$run/transmitter.log" "port closed"
stop_transmitter
grep -A1 -x restart "$run/transmitter.log" | tail -n1
python3 "$RIG/check_flash.py" "$run/flash.bin" "$run/i6.bin" || exit 1

echo "== quellan-flash: the fault plans, on Linux and under Wine"
# Each plan: a name, then the transmitter's faults, on a 36 KB image (the
# smallest the programs take: 36 blocks, 144 chunks), with the product's
# time-outs: a reply later than 2 s is past the time-out. The last four: a
# reply sent twice, or a late reply whose copy sent again is answered late
# too, then a chunk lost.
plans=(
    "late_then_next_chunk_lost        chunk:5:delay:2500 chunk:7:lose"
    "late_then_last_chunk_of_block    chunk:5:delay:2500 chunk:9:lose"
    "last_chunk_of_block_late         chunk:8:delay:2500 chunk:10:lose"
    "late_then_last_chunk_of_image    chunk:143:delay:2500 chunk:145:lose"
    "late_then_next_chunk_noisy       chunk:5:delay:2500 chunk:7:noise"
    "garbage_on_write_request         write_request:2:garbage"
    "garbage_before_on_write_request  write_request:2:garbage_before"
    "garbage_after_on_write_request   write_request:2:garbage_after"
    "garbage_on_chunk                 chunk:6:garbage"
    "garbage_before_on_chunk          chunk:6:garbage_before"
    "garbage_after_on_chunk           chunk:6:garbage_after"
    "garbage_after_on_last_chunk      chunk:144:garbage_after"
    "noise_on_write_request           write_request:2:noise"
    "noise_on_chunk                   chunk:6:noise"
    "silence_from_a_chunk             chunk:6:silence"
    "silence_from_the_ping            ping:1:silence"
    "twice_then_next_chunk_lost       chunk:5:twice chunk:6:lose"
    "twice_then_chunk_lost_two_later  chunk:5:twice chunk:7:lose"
    "late_copy_0.3s_then_chunk_lost   chunk:5:delay:2500 chunk:6:delay:300 chunk:7:lose"
    "late_copy_1.5s_then_chunk_lost   chunk:5:delay:2500 chunk:6:delay:1500 chunk:7:lose"
)
head -c 36864 /dev/urandom >"$run/plan.bin"
# The outcome of one run: "ok" or the error text, without port name, time and
# advice (Windows programs end their lines with CR LF).
outcome() {
    tr -d '\r' <"$1" | sed -n 's/^[^:]*: \(.*\), [0-9.]* с\( — .*\)\{0,1\}$/\1/p' | tail -n1
}
# Runs quellan-flash ($1: linux or wine) for the plan in the rest; sets $result
# to the outcome, or to "FALSE SUCCESS" when an "ok" left the flash unlike the
# image.
run_plan() {
    local side=$1
    shift
    local faults=()
    for fault in "$@"; do faults+=(--fault "$fault"); done
    start_transmitter --pace --flash "$run/plan-flash.bin" "${faults[@]}"
    if [ "$side" = linux ]; then
        "$linux_flash" --lang ru --port "$(head -n1 "$run/transmitter.log")" "$run/plan.bin" >"$run/plan.out" 2>&1 || true
    else
        (cd "$run" && win "$folder/quellan-flash.exe" --port "$PORT" plan.bin) >"$run/plan.out" 2>&1 || true
    fi
    wait_for 10 "the port to be closed after plan $name on $side" has_line "$run/transmitter.log" "port closed"
    stop_transmitter
    result=$(outcome "$run/plan.out")
    [ -n "$result" ] || { cat "$run/plan.out" >&2; result="no outcome line"; }
    if [ "$result" = ok ] && ! python3 "$RIG/check_flash.py" "$run/plan-flash.bin" "$run/plan.bin" >/dev/null; then
        result="FALSE SUCCESS"
    fi
}
failures=0
echo "plan | Linux | Wine"
for plan in "${plans[@]}"; do
    read -r name faults <<<"$plan"
    # shellcheck disable=SC2086 # one argument per fault
    run_plan linux $faults
    linux=$result
    # shellcheck disable=SC2086
    run_plan wine $faults
    windows=$result
    echo "$name | $linux | $windows"
    if [ "$linux" != "$windows" ] || [ "$windows" = "FALSE SUCCESS" ] || [ "$linux" = "FALSE SUCCESS" ]; then
        failures=$((failures + 1))
    fi
done
echo "whole run: $((SECONDS - started)) s"
if ((failures)); then
    echo "$failures plan(s) differ between Linux and Wine or ended in a false success" >&2
    exit 1
fi
