#!/usr/bin/env bash
# The main job: a whole update on an isolated sample machine (a state root in
# build/demo) against the bundled reference update server. Product 3.5.0.4 with updater
# 1.0.0.1 is installed; the server offers product 3.6.0.1 and updater 1.0.0.2, a
# release made by the release builder and signed by a demo signer that the machine
# trusts, which the installation pins as its publisher: each updater verifies the
# release's signed manifest and every file it fetches against it. The installed updater
# replaces itself, and the new one checks, downloads and installs, its wizard driven by
# the scripted buttons. Installs what is missing first.
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/waits.sh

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
# The installation pins the demo signer: the SHA-256 digest of its certificate.
build/dev/bin/zentu-demo-machine "$demo/Zentu" 3.5.0.4 1.0.0.1 12345 --pin "$(cat "$demo/pki/trusted-signer.sha256")"

# The release: version answer in GBK, the server's version list, one cabinet per changed
# or new file, the new updater's own cabinet, signed, and the release's manifest signed
# by the publisher's key.
build/dev/bin/zentu-release-builder --installed "$demo/installed" --installed-version 3.5.0.4 \
  --new "$demo/new" --version 3.6.0.1 --display-version "3.6 正式版" --token demo-token \
  --updater build/dev/bin/update --updater-version 1.0.0.2 --sign RUDU.exe \
  --key "$demo/pki/trusted-signer.key" --cert "$demo/pki/trusted-signer.pem" --out "$demo/release"

build/dev/bin/zentu-update-server --release "$demo/release" > "$demo/server.log" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
wait_for_line "$demo/server.log" "listening on " $server 30 "the reference update server"
address=$(line_after "$demo/server.log" "listening on ")
export ZENTU_UPDATE_SERVER="$address"
echo "reference update server on $address"

# A version the install settings record: the INI file first, then the uninstall key,
# as the updater reads them.
setting() {
  local name=$1 ini="$demo/Zentu/ImConfig/regedit.ini" reg="$demo/state/registry/HKEY_LOCAL_MACHINE.reg" value=""
  if [ -f "$ini" ]; then value=$(tr -d '\r' < "$ini" | line_after /dev/stdin "$name="); fi
  if [ -z "$value" ] && [ -f "$reg" ]; then
    value=$(tr -d '\r' < "$reg" | awk -v name="\"$name\"=\"" '
      /^\[/ { inside = index($0, "\\Uninstall\\ZENTU]") > 0 }
      inside && index($0, name) == 1 { value = substr($0, length(name) + 1); sub(/"$/, "", value); print value; exit }')
  fi
  printf '%s' "$value"
}
# The installation folder's files with their sizes, and the versions the install
# settings record.
show_installation() {
  (cd "$demo/Zentu" && find . -type f ! -path './ImConfig/*' -printf '  %P  %s bytes\n' | sort)
  local name value
  for name in im selfUpdate DisplayVersion DisplayName IMUPDATE; do
    value=$(setting "$name")
    echo "  $name = ${value:-(none)}"
  done
}
run_logs() { cat "$documents"/update2*.log 2>/dev/null | tr -d '\r'; }

echo "--- the installation before"
show_installation

echo "--- RUDU.exe uicheck; the wizard's buttons pressed: Next, Next, Finish"
# The installed updater runs in a session of its own: the updater's copy and the new
# updater that it hands over to stay in that session, whoever becomes their parent, so
# the demo waits until the session is empty, that is until the last of them has ended.
ZENTU_WIZARD_BUTTONS=next,next,next start_session updater "$demo/Zentu/RUDU.exe" uicheck < /dev/null
if ! wait_for_session_end "$updater" 300; then
  echo "demo FAILED: the updaters it started did not end within 300 s" >&2
  for pid in $(session_members "$updater" | cut -d' ' -f1); do kill -9 "$pid" 2>/dev/null || true; done
  exit 1
fi
# The installed updater has ended by now (a session's ended leader is not counted).
code=0
wait "$updater" || code=$?
echo "(the installed updater ended with exit code $code)"

echo "--- the three updaters in turn: each verifies the signed release, then hands over (run log)"
run_logs | grep -E "started the (updater's copy|new updater)|success to update self|release manifest|release checked before installation| refused: " || true
verified=$(run_logs | grep -c "release manifest verified" || true)
[ "$verified" -ge 3 ] || failures_early="the release manifest was verified $verified times, not by each of the three updaters"
echo "--- the installation after"
show_installation
echo "--- the new files against the new version"
failures=()
[ -z "${failures_early:-}" ] || failures+=("$failures_early")
run_logs | grep -q "release checked before installation" || failures+=("the download was not checked before its installation")
[ "$code" -eq 0 ] || failures+=("the installed updater ended with exit code $code")
while IFS= read -r -d '' file; do
  file=${file#./}
  if cmp -s "$demo/new/$file" "$demo/Zentu/$file"; then
    echo "  $file: as in 3.6.0.1"
  else
    echo "  $file: DIFFERS"
    failures+=("$file differs from the new version")
  fi
done < <(cd "$demo/new" && find . -type f -print0 | sort -z)
if cmp -s "$demo/release/allverx.dat" "$demo/Zentu/allverx.dat"; then
  echo "  allverx.dat: the server's list"
else
  failures+=("allverx.dat is not the server's version list")
fi
for expected in im=3.6.0.1 selfUpdate=1.0.0.2; do
  value=$(setting "${expected%%=*}")
  [ "$value" = "${expected#*=}" ] || failures+=("${expected%%=*} is \"${value:-not recorded}\", not ${expected#*=}")
done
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
run_logs
echo "---"
if [ ${#failures[@]} -ne 0 ]; then
  for failure in "${failures[@]}"; do echo "demo FAILED: $failure" >&2; done
  exit 1
fi
echo "demo: 3.6.0.1 installed and updater 1.0.0.2 recorded"
