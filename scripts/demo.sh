#!/usr/bin/env bash
# The main job: installs what is needed, builds, and starts the Scheduler on this
# user's default data folder. It runs in the background of the desktop (offscreen
# where there is no display) until Ctrl+C, which shuts it down in order.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -- KVSdlr korvel

korvel=build/tools/korvel/korvel
# The data folder the product's programs share; the Scheduler keeps its settings there.
data_folder=$("$korvel" env | sed -n 's/^DataPath=//p')
mkdir -p "$data_folder"
"$korvel" env
echo

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec build/src/scheduler/app/KVSdlr
