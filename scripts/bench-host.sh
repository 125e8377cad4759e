#!/usr/bin/env bash
# Cold start of the native-messaging host, side by side in one run:
#   exec to the answer of one "ping"  vs  a minimal C program answering one frame
#   one "tab" into an existing store  vs  the sqlite3 tool writing the same meta row
# Uses hyperfine when present (installs Debian's when it can), else a timed loop.
# Host program: $QT_BENCH_HOST, else the build's quorvia-time.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QT_BUILD_DIR:-build-bridge-bench}
runs=${BENCH_RUNS:-200}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_TESTS=OFF -DQT_BUILD_WEB=OFF >/dev/null
targets=(bridge_bench_minimal)
[[ -n "${QT_BENCH_HOST:-}" ]] || targets+=(quorvia-time)
cmake --build "$build_dir" --target "${targets[@]}" >/dev/null
host=${QT_BENCH_HOST:-$PWD/$build_dir/quorvia-time}
minimal=$PWD/$build_dir/src/bridge/bridge_bench_minimal

if ! command -v hyperfine >/dev/null 2>&1 && [[ $(id -u) -eq 0 ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends hyperfine >/dev/null 2>&1 || true
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frame() { python3 -c 'import struct,sys; b=sys.argv[1].encode(); sys.stdout.buffer.write(struct.pack("=I",len(b))+b)' "$1"; }
frame '{"type":"ping"}' >"$work/ping.bin"
frame '{"type":"tab","browser":"firefox","url":"https://a.example/page","title":"Page"}' >"$work/tab.bin"
export XDG_DATA_HOME=$work/data
store=$work/data/ai.norvix.quorvia.time/time.sqlite
# Make the store (and put it in WAL mode) as a first host run does.
"$host" --nm-host <"$work/tab.bin" >/dev/null
[[ -f "$store" ]] || { echo "the host made no store at $store" >&2; exit 1; }
value='{"app_key":"firefox","at":1766300000,"title":"Page","url":"https://a.example/page"}'
sql="INSERT INTO meta (key, value) VALUES ('browser_tab', '$value') ON CONFLICT(key) DO UPDATE SET value = excluded.value"

names=("minimal C ping" "host ping" "sqlite3 meta write" "host tab")
cmds=("$minimal <$work/ping.bin >/dev/null"
      "$host --nm-host <$work/ping.bin >/dev/null"
      "sqlite3 -batch -init /dev/null $store \"$sql\""
      "$host --nm-host <$work/tab.bin >/dev/null")

declare -a means
if command -v hyperfine >/dev/null 2>&1; then
  # hyperfine runs each command through a shell (for the redirection) and
  # subtracts the shell's own start-up.
  hyperfine --warmup 20 --runs "$runs" --export-json "$work/h.json" \
    -n "${names[0]}" -n "${names[1]}" -n "${names[2]}" -n "${names[3]}" "${cmds[@]}" >/dev/null 2>&1
  mapfile -t means < <(python3 -c 'import json,sys; [print(r["mean"]*1e6) for r in json.load(open(sys.argv[1]))["results"]]' "$work/h.json")
  tool="hyperfine, $runs runs each"
else
  for c in "${cmds[@]}"; do
    for _ in $(seq 20); do eval "$c"; done
    start=$(date +%s%N)
    for _ in $(seq "$runs"); do eval "$c"; done
    end=$(date +%s%N)
    means+=("$(( (end - start) / runs / 1000 ))")
  done
  tool="timed loop, $runs runs each (includes the shell's own cost)"
fi

printf 'Host cold start (%s)\n' "$tool"
for i in "${!names[@]}"; do printf '  %-20s %9.0f us\n' "${names[$i]}" "${means[$i]}"; done
python3 - "${means[@]}" <<'PY'
import sys
m = [float(x) for x in sys.argv[1:]]
ping, tab = m[1] / m[0], m[3] / m[2]
print(f"  ping vs minimal: {ping:.2f}x (goal <= 3)   tab vs sqlite3: {tab:.2f}x (goal <= 1.5)")
PY
