#!/usr/bin/env bash
# Runs every benchmark program built in bench/ and prints its report. Each
# one ends within BENCH_MINUTES (default 30) or is stopped, with everything it
# started, and reported; the exit status is 1 when any failed or was stopped.
set -uo pipefail
build=${1:-build}
minutes=${BENCH_MINUTES:-30}
status=0
for b in "$build"/bench/*/kx_bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  timeout --kill-after=30 "${minutes}m" "$b"
  rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "$name: did not end within $minutes minutes: stopped" >&2
    status=1
  elif [ "$rc" -ne 0 ]; then
    echo "$name: failed (exit status $rc)" >&2
    status=1
  fi
done
exit $status
