#!/usr/bin/env bash
# Cost of screenshots on a 1920x1080 Xvfb display:
#   1. capture, halve, encode and write of the whole screen, each timed, and a
#      whole shot (MIT-SHM, then plain GetImage),
#   2. the scheduler's ticks with screenshots off, as CPU per hour.
# QT_BUILD_DIR picks the build folder (default build); RUNS the number of shots.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QT_BUILD_DIR:-build}
runs=${RUNS:-50}
cmake --build "$build_dir" --target shot_bench >/dev/null
bench=$build_dir/src/shot/shot_bench
run_x=(bash tests/run_xvfb.sh --size 1920x1080 -br)

echo "== one screenshot, MIT-SHM"
"${run_x[@]}" -- "$bench" steps "$runs"
echo "== one screenshot, plain GetImage"
"${run_x[@]}" -extension MIT-SHM -- "$bench" steps "$runs"
echo "== scheduler ticks, screenshots off"
"${run_x[@]}" -- "$bench" ticks 2000
