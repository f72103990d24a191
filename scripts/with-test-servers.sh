#!/usr/bin/env bash
# Runs a command with the test servers of the HTTP client tests (see
# common/http_client_external_test.cpp), the upload test server of lumora's tests and
# the statistics test server of quorbit's (testing/statistics_server_handle.h) running
# on loopback, named in the environment.
# Usage: scripts/with-test-servers.sh <folder with the server programs> <command...>
set -euo pipefail
tools="$1"
shift

work=$(mktemp -d)
# start runs inside $(...), a subshell: the servers' numbers go through a file.
cleanup() {
  if [ -f "$work/pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$work/pids"
  fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/release"
printf 'hello' > "$work/release/a.txt"
printf 'unchanged' > "$work/release/notmodified.txt"

# Starts a server program, waits for its "listening on" line, prints its address.
start() {
  local name=$1
  shift
  "$@" > "$work/$name.out" 2>&1 &
  echo $! >> "$work/pids"
  for _ in $(seq 100); do
    grep -q '^listening on ' "$work/$name.out" 2>/dev/null && break
    sleep 0.05
  done
  sed -n 's/^listening on //p' "$work/$name.out"
}

export ZENTU_TEST_HTTP_SERVER=$(start server "$tools/zentu-update-server" --release "$work/release" --fail notmodified.txt=304)
export ZENTU_TEST_HTTP_DENYING_SERVER=$(start denying "$tools/zentu-update-server" --release "$work/release" --credentials someone:else)
export ZENTU_TEST_HTTP_PROXY=$(start proxy "$tools/zentu-test-proxy" --credentials "proxyuser:proxy secret")
export ZENTU_TEST_UPLOAD_SERVER=$(start upload "$tools/zentu-upload-server")
# The statistics server prints its control address with its own.
export ZENTU_TEST_STATISTICS_SERVER=$(start statistics "$tools/zentu-statistics-server")
export ZENTU_TEST_STATISTICS_CONTROL=$(sed -n 's/^control on //p' "$work/statistics.out")
if [ -z "$ZENTU_TEST_STATISTICS_SERVER" ] || [ -z "$ZENTU_TEST_STATISTICS_CONTROL" ]; then
  echo "the statistics test server did not start:" >&2
  cat "$work/statistics.out" >&2
  exit 1
fi

# The wizard's walk on Windows: product 3.6.0.1 with three changed files. Paths in
# the form the Windows tests under Wine open them.
mkdir -p "$work/wizard/bin"
printf 'im:3.6.0.1\r\nDisplayVersion:3.6 Beta\r\n' > "$work/wizard/version.dat"
printf 'bin\\core.dll:3.6.0.1:2:0\r\nbin\\ui.dll:3.6.0.1:2:0\r\nreadme.txt:3.6.0.1:2:0\r\n' > "$work/wizard/allverx.dat"
head -c 70000 /dev/urandom > "$work/wizard/bin/core.dll.dat"
printf 'ui' > "$work/wizard/bin/ui.dll.dat"
printf 'readme' > "$work/wizard/readme.txt.dat"
windows_path() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
export ZENTU_TEST_WIZARD_SERVER=$(start wizard "$tools/zentu-update-server" --release "$work/wizard" --log "$work/wizard-requests.log")
export ZENTU_TEST_WIZARD_RELEASE=$(windows_path "$work/wizard")
export ZENTU_TEST_WIZARD_LOG=$(windows_path "$work/wizard-requests.log")
# The post-setup stage on Windows: the tests put their script into this release.
mkdir -p "$work/postsetup"
export ZENTU_TEST_POSTSETUP_SERVER=$(start postsetup "$tools/zentu-update-server" --release "$work/postsetup")
export ZENTU_TEST_POSTSETUP_RELEASE=$(windows_path "$work/postsetup")
"$@"
