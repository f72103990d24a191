#!/usr/bin/env bash
# Runs every test: the Linux suites under ASan+UBSan, the threaded code under TSan,
# then the Windows target (cross-built; x86-64 tests under Wine).
# Installs what is missing first. Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

stage() { printf '\n=== %s (%s)\n' "$1" "$(date +%H:%M:%S)"; }

stage "dependencies"
scripts/install-deps.sh linux

stage "asan: build"
cmake --preset asan >/dev/null
cmake --build --preset asan
stage "asan: tests"
scripts/with-test-servers.sh build/asan/bin ctest --preset asan

stage "tsan: build (threaded code)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target platform_tests common_tests update_tests tessel_tests tessel lumora_tests lumora framecatch_tests framecatch quorbit_tests quorbit
stage "tsan: tests"
ctest --preset tsan -R "^(Event|NamedMutex|Registry|UpdateEngine|UpdateProgram|UpdateLog|Workflow|NoticeQueue|WizardProgram|HttpClient|Download|StatusReport|Migration|VersionCheck|Steady|VirtualRtp|Tessel|WorkerThread|BlockPool|Upload\\.|ComSurface|FrameGrabber|LibraryThread|ExclusiveFile|Quorbit|Collector)"

scripts/test-windows.sh "$PWD/build/asan/bin"

stage "done"
