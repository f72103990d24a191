#!/usr/bin/env bash
# Runs every test: the Linux suites under ASan+UBSan and the threaded code under TSan,
# and the Windows target (cross-built; x86-64 tests under Wine). Installs what is
# missing first. After the ASan build two lanes run side by side, each with its own
# log: Linux (ASan tests, TSan build and tests) and Windows (scripts/test-windows.sh).
# Fails when a lane fails or when a test leaves a process running.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
started=$(date +%s)

stage() { printf '\n=== %s (%s, load %s)\n' "$1" "$(date +%H:%M:%S)" "$(cut -d' ' -f1-3 /proc/loadavg)"; }
# The processes of this checkout's programs still running (servers, test programs).
leftovers() { pgrep -a -f "$root/build/" | grep -v -e pgrep -e "$$" || true; }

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
  stage "linux: tsan build (threaded code)"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan --target platform_tests common_tests update_tests tessel_tests tessel lumora_tests \
    lumora framecatch_tests framecatch quorbit_tests quorbit zentu-update-server zentu-test-proxy \
    zentu-upload-server zentu-statistics-server zentu-release-builder
  stage "linux: tsan tests"
  scripts/with-test-servers.sh build/tsan/bin ctest --preset tsan -j4 --output-on-failure -R \
    "^(Event|NamedMutex|Registry|UpdateEngine|UpdateProgram|UpdateLog|Workflow|NoticeQueue|WizardProgram|HttpClient|Download|StatusReport|Migration|VersionCheck|Steady|VirtualRtp|Tessel|WorkerThread|BlockPool|Upload\\.|ComSurface|FrameGrabber|LibraryThread|ExclusiveFile|Quorbit|Collector)"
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
left=$(leftovers)
if [ -n "$left" ]; then
  echo "processes left running by the tests:" >&2
  echo "$left" >&2
  status=1
fi
[ $linux_status -eq 0 ] || status=1
[ $windows_status -eq 0 ] || status=1
printf '\n=== done in %d s (linux %d, windows %d)\n' "$(( $(date +%s) - started ))" $linux_status $windows_status
exit $status
