#!/usr/bin/env bash
# The main job: the updater against the bundled reference update server, on an
# isolated machine (a state root in build/demo). A sample product 3.5.0.4 is
# installed; the server offers 3.6.0.1. Installs what is missing first.
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh linux
cmake --preset dev >/dev/null
cmake --build --preset dev --target update zentu-demo-machine zentu-update-server zentu-release-builder

demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo/state" "$demo/release" "$demo/new/bin"
export ZENTU_STATE_ROOT="$demo/state"

# The machine: product 3.5.0.4 with its local version list, account 12345.
build/dev/bin/zentu-demo-machine "$demo/Zentu" 3.5.0.4 1.0.0.1 12345
printf 'bin\\core.dll:3.5.0.4:100:0\r\nbin\\ui.dll:3.5.0.4:100:0\r\nreadme.txt:3.5.0.4:100:0\r\n' > "$demo/Zentu/allverx.dat"

# The installed files, and the new version: two changed files, a new one, one unchanged.
mkdir -p "$demo/Zentu/bin"
head -c 150000 /dev/urandom > "$demo/Zentu/bin/core.dll"
head -c 40000 /dev/urandom > "$demo/Zentu/bin/ui.dll"
printf 'Zentu\r\n' > "$demo/Zentu/readme.txt"
cp "$demo/Zentu/readme.txt" "$demo/new/readme.txt"
head -c 150000 /dev/urandom > "$demo/new/bin/core.dll"
head -c 40000 /dev/urandom > "$demo/new/bin/ui.dll"
head -c 9000 /dev/urandom > "$demo/new/bin/skin.dat"

# The release, made by the release builder: version answer in GBK, the server's version
# list, one cabinet per changed or new file.
build/dev/bin/zentu-release-builder --installed "$demo/Zentu" --installed-version 3.5.0.4 \
  --new "$demo/new" --version 3.6.0.1 --display-version "3.6 正式版" --token demo-token \
  --updater-version 1.0.0.1 --out "$demo/release"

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
