#!/usr/bin/env bash
# The Windows target, both bitnesses: builds windows-x64 and windows-x86 (the
# deliverables as the client loads them), checks the binaries, and runs each suite under
# Wine, the x86-64 one in a 64-bit prefix and the i686 one in a 32-bit prefix of its own,
# each with one Wine server kept alive, one Xvfb for both, and the HTTP test servers as
# native processes on loopback; then the wizard's screenshots of both. Installs what is
# missing first.
# Usage: scripts/test-windows.sh [folder of the Linux tools, default build/asan/bin]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
tools="${1:-$root/build/asan/bin}"

stage() { printf '\n=== windows: %s (%s)\n' "$1" "$(date +%H:%M:%S)"; }

stage "dependencies"
scripts/install-deps.sh linux
scripts/install-deps.sh windows

if [ ! -x "$tools/zentu-update-server" ] || [ ! -x "$tools/zentu-test-proxy" ] || [ ! -x "$tools/zentu-upload-server" ] || [ ! -x "$tools/zentu-statistics-server" ] || [ ! -x "$tools/zentu-release-builder" ]; then
  stage "Linux test servers"
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target zentu-update-server zentu-test-proxy zentu-upload-server zentu-statistics-server zentu-release-builder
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

stage "Wine: prefixes, display, servers"
source scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start 64 32

# Each suite runs to its end even when the other failed.
status=0
stage "x86-64: tests under Wine"
(wine_use 64 && scripts/with-test-servers.sh "$tools" ctest --preset windows-x64) || status=1

stage "i686: tests under 32-bit Wine"
(wine_use 32 && scripts/with-test-servers.sh "$tools" ctest --preset windows-x86) || status=1

stage "screenshots of the wizard dialog"
scripts/wizard-screenshots.sh "$tools" x64 || status=1
scripts/wizard-screenshots.sh "$tools" x86 || status=1

stage "done"
exit $status
