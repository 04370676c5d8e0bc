#!/usr/bin/env bash
# Runs every test of a build folder through CTest. Test programs are isolated
# (each has its own temporary home); failures print their whole output.
# Most test programs spend their time waiting on servers, timers and
# time-outs rather than computing, so twice as many run as there are
# processors; under the sanitizers they compute several times as much, and
# one runs per processor.
set -uo pipefail
build=${1:-build}
jobs=${2:-$(nproc)}
if ! grep -q "^KX_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
  jobs=$((jobs * 2))
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
