#!/usr/bin/env bash
# Builds STM_Tavro_Loader.exe for Windows and runs a whole update under Wine,
# against the virtual board built as the DLL the program loads in place of
# hidapi. Prints the pacing the board measured and leaves a screenshot of the
# window (default docs/stm_tavro_loader_wine.png).
#
# Qt for Windows is built once by scripts/windows-qt.sh into
# ${LOADERS_QT_WIN_CACHE:-~/.cache/loaders-qt-win} (about an hour on two
# cores). Installs wine, Xvfb, xdotool and scrot if missing. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export LOADERS_QT_WIN_CACHE=${LOADERS_QT_WIN_CACHE:-$HOME/.cache/loaders-qt-win}
WORK=${WINDOWS_WINE_DIR:-$ROOT/build-windows-wine}
SHOT=$(realpath -m "${1:-docs/stm_tavro_loader_wine.png}")
PER_REPORT_US=12000

packages=()
for tool in wine:wine Xvfb:xvfb xdotool:xdotool scrot:scrot; do
    command -v "${tool%%:*}" >/dev/null || packages+=("${tool#*:}")
done
command -v wine >/dev/null || packages+=(wine64)
if ((${#packages[@]})); then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}"
fi

qt=$(scripts/windows-qt.sh | tail -n1)
cross=(-G Ninja -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake"
       -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake")

echo "== the virtual board as hidapi.dll"
cmake -S scripts/windows-wine -B "$WORK/board" "${cross[@]}" --log-level=WARNING \
    -DHIDAPI_HEADER_DIR="$(pkg-config --variable=includedir hidapi-hidraw)/hidapi" \
    -DCMAKE_INSTALL_PREFIX="$WORK/hidapi"
cmake --build "$WORK/board" --target virtual_board_preload
cmake --install "$WORK/board" >/dev/null

echo "== STM_Tavro_Loader.exe and its folder"
cmake -S . -B "$WORK/program" "${cross[@]}" --log-level=WARNING \
    -Dhidapi_DIR="$WORK/hidapi/lib/cmake/hidapi"
cmake --build "$WORK/program"
rm -rf "$WORK/folder"
cmake --install "$WORK/program" --prefix "$WORK/folder"
folder=$WORK/folder/bin
ls "$folder" "$folder"/*/

echo "== an update under Wine"
export WINEPREFIX=$LOADERS_QT_WIN_CACHE/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot --init
run=$(mktemp -d)
# Xvfb picks a free display and names it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$run/display" &
xvfb_pid=$!
trap 'kill "${program_pid:-}" "$xvfb_pid" 2>/dev/null; wineserver -k 2>/dev/null; rm -rf "$run"' EXIT
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$run/display")

# One image in the working folder, which the file card chooses: a vector
# table that fits the board, then 30 KB of a pattern (480 reports).
{ printf '\x00\x50\x00\x20\x31\x61\x00\x08'; head -c 30712 /dev/zero | tr '\0' '\132'; } >"$run/app.bin"
times=$run/report_times.txt
(cd "$run" && VIRTUAL_BOARD_TIMES=$(winepath -w "$times") exec wine "$folder/STM_Tavro_Loader.exe") &
program_pid=$!

# A picture of the window alone, also when something went wrong.
shoot() {
    mkdir -p "$(dirname "$SHOT")"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    scrot -o -a "$X,$Y,$WIDTH,$HEIGHT" "$SHOT"
    echo "screenshot: $SHOT"
}

window=$(timeout 120 xdotool search --sync --onlyvisible --class stm_tavro_loader | head -n1)
[ -n "$window" ] || { echo "the window did not open" >&2; exit 1; }
echo "window open: $(xdotool getwindowname "$window")"
# Wait for the board list to fill, then press the flash button. Wine's fonts
# move it from where it sits on Linux, so it is found by its colour: the one
# area of the window painted in the flash button's green.
sleep 3
eval "$(xdotool getwindowgeometry --shell "$window")"
scrot -o -a "$X,$Y,$WIDTH,$HEIGHT" "$run/window.ppm"
button=$(python3 - "$run/window.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
fields, at = [], 0
while len(fields) < 4:  # P6 width height maxval, with comment lines
    line_end = data.index(b'\n', at)
    line = data[at:line_end].split(b'#')[0]
    fields += line.split()
    at = line_end + 1
width, height = int(fields[1]), int(fields[2])
green = bytes.fromhex('31a24c')
xs, ys = [], []
for y in range(height):
    row = data[at + 3 * width * y: at + 3 * width * (y + 1)]
    for x in range(width):
        if row[3 * x: 3 * x + 3] == green:
            xs.append(x)
            ys.append(y)
if xs:
    print((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
PY
)
[ -n "$button" ] || { shoot; echo "no flash button in the window" >&2; exit 1; }
xdotool mousemove --window "$window" $button click 1

expected=$(( $(stat -c %s "$run/app.bin") / 64 + 1 ))
for _ in $(seq 240); do
    [ -f "$times" ] && [ "$(wc -l <"$times")" -ge "$expected" ] && break
    sleep 0.5
done
if ! [ -f "$times" ] || [ "$(wc -l <"$times")" -lt "$expected" ]; then
    shoot
    echo "the update did not complete: $(cat "$times" 2>/dev/null | wc -l) of $expected reports" >&2
    exit 1
fi
sleep 4  # the board's settle time, then the window shows the result
shoot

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
