#!/usr/bin/env bash
# Sets up and builds STM_Tavro_Loader alone (scripts/bootstrap.sh), then
# starts it. Without a board attached it first says how to try an update
# without one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh STM_Tavro_Loader

# The board in its bootloader is USB 0214:074c (packaging/60-stm-tavro-loader.rules).
board_attached() {
  local device
  for device in /sys/bus/usb/devices/*; do
    [ "$(cat "$device/idVendor" 2>/dev/null)" = 0214 ] &&
      [ "$(cat "$device/idProduct" 2>/dev/null)" = 074c ] && return 0
  done
  return 1
}
board_attached ||
  echo "No board in its bootloader is attached. To watch a whole update without one," \
       "against a virtual board: scripts/demo_autopilot.sh"
exec build/autopilot/STM_Tavro_Loader
