#!/usr/bin/env bash
# The download path shown from outside, as the updater's users meet it (too long for
# the test suite; the suite has small fast versions of each). Every scene runs the
# real `update` program on a sample machine of its own against a server on loopback,
# and leaves what it saw in build/download-show/:
#   resume.txt     a transfer cut at a random byte and one ended by SIGKILL, each
#                  continued by the next run (the server's log: one range request at
#                  exactly the bytes kept), then against a server that answers ranges
#                  with the whole file and one whose file changed (the whole file again)
#   retries.txt    503 twice then served (two retry lines, one report, sc=0); 404 (no
#                  retry, the download stage's code)
#   bounds.txt     an endless list and archive, a 2-bytes-per-second trickle, a stall, a
#                  redirect loop: the run's wall time and peak memory, its "[error]" line
#   paced-lines.txt    the console in line mode during a 500 MB download at 50 Mbit/s
#                      (nginx's limit_rate), each line with its time
#   paced-tmux-*.txt   the console panel in an 80-column tmux during that download
#   install-tmux-*.txt the panel in 80 columns installing into a long path, with the
#                      message box of a damaged archive asked and answered
#   and, unless --linux-only, the real dialog under Wine during the paced download:
#   download-10s.png, download-45s.png (and desktop-10s.png: the dialog centred).
# Usage: scripts/download-show.sh [--linux-only]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
windows=1
[ "${1:-}" = "--linux-only" ] && windows=0

scripts/install-deps.sh linux
[ $windows -eq 1 ] && scripts/install-deps.sh windows
cmake --preset dev >/dev/null
cmake --build --preset dev --target update zentu-update-server zentu-release-builder zentu-demo-machine >/dev/null
bin="$root/build/dev/bin"
out="$root/build/download-show"
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
pids=()
server=""
cleanup() {
  local pid
  [ -n "$server" ] && kill "$server" 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  tmux -L zentu-show kill-server 2>/dev/null || true
  if [ -n "${WINEPREFIX:-}" ] && declare -f wine_session_stop >/dev/null; then wine_session_stop; fi
  rm -rf "$work"
}
trap cleanup EXIT
source scripts/real-servers.sh

# --- the product and its releases -----------------------------------------------
mkdir -p "$work/old/bin" "$work/new/bin" "$work/changed/bin"
printf '3.5 core' > "$work/old/bin/core.dll"
printf '3.5 readme' > "$work/old/readme.txt"
printf 'bin\\core.dll:3.5.0.4:1:0\r\nreadme.txt:3.5.0.4:1:0\r\n' > "$work/old/allverx.dat"
release() {  # release <folder> <new product folder>
  "$bin/zentu-release-builder" --installed "$work/old" --installed-version 3.5.0.4 --new "$2" --version 3.6.0.1 \
    --display-version "3.6 Beta" --updater-version 1.0.0.1 --out "$1" > /dev/null
}
cp "$work/old/readme.txt" "$work/new/"
cp "$work/old/readme.txt" "$work/changed/"
head -c 60000000 /dev/urandom > "$work/new/bin/core.dll"
head -c 60000000 /dev/urandom > "$work/changed/bin/core.dll"
release "$work/release" "$work/new"
release "$work/release-changed" "$work/changed"
archive="$work/release/bin/core.dll.dat"
echo "release: $(stat -c %s "$archive") bytes of bin/core.dll.dat"

