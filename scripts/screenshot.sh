#!/usr/bin/env bash
# Takes a screenshot of one program's window under a virtual X server, in
# Russian or, given en, in English.
#   scripts/screenshot.sh stm  docs/stm_tavro_loader.png
#   scripts/screenshot.sh quellan docs/quellan_loader_en.png en
# The autopilot loader runs against the virtual board, so a board is listed,
# and the script presses its flash button (at the button's place in the
# window's initial layout) and shoots once the update is done.
# Needs a finished build (scripts/bootstrap.sh); installs Xvfb, scrot and xdotool
# if missing.
set -euo pipefail
cd "$(dirname "$0")/.."

which=${1:?stm or quellan}
out=${2:?output .png}
language=${3:-ru}

case "$which" in
  stm)     program=build/autopilot/STM_Tavro_Loader; size=760x640
           preload=$PWD/build/sim/virtual_board/libvirtual_hidapi.so ;;
  quellan) program=build/transmitter/Quellan_Loader; size=520x600; preload= ;;
  *) echo "unknown program: $which" >&2; exit 2 ;;
esac

if ! command -v Xvfb >/dev/null || ! command -v scrot >/dev/null || ! command -v xdotool >/dev/null; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends xvfb scrot xdotool
fi

# A working folder of its own, with one image in it, so the file card shows
# a chosen file: 30 KB for the board, 40 KB for the transmitter.
work=$(mktemp -d)

# The screen has the window's initial size, so the centred window fills it.
# Xvfb picks a free display and names it once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" &
xvfb_pid=$!
trap 'kill "${program_pid:-}" "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n1 "$work/display")
python3 - "$work" "$which" <<'PY'
import struct, sys
folder, which = sys.argv[1], sys.argv[2]
if which == 'stm':
    name, image = 'autopilot_app.bin', struct.pack('<II', 0x20005000, 0x08006131) + bytes(range(256)) * 120
else:
    name, image = 'i6_firmware.bin', bytes(range(256)) * 160
open(folder + '/' + name, 'wb').write(image)
PY
(cd "$work" && DISPLAY=$display LD_PRELOAD=$preload "$OLDPWD/$program" --lang "$language") &
program_pid=$!
sleep 3
if [ "$which" = stm ]; then
  DISPLAY=$display xdotool mousemove 636 267 click 1
  sleep 15  # a 30 KB image: 1.6 s + 480 reports of 12 ms + 2.8 s, on a busy machine longer
else
  # «Обзор…», then the image's path typed into the file dialog, so that the
  # line under the path describes it.
  DISPLAY=$display xdotool mousemove 444 134 click 1
  sleep 2
  DISPLAY=$display xdotool type --delay 20 "$work/i6_firmware.bin"
  DISPLAY=$display xdotool key Return
  sleep 2
fi
mkdir -p "$(dirname "$out")"
DISPLAY=$display scrot -o "$out"
echo "wrote $out"
