#!/bin/sh
# Builds the libFuzzer target for the HTML-to-text conversion with clang and,
# given a number of seconds, runs it on a copy of the seed corpus:
#   fuzz/build.sh [SECONDS]
# Findings (crash-*, leak-*, timeout-*) land in fuzz/out/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out="$here/out"
mkdir -p "$out/corpus"
clang++-14 -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer \
  -fno-sanitize-recover=undefined -I"$root/src" \
  "$here/HtmlToText_fuzz.cpp" "$root/src/transform/HtmlToText.cpp" \
  "$root/src/transform/RowLookAhead.cpp" "$root/src/transform/modGeneral.cpp" \
  -o "$out/html2text_fuzz"
echo "built $out/html2text_fuzz"
if [ "$#" -gt 0 ]; then
  cp -n "$here"/corpus/*.html "$out/corpus/" 2>/dev/null || true
  cd "$out"
  ./html2text_fuzz -max_total_time="$1" -max_len=4096 -timeout=10 -dict="$here/html.dict" corpus
fi
