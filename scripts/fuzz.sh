#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each for a while on a seeded corpus.
# Usage: scripts/fuzz.sh [seconds per target, default 600] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(steady_receive_fuzz rtp_receive_fuzz tcp_receive_fuzz update_status_fuzz picture_fuzz
  failed_reports_fuzz version_answer_fuzz list_line_fuzz ini_fuzz registry_hive_fuzz account_record_fuzz
  post_setup_line_fuzz trust_check_fuzz release_manifest_fuzz)

scripts/install-deps.sh linux
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

work="$PWD/build/fuzz-corpus"
mkdir -p "$work"
# Seeds are files beside the targets (fuzz/corpus/<target>/); the working corpus grows
# in the build folder.
for folder in fuzz/corpus/*/; do
  mkdir -p "$work/$(basename "$folder")"
  cp "$folder"* "$work/$(basename "$folder")/"
done

# Every target runs, one after the other; any crash, leak, time-out or out-of-memory
# makes the script fail at the end, naming the targets.
failed=()
for target in "${targets[@]}"; do
  echo "=== $target for $seconds s"
  mkdir -p "$work/$target" "$work/artifacts"
  status=0
  build/fuzz/bin/"$target" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target-" "$work/$target" > "$work/$target.log" 2>&1 || status=$?
  grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR)|SUMMARY|(crash|leak|timeout|oom)-" \
    "$work/$target.log" || true
  if [ "$status" -ne 0 ]; then
    echo "=== $target FAILED (exit $status); its log: $work/$target.log"
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
