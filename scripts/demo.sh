#!/usr/bin/env bash
# The main job: the updater against the bundled reference update server, on an
# isolated machine (a state root in build/demo). A sample product 3.5.0.4 is
# installed; the server offers 3.6.0.1. Installs what is missing first.
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh linux
cmake --preset dev >/dev/null
cmake --build --preset dev --target update zentu-demo-machine zentu-update-server

demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo/state" "$demo/release/bin"
export ZENTU_STATE_ROOT="$demo/state"

# The machine: product 3.5.0.4 with its local version list, account 12345.
build/dev/bin/zentu-demo-machine "$demo/Zentu" 3.5.0.4 1.0.0.1 12345
printf 'bin\\core.dll:3.5.0.4:100:0\r\nbin\\ui.dll:3.5.0.4:100:0\r\nreadme.txt:3.5.0.4:100:0\r\n' > "$demo/Zentu/allverx.dat"

# The release: version answer in GBK, the server's version list, two changed files
# and a new one.
printf 'selfUpdate:1.0.0.1\r\nim:3.6.0.1\r\nDisplayVersion:3.6 正式版\r\ntoken:demo-token\r\n' |
  iconv -f UTF-8 -t GBK > "$demo/release/version.dat"
printf 'bin\\core.dll:3.6.0.1:200:0\r\nbin\\ui.dll:3.6.0.1:200:0\r\nbin\\skin.dat:3.6.0.1:200:0\r\nreadme.txt:3.5.0.4:100:0\r\n' \
  > "$demo/release/allverx.dat"
head -c 150000 /dev/urandom > "$demo/release/bin/core.dll.dat"
head -c 40000 /dev/urandom > "$demo/release/bin/ui.dll.dat"
head -c 9000 /dev/urandom > "$demo/release/bin/skin.dat.dat"

build/dev/bin/zentu-update-server --release "$demo/release" > "$demo/server.log" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q listening "$demo/server.log" && break; sleep 0.1; done
address=$(sed -n 's/^listening on //p' "$demo/server.log")
export ZENTU_UPDATE_SERVER="$address"
echo "reference update server on $address"

# Each step's exit code as the program returned it.
run() {
  local code=0
  "$@" || code=$?
  echo "exit code $code"
}

echo "--- update since26beta3 (the local version list is replaced by the server's)"
run build/dev/bin/update since26beta3
echo "local list now:"
tr -d '\r' < "$demo/Zentu/allverx.dat"
# The demo goes on from the 3.5.0.4 list.
printf 'bin\\core.dll:3.5.0.4:100:0\r\nbin\\ui.dll:3.5.0.4:100:0\r\nreadme.txt:3.5.0.4:100:0\r\n' > "$demo/Zentu/allverx.dat"

echo "--- update uicheck, the wizard in the console; its buttons pressed: Next, then Cancel"
ZENTU_WIZARD_BUTTONS=next,cancel run build/dev/bin/update uicheck < /dev/null
echo "--- the update files that arrived"
(cd "$demo/state/home/Documents/kovra/im/update" && find . -type f -printf '%P  %s bytes\n' | sort)
for file in bin/core.dll.dat bin/ui.dll.dat bin/skin.dat.dat; do
  if cmp -s "$demo/release/$file" "$demo/state/home/Documents/kovra/im/update/$file"; then
    echo "$file: the same bytes as on the server"
  else
    echo "$file: DIFFERS from the server's"
  fi
done

kill $server; wait $server 2>/dev/null || true
trap - EXIT
echo "--- requests seen by the server"
cat "$demo/server.log"
echo "--- install settings (regedit.ini)"
tr -d '\r' < "$demo/Zentu/ImConfig/regedit.ini"
echo "--- status log"
tr -d '\r' < "$demo/state/home/Documents/kovra/im/updateSta.log"
echo "--- run log"
tr -d '\r' < "$(ls "$demo"/state/home/Documents/kovra/im/update2*.log)"
