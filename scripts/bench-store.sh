#!/usr/bin/env bash
# The store benchmark in a Release build of its own: query plans, then five
# repetitions of each hot read and write, then medians against the goals.
# Extra arguments go to the benchmark (for example --benchmark_filter=running).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QT_BUILD_DIR:-build-store-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_TESTS=OFF -DQT_BUILD_WEB=OFF >/dev/null
cmake --build "$build_dir" --target store_bench >/dev/null
"$build_dir/src/db/store_bench" "$@"
