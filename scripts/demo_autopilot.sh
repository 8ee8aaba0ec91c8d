#!/usr/bin/env bash
# Runs STM_Tavro_Loader against a virtual board, so a whole update can be
# tried without hardware. Builds the two first if needed (scripts/bootstrap.sh).
#
# The virtual board stands in for the system hidapi (LD_PRELOAD): one board
# in its bootloader, serial number VB000001, which starts its application
# once it has received a whole image with the right length and CRC-32. The
# program starts in a fresh folder holding one image, demo_app.bin, which
# the file card chooses; press "Загрузить прошивку" to write it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh STM_Tavro_Loader virtual_board_preload

program=$PWD/build/autopilot/STM_Tavro_Loader
virtual_board=$PWD/build/sim/virtual_board/libvirtual_hidapi.so

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A vector table that fits the board (stack pointer 0x20005000, reset
# handler 0x08006131, little-endian), then 16 KB of anything.
{ printf '\x00\x50\x00\x20\x31\x61\x00\x08'; head -c 16376 /dev/urandom; } >"$work/demo_app.bin"

cd "$work"
LD_PRELOAD=$virtual_board "$program"
