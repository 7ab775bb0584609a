#!/usr/bin/env bash
# Builds every libFuzzer target (the `fuzzers` target) with clang in a build
# directory of its own and runs each for a bounded time, starting from its seeds in
# tests/fuzz/seeds/<target>/. Usage: tests/fuzz/run.sh [seconds per target, default 60]
# A crash, a leak, a timeout or a sanitizer report fails the script.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KESTRAFEL_FUZZ_BUILD_DIR:-$root/build/fuzz}"
corpus_root="$build/corpus"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAFEL_FUZZ=ON -DKESTRAFEL_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzzers

status=0
for fuzzer in "$build"/fuzz/*_fuzz; do
  name="$(basename "$fuzzer")"
  corpus="$corpus_root/$name"
  mkdir -p "$corpus"
  if [[ -d "$root/tests/fuzz/seeds/$name" ]]; then
    cp -r "$root/tests/fuzz/seeds/$name/." "$corpus/"
  fi
  echo "== $name for ${seconds}s"
  # detect_leaks is on by default under AddressSanitizer on Linux.
  if ! (cd "$build" && "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$corpus"); then
    echo "== $name FAILED" >&2
    status=1
  fi
done
exit $status