# A fresh machine: a state root with product 3.5.0.4 and account 12345.
machine() {
  export ZENTU_STATE_ROOT="$work/state-$1"
  rm -rf "$ZENTU_STATE_ROOT"
  "$bin/zentu-demo-machine" "$ZENTU_STATE_ROOT/Zentu" 3.5.0.4 1.0.0.1 12345 > /dev/null
  cp -r "$work/old/." "$ZENTU_STATE_ROOT/Zentu/"
  data="$ZENTU_STATE_ROOT/home/Documents/kovra/im"
}
# serve <name> <release> [faults...]: the reference server, its requests in <name>.log.
serve() {
  local name=$1 folder=$2
  shift 2
  "$bin/zentu-update-server" --release "$folder" --log "$work/$name.log" "$@" > "$work/$name.out" 2>&1 &
  server=$!
  for _ in $(seq 100); do grep -q '^listening on ' "$work/$name.out" && break; sleep 0.05; done
  export ZENTU_UPDATE_SERVER=$(sed -n 's/^listening on //p' "$work/$name.out")
}
unserve() {
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=""
}
# A background check: download silently, the window shown at the end and closed (no
# buttons scripted), the download kept for a later run.
check() { "$bin/update" check > "$work/update.out" 2>&1 < /dev/null || true; }
runlog() { cat "$data"/update2*.log; }
kept() { stat -c %s "$data/update/bin/core.dll.dat.part" 2>/dev/null || echo 0; }
requests() { grep 'core.dll.dat' "$work/$1.log" | sed 's/dummy=[0-9]*/dummy=.../'; }
same() { cmp -s "$1" "$data/update/bin/core.dll.dat" && echo "byte-identical to $2" || echo "DIFFERS from $2"; }

# --- resume ------------------------------------------------------------------------
{
  echo "== a transfer cut at a random byte, every attempt of the first run"
  machine cut
  cut=$(( (RANDOM * 32768 + RANDOM) % 9000000 + 1000000 ))
  serve cut-1 "$work/release" --cut "core.dll.dat=$cut"
  check
  unserve
  echo "cut after $cut bytes of each answer; kept after the first run: $(kept) bytes"
  runlog | grep -E 'retry|failed to read|failed to download' | sed 's/^/  run log: /'
  requests cut-1 | sed 's/^/  server: /'
  serve cut-2 "$work/release"
  check
  unserve
  echo "the next run asked:"
  requests cut-2 | sed 's/^/  server: /'
  same "$archive" "the release's archive"

  for variant in kill ignores-ranges changed; do
    echo
    echo "== ended by SIGKILL mid-transfer; the next run against $variant"
    machine "$variant"
    serve "$variant-1" "$work/release" --slow core.dll.dat=1
    "$bin/update" check > "$work/update.out" 2>&1 < /dev/null &
    victim=$!
    sleep $(( RANDOM % 5 + 3 ))
    kill -KILL "$victim"
    wait "$victim" 2>/dev/null || true
    unserve
    echo "kept after the kill: $(kept) bytes"
    case $variant in
      kill) serve "$variant-2" "$work/release"; expected="$archive" ;;
      ignores-ranges) serve "$variant-2" "$work/release" --ignore-ranges core.dll.dat; expected="$archive" ;;
      changed) serve "$variant-2" "$work/release-changed"; expected="$work/release-changed/bin/core.dll.dat" ;;
    esac
    check
    unserve
    echo "the next run asked:"
    requests "$variant-2" | sed 's/^/  server: /'
    runlog | grep -E 'changed on the server|not a whole archive' | sed 's/^/  run log: /' || true
    same "$expected" "the archive the server had then"
  done
} 2>&1 | tee "$out/resume.txt"

# --- retries -------------------------------------------------------------------------
{
  echo "== 503 twice, then served"
  machine retry
  serve retry "$work/release" --fail-first core.dll.dat=503x2
  check
  unserve
  runlog | grep -E 'retry|503|send msg' | sed 's/^/  run log: /'
  echo "  reports: $(grep -c 'request: /im/update/stat' "$work/retry.log")"
  echo
  echo "== 404"
  machine missing
  serve missing "$work/release" --fail core.dll.dat=404
  check
  unserve
  runlog | grep -E 'retry|404|failed to download|send msg' | sed 's/^/  run log: /'
} 2>&1 | tee "$out/retries.txt"

