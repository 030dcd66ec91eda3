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
# A tree of its own, where the conversion library and the target are both
# instrumented; the fuzzer's main is linked into the target alone.
flags="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
flags="$flags -fno-sanitize-recover=undefined"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$flags" -DKORVEL_FUZZER=ON -DKORVEL_BENCHMARKS=OFF >/dev/null
cmake --build "$out/build" --target html2text_fuzz
cp "$out/build/fuzz/html2text_fuzz" "$out/html2text_fuzz"
echo "built $out/html2text_fuzz"
if [ "$#" -gt 0 ]; then
  cp -n "$here"/corpus/*.html "$out/corpus/" 2>/dev/null || true
  cd "$out"
  ./html2text_fuzz -max_total_time="$1" -max_len=4096 -timeout=10 -dict="$here/html.dict" corpus
fi
