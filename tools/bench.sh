#!/usr/bin/env bash
# Runs the whole-process benchmarks and the Google Benchmark binaries of the
# default build.
set -euo pipefail
build=build/default
bench/single_instance.sh "$build"
for b in "$build"/bench/*_bench; do
  [[ -x "$b" ]] && "$b"
done
for s in bench/*_vs_*.sh; do
  [[ -x "$s" ]] && "$s" "$build"
done
