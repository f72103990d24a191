#!/usr/bin/env bash
# The main job: a whole update on an isolated sample machine (a state root in
# build/demo) against the bundled reference update server. Product 3.5.0.4 with updater
# 1.0.0.1 is installed; the server offers product 3.6.0.1 and updater 1.0.0.2, a
# release made by the release builder and signed by a demo signer that the machine
# trusts. The installed updater replaces itself, and the new one checks, downloads and
# installs, its wizard driven by the scripted buttons. Installs what is missing first.
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh linux
cmake --preset dev >/dev/null
cmake --build --preset dev --target update zentu-demo-machine zentu-update-server zentu-release-builder

demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo/state/trust" "$demo/release" "$demo/installed/bin" "$demo/new/bin" "$demo/pki"
export ZENTU_STATE_ROOT="$demo/state"
documents="$demo/state/home/Documents/kovra/im"

# A demo signer, and the machine's trust in its root.
testing/make_test_pki.sh "$demo/pki" >/dev/null
cp "$demo/pki/trusted-root.pem" "$demo/state/trust/"

# Product 3.5.0.4 as its installer leaves it, the updater installed as RUDU.exe; and the
# new version: two changed files, a new one in a new folder, one unchanged.
head -c 150000 /dev/urandom > "$demo/installed/bin/core.dll"
head -c 40000 /dev/urandom > "$demo/installed/bin/ui.dll"
printf 'Zentu\r\n' > "$demo/installed/readme.txt"
printf 'bin\\core.dll:3.5.0.4:100:0\r\nbin\\ui.dll:3.5.0.4:100:0\r\nreadme.txt:3.5.0.4:100:0\r\n' > "$demo/installed/allverx.dat"
cp build/dev/bin/update "$demo/installed/RUDU.exe"
cp "$demo/installed/readme.txt" "$demo/new/readme.txt"
head -c 150000 /dev/urandom > "$demo/new/bin/core.dll"
head -c 40000 /dev/urandom > "$demo/new/bin/ui.dll"
mkdir -p "$demo/new/skin/blue"
printf '[blue]\r\n' > "$demo/new/skin/blue/colors.ini"

cp -r "$demo/installed" "$demo/Zentu"
build/dev/bin/zentu-demo-machine "$demo/Zentu" 3.5.0.4 1.0.0.1 12345

# The release: version answer in GBK, the server's version list, one cabinet per changed
# or new file, and the new updater's own cabinet, signed.
build/dev/bin/zentu-release-builder --installed "$demo/installed" --installed-version 3.5.0.4 \
  --new "$demo/new" --version 3.6.0.1 --display-version "3.6 正式版" --token demo-token \
  --updater build/dev/bin/update --updater-version 1.0.0.2 --sign RUDU.exe \
  --key "$demo/pki/trusted-signer.key" --cert "$demo/pki/trusted-signer.pem" --out "$demo/release"

build/dev/bin/zentu-update-server --release "$demo/release" > "$demo/server.log" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q listening "$demo/server.log" && break; sleep 0.1; done
address=$(sed -n 's/^listening on //p' "$demo/server.log")
export ZENTU_UPDATE_SERVER="$address"
echo "reference update server on $address"

# The installation folder's files with their sizes, and the versions the install
# settings record.
show_installation() {
  (cd "$demo/Zentu" && find . -type f ! -path './ImConfig/*' -printf '  %P  %s bytes\n' | sort)
  local ini="$demo/Zentu/ImConfig/regedit.ini" reg="$demo/state/registry/HKEY_LOCAL_MACHINE.reg" name value
  for name in im selfUpdate DisplayVersion DisplayName IMUPDATE; do
    value=""
    # The INI file first, then the uninstall key, as the updater reads them.
    if [ -f "$ini" ]; then value=$(tr -d '\r' < "$ini" | sed -n "s/^$name=//p" | head -1 || true); fi
    if [ -z "$value" ] && [ -f "$reg" ]; then
      value=$(grep -a -A20 'Uninstall\\ZENTU\]' "$reg" | sed -n "s/^\"$name\"=\"\(.*\)\"\r*$/\1/p" | head -1 || true)
    fi
    echo "  $name = ${value:-(none)}"
  done
}

echo "--- the installation before"
show_installation

echo "--- RUDU.exe uicheck; the wizard's buttons pressed: Next, Next, Finish"
code=0
ZENTU_WIZARD_BUTTONS=next,next,next "$demo/Zentu/RUDU.exe" uicheck < /dev/null || code=$?
echo "(the installed updater ended with exit code $code)"
# The copy and the new updater run on after it, each waiting for the one before.
for _ in $(seq 600); do
  pgrep -f "^($demo/Zentu/RUDU.exe|$documents/rudu.tmp) " >/dev/null || break
  sleep 0.1
done
if pgrep -f "^($demo/Zentu/RUDU.exe|$documents/rudu.tmp) " >/dev/null; then
  echo "the updaters did not end within a minute" >&2
  exit 1
fi

echo "--- the hand-over between the three processes (run log)"
tr -d '\r' < "$(ls "$documents"/update2*.log)" | grep -E "started the (updater's copy|new updater)|success to update self" || true
echo "--- the installation after"
show_installation
echo "--- the new files against the new version"
(cd "$demo/new" && find . -type f -printf '%P\n' | sort) | while read -r file; do
  if cmp -s "$demo/new/$file" "$demo/Zentu/$file"; then echo "  $file: as in 3.6.0.1"; else echo "  $file: DIFFERS"; fi
done
if cmp -s "$demo/release/allverx.dat" "$demo/Zentu/allverx.dat"; then echo "  allverx.dat: the server's list"; fi
echo "--- left behind in the data folder (the update folder, update.status, rudu.tmp and backups are gone)"
(cd "$documents" && find . -type f -printf '  %P\n' | sort)
find "$demo/Zentu" -name '*.backup' -printf '  backup left: %P\n'

kill $server; wait $server 2>/dev/null || true
trap - EXIT
echo "--- requests seen by the server"
cat "$demo/server.log"
echo "--- status log"
tr -d '\r' < "$documents/updateSta.log"
echo "--- run log"
tr -d '\r' < "$(ls "$documents"/update2*.log)"
