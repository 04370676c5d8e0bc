#!/usr/bin/env bash
# Runs every test of a build folder through CTest. Test programs are isolated
# (each has its own temporary home); failures print their whole output.
set -uo pipefail
build=${1:-build}
jobs=${2:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
