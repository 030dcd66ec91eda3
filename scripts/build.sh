#!/usr/bin/env bash
# Configures and builds into a build folder. Usage: build.sh FOLDER [cmake options...] [-- targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1; shift
options=(); targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
  options+=("$1"); shift
done
cmake -S . -B "$folder" -G Ninja "${options[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$folder" -j"$(nproc)" --target "${targets[@]}"
else
  cmake --build "$folder" -j"$(nproc)"
fi
