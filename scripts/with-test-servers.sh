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
# Each server is started in this shell (never in a subshell), so its number is known
# here; at exit every one is ended and waited for, whatever happened.
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/release"
printf 'hello' > "$work/release/a.txt"
printf 'unchanged' > "$work/release/notmodified.txt"

# Starts a server program and waits for its "listening on" line; sets the variable
# named first to its address. A server that does not start ends the run, with its output.
start() {
  local variable=$1 name=$2
  shift 2
  "$@" > "$work/$name.out" 2>&1 &
  pids+=($!)
  local address=""
  for _ in $(seq 200); do
    address=$(sed -n 's/^listening on //p' "$work/$name.out")
    [ -n "$address" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$address" ]; then
    echo "with-test-servers: the $name server did not start:" >&2
    cat "$work/$name.out" >&2
    exit 1
  fi
  export "$variable=$address"
}

start ZENTU_TEST_HTTP_SERVER server "$tools/zentu-update-server" --release "$work/release" --fail notmodified.txt=304
start ZENTU_TEST_HTTP_DENYING_SERVER denying "$tools/zentu-update-server" --release "$work/release" --credentials someone:else
start ZENTU_TEST_HTTP_PROXY proxy "$tools/zentu-test-proxy" --credentials "proxyuser:proxy secret"
start ZENTU_TEST_UPLOAD_SERVER upload "$tools/zentu-upload-server"
# The statistics server prints its control address after its own.
start ZENTU_TEST_STATISTICS_SERVER statistics "$tools/zentu-statistics-server"
for _ in $(seq 100); do grep -q '^control on ' "$work/statistics.out" && break; sleep 0.05; done
export ZENTU_TEST_STATISTICS_CONTROL=$(sed -n 's/^control on //p' "$work/statistics.out")
if [ -z "$ZENTU_TEST_STATISTICS_CONTROL" ]; then
  echo "with-test-servers: the statistics server named no control address:" >&2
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
start ZENTU_TEST_WIZARD_SERVER wizard "$tools/zentu-update-server" --release "$work/wizard" --log "$work/wizard-requests.log"
export ZENTU_TEST_WIZARD_RELEASE=$(windows_path "$work/wizard")
export ZENTU_TEST_WIZARD_LOG=$(windows_path "$work/wizard-requests.log")
# The post-setup stage on Windows: the tests put their script into this release.
mkdir -p "$work/postsetup"
start ZENTU_TEST_POSTSETUP_SERVER postsetup "$tools/zentu-update-server" --release "$work/postsetup"
export ZENTU_TEST_POSTSETUP_RELEASE=$(windows_path "$work/postsetup")
# The self-update on Windows: the tests put version.dat and RUDU.exe.dat into this
# release and read which updater process asked for what from the log.
mkdir -p "$work/selfupdate"
start ZENTU_TEST_SELFUPDATE_SERVER selfupdate "$tools/zentu-update-server" --release "$work/selfupdate" \
  --log "$work/selfupdate-requests.log"
export ZENTU_TEST_SELFUPDATE_RELEASE=$(windows_path "$work/selfupdate")
export ZENTU_TEST_SELFUPDATE_LOG=$(windows_path "$work/selfupdate-requests.log")
# The command's exit code is the script's; the servers end with the script.
status=0
"$@" || status=$?
exit $status
