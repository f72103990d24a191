#!/usr/bin/env bash
# The main job: a sample installed product on an isolated machine (a state root in
# build/demo), and the updater run against it. Installs what is missing first.
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh linux
cmake --preset dev >/dev/null
cmake --build --preset dev --target update zentu-demo-machine

demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo/state"
export ZENTU_STATE_ROOT="$demo/state"

build/dev/tools/zentu-demo-machine "$demo/Zentu" 3.5.0.4 1.0.0.1 12345

echo "--- update check"
build/dev/update/update check
echo "exit code $?"

echo "--- run log"
cat "$demo"/state/home/Documents/kovra/im/update*.log 2>/dev/null | tr -d '\r' || echo "(no run log)"
echo "--- registry (current user)"
cat "$demo/state/registry/HKEY_CURRENT_USER.reg" 2>/dev/null || true
