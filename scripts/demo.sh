#!/usr/bin/env bash
# The main job: installs what is needed, builds, and starts the Scheduler on this
# user's default data folder. It runs in the background of the desktop, with its
# icon in the panel (offscreen and without an icon where there is no display),
# until Ctrl+C, which shuts it down in order. It runs from the build's product
# folder, so that its menu finds the stand-ins for the product's other programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -- korvel korvel-product

korvel=build/tools/korvel/korvel
# The product's programs are looked for beside KVSdlr; the tool says so too.
export KORVEL_PROGRAM_PATH="${KORVEL_PROGRAM_PATH:-$PWD/build/product/}"
# The data folder the product's programs share; the Scheduler keeps its settings there.
data_folder=$("$korvel" env | sed -n 's/^DataPath=//p')
mkdir -p "$data_folder"
"$korvel" env
echo

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec build/product/KVSdlr
