#!/usr/bin/env bash
# The main job: installs what is needed, builds, and runs the product's tool on
# this machine's default folders.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -- korvel
exec build/tools/korvel/korvel env
