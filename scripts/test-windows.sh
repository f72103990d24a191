#!/usr/bin/env bash
# The Windows target: builds windows-x64 (tested here under wine64) and windows-x86
# (the deliverables as the client loads them: built and linked; this machine cannot
# run 32-bit programs), checks the binaries, and runs the x86-64 tests under Wine with
# one Wine server kept alive, Xvfb for windows, and the HTTP test servers as native
# processes on loopback. Installs what is missing first.
# Usage: scripts/test-windows.sh [folder of the Linux tools, default build/asan/bin]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
tools="${1:-$root/build/asan/bin}"

stage() { printf '\n=== windows: %s (%s)\n' "$1" "$(date +%H:%M:%S)"; }

stage "dependencies"
scripts/install-deps.sh linux
scripts/install-deps.sh windows

if [ ! -x "$tools/zentu-update-server" ] || [ ! -x "$tools/zentu-test-proxy" ] || [ ! -x "$tools/zentu-upload-server" ] || [ ! -x "$tools/zentu-statistics-server" ]; then
  stage "Linux test servers"
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target zentu-update-server zentu-test-proxy zentu-upload-server zentu-statistics-server
  tools="$root/build/dev/bin"
fi

stage "x86-64: build"
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64
stage "i686: build"
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86
stage "binaries"
python3 scripts/check_windows_binaries.py build/windows-x64/bin build/windows-x86/bin
for library in tessel quorbit; do
  i686-w64-mingw32-objdump -p "build/windows-x86/bin/$library.dll" | sed -n '/Ordinal\/Name Pointer/,/^$/p'
done

stage "Wine: prefix, display, server"
export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winealsa.drv="
# Another display number keeps two runs on one machine apart.
display="${ZENTU_TEST_DISPLAY:-99}"
export DISPLAY=":$display"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
xvfb=""
if [ ! -e "/tmp/.X11-unix/X$display" ]; then
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
fi
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
[ -d "$WINEPREFIX" ] || "$wine" wineboot -i >/dev/null 2>&1
# Kept alive for the whole run (a server that wineboot left running is fine too).
"$wineserver" -p 2>/dev/null || true
# Without a first run, the first test would wait for its time-out.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

stage "x86-64: tests under Wine"
scripts/with-test-servers.sh "$tools" ctest --preset windows-x64

stage "done"
