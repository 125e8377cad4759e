#!/usr/bin/env bash
# Fuzzes the bridge's frame reader, message handling and tab_from_json with
# libFuzzer for a bounded time (FUZZ_SECONDS, default 60). Not part of CI.
# Build dir: ${QT_BUILD_DIR:-build-bridge-fuzz}; findings land in it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build_dir=${QT_BUILD_DIR:-build-bridge-fuzz}

if ! command -v clang++ >/dev/null 2>&1; then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends clang
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g -O1"
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_WEB=OFF -DQT_BRIDGE_FUZZ=ON >/dev/null
cmake --build "$build_dir" --target bridge_fuzz

corpus="$build_dir/bridge-fuzz-corpus"
mkdir -p "$corpus" "$build_dir/bridge-fuzz-findings"
cp -n src/bridge/fuzz/corpus/* "$corpus/"
"$build_dir/src/bridge/bridge_fuzz" -max_total_time="$seconds" -max_len=70000 -timeout=10 \
  -artifact_prefix="$build_dir/bridge-fuzz-findings/" -print_final_stats=1 "$corpus"
