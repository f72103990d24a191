#!/usr/bin/env bash
# Runs every test: the Linux suites under ASan+UBSan and the threaded code under TSan,
# the fuzz targets over their seeds, and the Windows target (cross-built; x86-64 tests
# under Wine). Installs what is missing first. After the ASan build two lanes run side
# by side, each with its own log: Linux (ASan tests, TSan build and tests, fuzz
# targets) and Windows (scripts/test-windows.sh).
# Fails when a lane fails or when a test leaves a process running.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

# The run is the subreaper of all it starts: a process whose parent ended (a test's
# grandchild) comes back to this script rather than to init, so that the leftover
# check finds it in its parent chain. prctl(PR_SET_CHILD_SUBREAPER) by its system
# call's number (perl-base is on every Debian system); the attribute is kept across exec.
if [ "${ZENTU_TEST_REAPER:-}" != "$$" ]; then
  export ZENTU_TEST_REAPER=$$
  case "$(uname -m)" in
    x86_64) prctl=157 ;;
    aarch64) prctl=167 ;;
    *) prctl="" ;;
  esac
  if [ -n "$prctl" ]; then
    exec perl -e 'syscall($ARGV[0], 36, 1, 0, 0, 0) == 0 or die "test.sh: cannot become the subreaper of the run: $!\n";
      shift @ARGV; exec { "/bin/bash" } "bash", @ARGV or die "test.sh: $!\n"' "$prctl" "$root/scripts/test.sh" "$@"
  fi
fi
started=$(date +%s)

stage() { printf '\n=== %s (%s, load %s)\n' "$1" "$(date +%H:%M:%S)" "$(cut -d' ' -f1-3 /proc/loadavg)"; }

# The processes of this run still running: those below this script in the parent
# chain (orphans too, see above), and any that runs a program of this checkout's
# build. One "pid program: command line" a line; the check's own processes are not
# counted. Read from /proc/<pid>/stat (the fields after the command name's last ")").
leftovers() {
  local self=$BASHPID stat rest pid p whose exe
  local -A parent state
  for stat in /proc/[0-9]*/stat; do
    { read -r rest < "$stat"; } 2>/dev/null || continue
    pid=${stat#/proc/}
    pid=${pid%/stat}
    rest=${rest##*) }
    state[$pid]=${rest%% *}
    rest=${rest#* }
    parent[$pid]=${rest%% *}
  done
  for pid in "${!parent[@]}"; do
    [ "$pid" != "$$" ] && [ "${state[$pid]}" != Z ] || continue
    whose=""
    for ((p = pid; p > 1; p = ${parent[$p]:-0})); do
      if [ "$p" = "$self" ]; then whose=check; break; fi
      if [ "$p" = "$$" ]; then whose=run; break; fi
    done
    [ "$whose" != check ] || continue
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
    if [ "$whose" = run ] || [[ "$exe" == "$root/build/"* ]]; then
      printf '%s %s: %s\n' "$pid" "${exe:-?}" "$(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null || true)"
    fi
  done
}

stage "dependencies"
scripts/install-deps.sh all

stage "asan: build"
cmake --preset asan >/dev/null
cmake --build --preset asan

logs="$root/build/test-logs"
rm -rf "$logs"
mkdir -p "$logs"

linux_lane() {
  stage "linux: asan tests"
  scripts/with-test-servers.sh build/asan/bin ctest --preset asan -j4 --output-on-failure
  # Everything is built, so that no test binary of threaded code is missing.
  stage "linux: tsan build"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan
  stage "linux: tsan tests (the tests labelled threaded)"
  scripts/with-test-servers.sh build/tsan/bin ctest --preset tsan -j4 --output-on-failure -L '^threaded$'
  # Every fuzz target built and run over its seeds and a few seconds more: a target
  # that no longer builds or that finds anything fails the run.
  stage "linux: fuzz targets (3 s each)"
  scripts/fuzz.sh 3
  stage "linux: done"
}

linux_lane > "$logs/linux.log" 2>&1 &
linux=$!
scripts/test-windows.sh "$root/build/asan/bin" > "$logs/windows.log" 2>&1 &
windows=$!

linux_status=0
windows_status=0
wait $linux || linux_status=$?
wait $windows || windows_status=$?

stage "linux lane (exit $linux_status)"
cat "$logs/linux.log"
stage "windows lane (exit $windows_status)"
cat "$logs/windows.log"

stage "stage times"
grep -h '^=== ' "$logs/linux.log" "$logs/windows.log" || true

status=0
# A process may take a moment to go after the lane that ended it.
for _ in 1 2 3 4 5; do
  left=$(leftovers)
  [ -n "$left" ] || break
  sleep 1
done
if [ -n "$left" ]; then
  echo "processes left running by the tests:" >&2
  echo "$left" >&2
  status=1
fi
[ $linux_status -eq 0 ] || status=1
[ $windows_status -eq 0 ] || status=1
printf '\n=== done in %d s (linux %d, windows %d)\n' "$(( $(date +%s) - started ))" $linux_status $windows_status
exit $status
