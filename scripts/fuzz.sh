#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each for a while, starting from its
# seeds (fuzz/corpus/<target>/). The targets are the ones fuzz/CMakeLists.txt defines
# (the build writes their names to build/fuzz/fuzz-targets.txt). Fails, naming them,
# when any target finds a crash, leak, time-out or excess memory; the inputs that did
# it land in build/fuzz-corpus/artifacts.
# Usage: scripts/fuzz.sh [seconds per target, default 600] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
shift || true

scripts/install-deps.sh linux
cmake --preset fuzz >/dev/null
known=()
while IFS= read -r target; do [ -n "$target" ] && known+=("$target"); done < build/fuzz/fuzz-targets.txt
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${known[@]}")
for target in "${targets[@]}"; do
  if ! printf '%s\n' "${known[@]}" | grep -qxF -- "$target"; then
    echo "fuzz: no target $target (there are: ${known[*]})" >&2
    exit 2
  fi
done
if [ $# -eq 0 ]; then
  cmake --build --preset fuzz-targets
else
  cmake --build --preset fuzz --target "${targets[@]}"
fi

# The working corpus grows in the build folder, never among the seeds.
work="$PWD/build/fuzz-corpus"
mkdir -p "$work/artifacts"

# Every target runs, one after the other, whatever the one before found.
failed=()
for target in "${targets[@]}"; do
  echo "--- $target for $seconds s"
  mkdir -p "$work/$target"
  cp -R fuzz/corpus/"$target"/. "$work/$target/"
  status=0
  build/fuzz/bin/"$target" -max_total_time="$seconds" -max_len=8192 -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target-" "$work/$target" > "$work/$target.log" 2>&1 || status=$?
  grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR)|SUMMARY|(crash|leak|timeout|oom)-" \
    "$work/$target.log" || true
  if [ "$status" -ne 0 ]; then
    echo "=== $target FAILED (exit $status); its log: $work/$target.log"
    tail -40 "$work/$target.log"
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, $seconds s each, no findings"
