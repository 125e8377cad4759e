#!/usr/bin/env bash
# Configures and builds into build/ (QT_SANITIZE=1: an address+UB sanitizer build, into build-asan/
# unless QT_BUILD_DIR names another folder). CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of
# jobs (on a shared machine); else every core builds.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=OFF
[[ "${QT_SANITIZE:-0}" == 1 ]] && sanitize=ON
default_dir=build
[[ $sanitize == ON ]] && default_dir=build-asan
build_dir=${QT_BUILD_DIR:-$default_dir}
# Said either way: the cache would otherwise keep a folder's earlier choice.
args=(-G Ninja -DCMAKE_BUILD_TYPE=${QT_BUILD_TYPE:-RelWithDebInfo} -DQT_SANITIZE=$sanitize)
cmake -S . -B "$build_dir" "${args[@]}" >/dev/null
cmake --build "$build_dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
