#!/usr/bin/env bash
# Sets up and builds (scripts/bootstrap.sh), then starts STM_Tavro_Loader.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
program=build/autopilot/STM_Tavro_Loader
if [ ! -x "$program" ]; then
  echo "Built. The STM_Tavro_Loader window is not part of this build yet."
  exit 0
fi
exec "$program"
