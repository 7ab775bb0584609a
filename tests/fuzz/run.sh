#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build directory of their own and runs
# each for a bounded time. Usage: tests/fuzz/run.sh [seconds per target, default 60]
# A crash, a leak or a sanitizer report fails the script.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KESTRAFEL_FUZZ_BUILD_DIR:-$root/build/fuzz}"
corpus_root="$build/corpus"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAFEL_FUZZ=ON -DKESTRAFEL_BENCH=OFF >/dev/null
cmake --build "$build" --target url_parser_fuzz url_pattern_fuzz

seed_url() {
  local dir="$corpus_root/url_parser_fuzz"
  mkdir -p "$dir"
  printf 'https://kestrafelapp.com/vault?x=1#top' >"$dir/origin"
  printf '../a/./b?c#d\nhttps://kestrafelapp.com/x/y' >"$dir/relative"
  printf 'kestrafel://auth?code=a%%20b+c' >"$dir/deep_link"
  printf 'http://[::ffff:127.0.0.1]:8080/' >"$dir/ipv6"
  printf 'http://0x7f.1/' >"$dir/ipv4"
  printf 'https://b\xc3\xbccher.example/' >"$dir/idna"
  printf 'file:///C|/x\nfile:///D:/y' >"$dir/file"
  printf 'mailto:someone@example.com?subject=hi' >"$dir/mailto"
}

seed_pattern() {
  local dir="$corpus_root/url_pattern_fuzz"
  mkdir -p "$dir"
  printf 'https://kestrafelapp.com/*' >"$dir/origin"
  printf 'http{s}?://{*.}?example.com/:product/:endpoint' >"$dir/groups"
  printf '/foo/:bar(\\d+)?\n/baz/*' >"$dir/regexp"
  printf 'https://[\\:\\:1]:8080/a?b#c' >"$dir/ipv6"
  printf '/([[a-z]--a])\n(?<n>x)' >"$dir/sets"
}

seed_url
seed_pattern
status=0
for fuzzer in url_parser_fuzz url_pattern_fuzz; do
  echo "== $fuzzer for ${seconds}s"
  # detect_leaks is on by default under AddressSanitizer on Linux.
  if ! (cd "$build" && "$build/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$corpus_root/$fuzzer"); then
    echo "== $fuzzer FAILED" >&2
    status=1
  fi
done
exit $status