# --- bounds --------------------------------------------------------------------------
{
  for scene in "endless allverx.dat" "endless core.dll.dat" "trickle core.dll.dat=2" "stall core.dll.dat" \
               "stall version.dat" "redirect-loop core.dll.dat"; do
    set -- $scene
    echo "== --$1 $2"
    machine bound
    serve bound "$work/release" "--$1" "$2"
    /usr/bin/time -f "  wall %e s, peak resident %M KB" "$bin/update" check > "$work/update.out" 2>"$work/time.out" < /dev/null || true
    unserve
    tail -1 "$work/time.out"
    runlog | grep -E '\[error\]' | sed 's/^/  run log: /'
    echo "  left in the update folder: $(find "$data/update" -type f 2>/dev/null | wc -l) files, $(du -sh "$data/update" 2>/dev/null | cut -f1)"
    rm -rf "$data/update"
  done
} 2>&1 | tee "$out/bounds.txt"

# --- a paced 500 MB download ---------------------------------------------------------
mkdir -p "$work/paced/bin"
printf 'im:3.6.0.1\r\nDisplayVersion:3.6 Beta\r\n' > "$work/paced/version.dat"
printf 'bin\\core.dll:3.6.0.1:2:0\r\n' > "$work/paced/allverx.dat"
head -c 500228958 /dev/urandom > "$work/paced/bin/core.dll.dat"
# 50 Mbit/s.
start_nginx "$work/nginx" "$work/paced" "limit_rate 6250k;"
export ZENTU_UPDATE_SERVER=$NGINX_ADDRESS
stamp() { python3 -u -c 'import sys,time
t0=time.time()
for line in sys.stdin: print("%6.2f %s" % (time.time()-t0, line.rstrip()), flush=True)'; }
machine paced
ZENTU_WIZARD_BUTTONS=next,cancel "$bin/update" uicheck < /dev/null 2>&1 | stamp > "$out/paced-lines.txt"
echo "paced line mode: $(grep -c 'wizard: speed' "$out/paced-lines.txt") speed lines over $(tail -1 "$out/paced-lines.txt" | cut -c1-6) s"
python3 - "$out/paced-lines.txt" <<'PY' | tee -a "$out/paced-lines.txt"
import sys
seconds = {}
for line in open(sys.argv[1]):
    parts = line.split(None, 1)
    if len(parts) == 2 and parts[1].startswith(("wizard: progress", "wizard: speed")):
        seconds.setdefault(int(float(parts[0])), set()).add(parts[1].split(":")[1])
ticks = [s for s in sorted(seconds)]
if ticks:
    gaps = [b - a for a, b in zip(ticks, ticks[1:])]
    print("summary: progress/speed lines in %d of the seconds %d..%d; longest gap %d s" % (len(ticks), ticks[0], ticks[-1], max(gaps or [0])))
PY

# The panel in an 80-column terminal during the same download.
machine paced-tmux
tmux -L zentu-show new-session -d -s show -x 80 -y 24 \
  "ZENTU_STATE_ROOT=$ZENTU_STATE_ROOT ZENTU_UPDATE_SERVER=$ZENTU_UPDATE_SERVER $bin/update uicheck"
sleep 3
tmux -L zentu-show send-keys -t show n
for at in 2 5 20; do
  sleep $at
  tmux -L zentu-show capture-pane -p -t show > "$out/paced-tmux-after-next-$at.txt"
done
tmux -L zentu-show send-keys -t show q
sleep 1
tmux -L zentu-show kill-server 2>/dev/null || true

# --- the panel at 80 columns: a long installation path and a message box -------------
export ZENTU_UPDATE_SERVER=""
mkdir -p "$work/damaged"
cp -r "$work/release/." "$work/damaged/"
# A cabinet cut short (served whole as it is): the extraction fails with a box.
truncate -s 1000000 "$work/damaged/bin/core.dll.dat"
export ZENTU_STATE_ROOT="$work/state-long"
rm -rf "$ZENTU_STATE_ROOT"
long="$ZENTU_STATE_ROOT/Programs/Kovra Instant Messaging/Zentu Desktop Client for Everyone/程序文件/Zentu"
"$bin/zentu-demo-machine" "$long" 3.5.0.4 1.0.0.1 12345 > /dev/null
cp -r "$work/old/." "$long/"
serve long "$work/damaged"
tmux -L zentu-show new-session -d -s show -x 80 -y 30 \
  "ZENTU_STATE_ROOT=$ZENTU_STATE_ROOT ZENTU_UPDATE_SERVER=$ZENTU_UPDATE_SERVER $bin/update uicheck; sleep 30"
sleep 2
tmux -L zentu-show capture-pane -p -t show > "$out/install-tmux-1-found.txt"
tmux -L zentu-show send-keys -t show n
for _ in $(seq 60); do sleep 0.5; tmux -L zentu-show capture-pane -p -t show | grep -q '(n) \]' && break; done
tmux -L zentu-show capture-pane -p -t show > "$out/install-tmux-2-downloaded.txt"
tmux -L zentu-show send-keys -t show n
for _ in $(seq 60); do sleep 0.5; tmux -L zentu-show capture-pane -p -t show | grep -q '\[o\] OK' && break; done
tmux -L zentu-show capture-pane -p -t show > "$out/install-tmux-3-message-box.txt"
tmux -L zentu-show send-keys -t show o
sleep 3
tmux -L zentu-show capture-pane -p -t show > "$out/install-tmux-4-after-the-box.txt"
tmux -L zentu-show send-keys -t show q
sleep 1
tmux -L zentu-show kill-server 2>/dev/null || true
unserve

# --- the real dialog under Wine during the paced download ------------------------------
if [ $windows -eq 1 ]; then
  cmake --preset windows-x64 >/dev/null
  cmake --build --preset windows-x64 --target update zentu-wizard-driver >/dev/null
  source scripts/wine-session.sh
  wine_session_start
  reg() { "$wine" reg add "$@" /f >/dev/null 2>&1; }
  fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
  for face in 宋体 SimSun; do reg "$fonts\\FontSubstitutes" /v "$face" /d 'WenQuanYi Micro Hei'; done
  for face in Tahoma 'MS Shell Dlg' 'MS Shell Dlg 2'; do
    reg "$fonts\\FontLink\\SystemLink" /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei'
  done
  product="$WINEPREFIX/drive_c/zentu-show/Zentu"
  rm -rf "$WINEPREFIX/drive_c/zentu-show"
  mkdir -p "$product" "$WINEPREFIX/drive_c/zentu-show/Documents"
  : > "$product/uninst.exe"
  printf 'bin\\core.dll:3.5.0.4:1:0\r\n' > "$product/allverx.dat"
  uninstall='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ZENTU'
  reg "$uninstall" /v UninstallString /d 'C:\zentu-show\Zentu\uninst.exe'
  reg "$uninstall" /v im /d 3.5.0.4
  reg "$uninstall" /v selfUpdate /d 1.0.0.1
  reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' /v Personal /t REG_EXPAND_SZ \
    /d 'C:\zentu-show\Documents'
  shots=$(printf 'Z:%s' "$(printf '%s' "$out" | tr '/' '\\')")
  # WinINet's side of a resume: a body cut once, the retry asks for the rest.
  serve wine-cut "$work/release" --cut-once "core.dll.dat=12345678"
  "$wine" explorer "/desktop=zentu-cut,900x500" "$root/build/windows-x64/bin/zentu-wizard-driver.exe" \
    "$root/build/windows-x64/bin/update.exe" "$shots" download > "$out/wine-cut-driver.txt"
  unserve
  { echo "== under Wine: a body cut after 12345678 bytes, the same run goes on"; requests wine-cut; } |
    tee "$out/wine-resume.txt"
  export ZENTU_UPDATE_SERVER=$NGINX_ADDRESS
  shots=$(printf 'Z:%s' "$(printf '%s' "$out" | tr '/' '\\')")
  ( sleep 14; import -display "$DISPLAY" -window root "$out/desktop-10s.png" ) &
  desktop_shot=$!
  "$wine" explorer "/desktop=zentu-paced,900x500" "$root/build/windows-x64/bin/zentu-wizard-driver.exe" \
    "$root/build/windows-x64/bin/update.exe" "$shots" paced | tee "$out/paced-driver.txt"
  wait "$desktop_shot" || true
  wine_session_stop
fi
ls -l "$out"
