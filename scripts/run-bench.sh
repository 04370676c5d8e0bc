#!/usr/bin/env bash
# Runs every benchmark program built in bench/ and prints its report.
set -uo pipefail
build=${1:-build}
for b in "$build"/bench/*/kx_bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
