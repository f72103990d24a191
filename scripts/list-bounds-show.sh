#!/usr/bin/env bash
# What the server sends, at sizes too large for the test suite (which has a small
# version of each): every scene runs the real `update` program (the release build) in
# its background mode on a sample machine of its own against the reference server on
# loopback, and prints its wall time and peak resident memory, its "[error]" lines, and
# what it recorded. The server serves no archives: a run that builds its update list
# ends at its first download.
#   a version answer with a 100 MB "im:" line   refused, nothing recorded
#   1,000,000 rows, 10 % new or changed           listed (100,000 files)
#   1,000,000 rows, all new                      listed (1,000,000 files): memory per row
#   1,000,000 rows that name one file            refused before anything is fetched
#   1,048,577 rows                               over the row bound, refused
# Then, unless --linux-only, the same scenes with update.exe under Wine (x86-64).
# The output lands in build/list-bounds-show.txt too.
# Usage: scripts/list-bounds-show.sh [--linux-only]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
windows=1
[ "${1:-}" = "--linux-only" ] && windows=0

scripts/install-deps.sh linux
[ $windows -eq 1 ] && scripts/install-deps.sh windows
cmake --preset release >/dev/null
cmake --build --preset release --target update zentu-update-server zentu-demo-machine >/dev/null
bin="$root/build/release/bin"
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  if [ -n "${WINEPREFIX:-}" ] && declare -f wine_session_stop >/dev/null; then wine_session_stop; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- the releases ----------------------------------------------------------------------
# rows <count> <kind> <server list> <local list>: lists as releases make them.
rows() {
  python3 - "$@" <<'EOF'
import random, sys
count, kind, server_path, local_path = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
rng = random.Random(count)
folders = ["bin", "plugins", "skin", "res", "lang", "emoji", "sounds", "lib"]
def name(i):
    sub = "\\sub%d" % rng.randrange(40) if rng.randrange(2) else ""
    return "%s%s\\file%d%s" % (rng.choice(folders), sub, i, rng.choice([".dll", ".png", ".ini", ".xml"]))
def row(n, v):
    return "%s:%s:%d:%d\r\n" % (n, v, 1700000000 + rng.randrange(10000000), rng.randrange(1000000))
names = [name(i) for i in range(count)]
server, local = [], []
if kind == "mixed":   # 5 % changed, 5 % new, 5 % gone, the server in another order
    for i, n in enumerate(sorted(names)):
        v = "3.5.0.%d" % (i % 50)
        local.append(row(n, v))
        if i % 20 == 1: server.append(row(n, "3.6.0.1"))
        elif i % 20: server.append(row(n, v))
    server += [row(name(count + i), "3.6.0.1") for i in range(count // 20)]
    rng.shuffle(server)
elif kind == "new":   # every row new to the installation
    server = [row(n, "3.6.0.1") for n in names]
    local = [row("readme.txt", "3.5.0.4")]
elif kind == "same":  # every row the same file
    server = [row("bin\\core.dll", "3.6.0.1")] * count
    local = [row("bin\\core.dll", "3.5.0.4")]
open(server_path, "w", newline="").write("".join(server))
open(local_path, "w", newline="").write("".join(local))
EOF
}
answer='selfUpdate:1.0.0.1\r\nim:3.6.0.1\r\nDisplayVersion:3.6\r\n'
scene_folder() {  # scene_folder <name>: a release folder with the usual answer
  mkdir -p "$work/$1"
  printf "$answer" > "$work/$1/version.dat"
  echo "$work/$1"
}
long=$(scene_folder long-line)
{ printf 'im:3.6.0.'; head -c 100000000 /dev/zero | tr '\0' '1'; printf '\r\n'; } > "$long/version.dat"
: > "$long/allverx.dat"
echo readme.txt:3.5.0.4:1:0 > "$work/long-line.local"
rows 1000000 mixed "$(scene_folder mixed)/allverx.dat" "$work/mixed.local"
rows 1000000 new "$(scene_folder new)/allverx.dat" "$work/new.local"
rows 1000000 same "$(scene_folder same)/allverx.dat" "$work/same.local"
rows 1048577 new "$(scene_folder over)/allverx.dat" "$work/over.local"
scenes="long-line mixed new same over"
describe() {
  case $1 in
    long-line) echo "a version answer with a 100 MB \"im:\" line" ;;
    mixed) echo "1,000,000 rows, 10 % new or changed, the server's list in another order" ;;
    new) echo "1,000,000 rows, all new" ;;
    same) echo "1,000,000 rows that name one file" ;;
    over) echo "1,048,577 rows" ;;
  esac
}

