#!/usr/bin/env bash
# Fuzzes the command handler with libFuzzer for a bounded time (default 60 s):
#   scripts/fuzz-commands.sh [seconds]
# Builds with clang (installed when missing) into build-fuzz/, with address,
# undefined-behaviour and leak checks. Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

if ! command -v clang++ >/dev/null 2>&1; then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends clang libclang-rt-dev
fi

build=${QT_FUZZ_BUILD_DIR:-build-fuzz}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQT_FUZZ=ON -DQT_BUILD_TESTS=OFF -DQT_BUILD_WEB=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target commands_fuzz -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
mkdir -p "$corpus"
# A few seeds: a command byte, then its arguments.
i=0
for seed in '{}' '{"key":"k","value":"v"}' '{"limit":5}' '{"entry":{"id":"a","project_id":"p","spent_on":"d"}}' \
  '{"kind":"task","rows":[["1","a"]]}' '{"appKey":"x","app":"X","blocked":true}' '{"from":0,"to":9}' \
  '{"bubble":{"kind":"k","title":"t","body":"b"}}' '{"accelerator":"Ctrl+K"}' '[1,2]' 'null'; do
  for cmd in 0 10 11 16 20 25 27 67 68 75; do
    printf "\\x$(printf %02x $cmd)%s" "$seed" >"$corpus/seed-$i"
    i=$((i + 1))
  done
done

QT_FUZZ_DIR="$work" ASAN_OPTIONS=detect_leaks=1 \
  "$build/src/commands/commands_fuzz" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
  -artifact_prefix="$work/" "$corpus" 2>&1 | tail -n 25
