#!/usr/bin/env bash
# Configures and builds into build/ (QT_SANITIZE=1 for an address+UB sanitizer build).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QT_BUILD_DIR:-build}
args=(-G Ninja -DCMAKE_BUILD_TYPE=${QT_BUILD_TYPE:-RelWithDebInfo})
[[ "${QT_SANITIZE:-0}" == 1 ]] && args+=(-DQT_SANITIZE=ON)
cmake -S . -B "$build_dir" "${args[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
