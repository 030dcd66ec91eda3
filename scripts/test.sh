#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test. With
# --sanitize, builds a separate tree with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the tests there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

if [ "${1:-}" = "--sanitize" ]; then
  folder=build-sanitize
  bash scripts/build.sh "$folder" -DKORVEL_SANITIZE=ON -DKORVEL_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  folder=build
  bash scripts/build.sh "$folder"
fi

# Tests never see the user's own settings: every per-user folder is a private one.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi

# A private session bus, so tests that serve or call bus names meet nobody else.
dbus-run-session -- ctest --test-dir "$folder" --output-on-failure -j"$(nproc)"
