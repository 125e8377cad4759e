#!/usr/bin/env bash
# Cost of the activity sampler under Xvfb with a window manager:
#   1. instructions of one tick (callgrind, steady on a noisy machine),
#   2. the process's CPU over a minute with the real sampler thread, recording on.
# QT_BUILD_DIR picks the build folder (default build); SECONDS_RUN the minute's length.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QT_BUILD_DIR:-build}
ticks=${TICKS:-200}
seconds=${SECONDS_RUN:-60}
scripts/build.sh >/dev/null
cmake --build "$build_dir" --target sampler_bench >/dev/null
bench=$build_dir/src/watch/sampler_bench
run_x=(bash tests/run_xvfb.sh --wm)

echo "== one tick (callgrind, $ticks ticks after warm-up)"
out=$(mktemp)
"${run_x[@]}" valgrind --tool=callgrind --callgrind-out-file="$out" \
  "--toggle-collect=qt::watch::Sampler::tick*" "$bench" ticks "$ticks" 2>/dev/null
callgrind_annotate "$out" >"$out.txt" 2>/dev/null
total=$(awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1; exit}' "$out.txt")
rm -f "$out" "$out.txt"
echo "instructions in Sampler::tick: $total total, $((total / ticks)) per tick"

echo "== one tick (CPU time, no valgrind)"
"${run_x[@]}" "$bench" ticks 2000

echo "== sampler thread for $seconds s, recording on"
"${run_x[@]}" "$bench" minute "$seconds"
