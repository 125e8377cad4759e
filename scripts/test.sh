#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (native and web) with CTest; in build/, or
# build-asan/ with QT_SANITIZE=1, or the folder QT_BUILD_DIR names. CTEST_PARALLEL_LEVEL, when set,
# is the number of tests run at once (CMAKE_BUILD_PARALLEL_LEVEL the build's jobs); else one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
default_dir=build
[[ "${QT_SANITIZE:-0}" == 1 ]] && default_dir=build-asan
export QT_BUILD_DIR=${QT_BUILD_DIR:-$default_dir}
scripts/deps.sh
scripts/build.sh
cd "$QT_BUILD_DIR"
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --timeout 600
