#!/usr/bin/env bash
# The download benchmark: the updater's download path against the curl program, over
# loopback from nginx, for one archive of 500 MB and for 2,000 archives of 100 KB
# (bench/download_bench.cpp). Builds the release preset's benchmark when missing.
# Usage: scripts/download-bench.sh [runs]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
scripts/install-deps.sh linux
cmake --preset release >/dev/null
cmake --build --preset release --target download_bench >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source scripts/real-servers.sh

mkdir -p "$work/release/many"
head -c 500000000 /dev/urandom > "$work/release/big.dat"
echo big.dat > "$work/one.list"
for i in $(seq -w 1 2000); do
  head -c 102400 /dev/urandom > "$work/release/many/file$i.dat"
  echo "many/file$i.dat" >> "$work/many.list"
done
start_nginx "$work/nginx" "$work/release"
echo "nginx on $NGINX_ADDRESS"
for list in one many; do
  build/release/bin/download_bench --server "$NGINX_ADDRESS" --list "$work/$list.list" --out "$work/out" --runs "$runs"
done
