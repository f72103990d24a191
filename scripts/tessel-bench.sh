#!/usr/bin/env bash
# The tessel benchmark's figures as median [min-max] of interleaved rounds: every round
# runs each selected benchmark once, so that a slow spell of a shared machine spreads
# over all of them rather than spoiling one. The load average is noted before each round.
# Usage: scripts/tessel-bench.sh [--rounds N] [--filter REGEX] [--cpus LIST] [-- bench options]
#   --cpus pins the benchmark to those processors (taskset), e.g. --cpus 2,3.
# Builds the release preset's tessel_bench when it is missing; the rounds' JSON output
# stays in build/release/tessel-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
filter='BM_Goodput/pair:0/|BM_FastStart|BM_SharedBottleneck'
cpus=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --filter) filter="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--rounds N] [--filter REGEX] [--cpus LIST] [-- bench options]" >&2; exit 2 ;;
  esac
done

bench=build/release/bin/tessel_bench
if [ ! -x "$bench" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target tessel_bench
fi
out=build/release/tessel-bench
rm -rf "$out"
mkdir -p "$out"
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$out/load-$round.txt"
  "${pin[@]}" "$bench" --benchmark_filter="$filter" --benchmark_format=json --benchmark_out_format=json \
    --benchmark_out="$out/round-$round.json" "$@" > /dev/null
done
python3 bench/tessel_summary.py "$out"/round-*.json