serve() {  # serve <release folder>
  "$bin/zentu-update-server" --release "$1" --log "$work/requests.log" > "$work/server.out" 2>&1 &
  server=$!
  for _ in $(seq 200); do grep -q '^listening on ' "$work/server.out" && break; sleep 0.05; done
  export ZENTU_UPDATE_SERVER=$(sed -n 's/^listening on //p' "$work/server.out")
}
unserve() {
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=""
}
report() {  # report <run log> <recorded version> <status file>
  tail -1 "$work/time.out"
  grep -aE '\[error\]|files to download' "$1" | cut -c1-160 | sed 's/^/  run log: /'  || true
  echo "  recorded product version: $2; update.status: $([ -e "$3" ] && echo present || echo none)"
  echo "  requested: $(grep -c 'request: ' "$work/requests.log") requests, $(grep -c '\.dll\.dat\|\.png\.dat\|\.ini\.dat\|\.xml\.dat' "$work/requests.log") archives"
}

# --- Linux ---------------------------------------------------------------------------
{
  echo "=== Linux: build/release/bin/update"
  for scene in $scenes; do
    echo "== $(describe "$scene")"
    export ZENTU_STATE_ROOT="$work/state-$scene"
    "$bin/zentu-demo-machine" "$ZENTU_STATE_ROOT/Zentu" 3.5.0.4 1.0.0.1 12345 > /dev/null
    cp "$work/$scene.local" "$ZENTU_STATE_ROOT/Zentu/allverx.dat"
    data="$ZENTU_STATE_ROOT/home/Documents/kovra/im"
    : > "$work/requests.log"
    serve "$work/$scene"
    ZENTU_WIZARD_BUTTONS= /usr/bin/time -f "  wall %e s, peak resident %M KB" "$bin/update" check \
      > "$work/update.out" 2> "$work/time.out" < /dev/null || true
    unserve
    # The product version as the registry stand-in holds it.
    recorded=$(sed -n 's/^"im"="\(.*\)"\r*$/\1/p' "$ZENTU_STATE_ROOT/registry/HKEY_LOCAL_MACHINE.reg" | cut -c1-40 || true)
    report "$(ls "$data"/update2*.log 2>/dev/null || echo /dev/null)" "${recorded:-(none)}" "$data/update.status"
    rm -rf "$ZENTU_STATE_ROOT"
  done
} 2>&1 | tee "$root/build/list-bounds-show.txt"
[ $windows -eq 0 ] && exit 0

# --- Windows under Wine ----------------------------------------------------------------
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 --target update >/dev/null
source scripts/wine-session.sh
wine_session_start 64
reg() { "$wine" reg add "$@" /f >/dev/null 2>&1; }
uninstall='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ZENTU'
product="$WINEPREFIX/drive_c/zentu-list-bounds/Zentu"
documents=$("$wine" cmd /c echo '%USERPROFILE%' 2>/dev/null | tr -d '\r')
{
  echo
  echo "=== Windows under Wine: build/windows-x64/bin/update.exe"
  for scene in $scenes; do
    echo "== $(describe "$scene")"
    rm -rf "$WINEPREFIX/drive_c/zentu-list-bounds"
    mkdir -p "$product"
    : > "$product/uninst.exe"
    cp "$work/$scene.local" "$product/allverx.dat"
    "$wine" reg delete "$uninstall" /f >/dev/null 2>&1 || true
    reg "$uninstall" /v UninstallString /d 'C:\zentu-list-bounds\Zentu\uninst.exe'
    reg "$uninstall" /v im /d 3.5.0.4
    reg "$uninstall" /v selfUpdate /d 1.0.0.1
    data=$("$wine" winepath -u "$documents\\Documents\\kovra\\im" 2>/dev/null)
    rm -rf "$data"
    : > "$work/requests.log"
    serve "$work/$scene"
    ZENTU_WIZARD_BUTTONS= /usr/bin/time -f "  wall %e s, peak resident %M KB" "$wine" "$root/build/windows-x64/bin/update.exe" check \
      > "$work/update.out" 2> "$work/time.out" < /dev/null || true
    unserve
    recorded=$("$wine" reg query "$uninstall" /v im 2>/dev/null | tr -d '\r' | awk '/REG_SZ/ {print $3}' | cut -c1-40)
    report "$(ls "$data"/update2*.log 2>/dev/null || echo /dev/null)" "${recorded:-(none)}" "$data/update.status"
  done
} 2>&1 | tee -a "$root/build/list-bounds-show.txt"
