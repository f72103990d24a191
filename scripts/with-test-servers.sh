#!/usr/bin/env bash
# Runs a command with the test servers of the HTTP client tests (see
# common/http_client_external_test.cpp), the upload test server of lumora's tests and
# the statistics test server of quorbit's (testing/statistics_server_handle.h) running
# on loopback, named in the environment.
# Usage: scripts/with-test-servers.sh <folder with the server programs> <command...>
set -euo pipefail
source "$(dirname "$0")/waits.sh"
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
  wait_for_line "$work/$name.out" "listening on " "${pids[-1]}" 60 "with-test-servers: the $name server" || exit 1
  export "$variable=$(line_after "$work/$name.out" "listening on ")"
}

start ZENTU_TEST_HTTP_SERVER server "$tools/zentu-update-server" --release "$work/release" --fail notmodified.txt=304
start ZENTU_TEST_HTTP_DENYING_SERVER denying "$tools/zentu-update-server" --release "$work/release" --credentials someone:else
start ZENTU_TEST_HTTP_PROXY proxy "$tools/zentu-test-proxy" --credentials "proxyuser:proxy secret"
start ZENTU_TEST_UPLOAD_SERVER upload "$tools/zentu-upload-server"
# The statistics server prints its control address after its own.
start ZENTU_TEST_STATISTICS_SERVER statistics "$tools/zentu-statistics-server"
wait_for_line "$work/statistics.out" "control on " "${pids[-1]}" 60 "with-test-servers: the statistics server" || exit 1
export ZENTU_TEST_STATISTICS_CONTROL=$(line_after "$work/statistics.out" "control on ")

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
# A whole update on Windows: product 3.5.0.4 as installed, 3.6.0.1 with a changed
# library and readme and a new skin in new folders, the release made by the builder.
mkdir -p "$work/full/old/bin" "$work/full/new/bin" "$work/full/new/skin/blue"
printf 'uninstaller' > "$work/full/old/uninst.exe"
printf 'unchanged' > "$work/full/old/same.txt"
printf '3.5 core' > "$work/full/old/bin/core.dll"
printf '3.5 readme' > "$work/full/old/readme.txt"
printf 'bin\\core.dll:3.5.0.4:1:0\r\nreadme.txt:3.5.0.4:1:0\r\nsame.txt:3.5.0.4:1:0\r\nuninst.exe:3.5.0.4:1:0\r\n' > "$work/full/old/allverx.dat"
cp "$work/full/old/uninst.exe" "$work/full/old/same.txt" "$work/full/old/allverx.dat" "$work/full/new/"
head -c 70000 /dev/urandom > "$work/full/new/bin/core.dll"
printf '3.6 readme' > "$work/full/new/readme.txt"
printf '[blue]' > "$work/full/new/skin/blue/colors.ini"
"$tools/zentu-release-builder" --installed "$work/full/old" --installed-version 3.5.0.4 --new "$work/full/new" \
  --version 3.6.0.1 --display-version "3.6 Beta" --updater-version 1.0.0.1 --out "$work/full/release" > "$work/full/builder.out"
# A server that misbehaves on purpose, for the transport's bounds and a resume on both
# targets (update/net/transfer_bounds_test.cpp).
mkdir -p "$work/bounds"
head -c 300000 /dev/urandom > "$work/bounds/resume.dat"
head -c 100000 /dev/urandom > "$work/bounds/trickle.dat"
cp "$work/bounds/trickle.dat" "$work/bounds/stall.dat"
cp "$work/bounds/trickle.dat" "$work/bounds/loop.dat"
head -c 5000000 /dev/zero > "$work/bounds/large.dat"
start ZENTU_TEST_BOUNDS_SERVER bounds "$tools/zentu-update-server" --release "$work/bounds" \
  --log "$work/bounds-requests.log" --cut-once resume.dat=123457 --trickle trickle.dat=2 --stall stall.dat \
  --redirect-loop loop.dat
export ZENTU_TEST_BOUNDS_RELEASE=$(windows_path "$work/bounds")
export ZENTU_TEST_BOUNDS_LOG=$(windows_path "$work/bounds-requests.log")
# The same release as nginx serves it, and through squid demanding credentials.
source "$(dirname "$0")/real-servers.sh"
start_nginx "$work/nginx" "$work/full/release"
export ZENTU_TEST_NGINX_SERVER=$NGINX_ADDRESS
export ZENTU_TEST_NGINX_LOG=$(windows_path "$work/nginx/access.log")
export ZENTU_TEST_NGINX_STAT_LOG=$(windows_path "$work/nginx/stat.log")
start_squid "$work/squid" zentuproxy "proxy secret"
export ZENTU_TEST_SQUID_PROXY=$SQUID_ADDRESS
export ZENTU_TEST_SQUID_LOG=$(windows_path "$work/squid/logs/access.log")
start ZENTU_TEST_FULL_SERVER full "$tools/zentu-update-server" --release "$work/full/release" --log "$work/full-requests.log"
export ZENTU_TEST_FULL_RELEASE=$(windows_path "$work/full/release")
export ZENTU_TEST_FULL_OLD=$(windows_path "$work/full/old")
export ZENTU_TEST_FULL_NEW=$(windows_path "$work/full/new")
export ZENTU_TEST_FULL_LOG=$(windows_path "$work/full-requests.log")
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
# The updater's engine tests on Windows (testing/update_server_handle.h): each test
# empties this release and puts its own files there; the log tells what was asked.
mkdir -p "$work/engine"
start ZENTU_TEST_ENGINE_SERVER engine "$tools/zentu-update-server" --release "$work/engine" --log "$work/engine-requests.log"
export ZENTU_TEST_ENGINE_RELEASE=$(windows_path "$work/engine")
export ZENTU_TEST_ENGINE_LOG=$(windows_path "$work/engine-requests.log")
# The signed-release tests on Windows (testing/signed_release_fixtures.h): their
# releases, signed with a test PKI of their own, and a proxy on the path that answers
# with the files the test puts below its rewrite folder instead of the server's.
testing=$(cd "$(dirname "$0")/../testing" && pwd)
sh "$testing/make_test_pki.sh" "$work/signed-pki" > /dev/null
sh "$testing/make_signed_releases.sh" "$tools/zentu-release-builder" "$work/signed-pki" "$work/signed"
mkdir -p "$work/rewrite"
start ZENTU_TEST_REWRITE_PROXY rewrite "$tools/zentu-test-proxy" --rewrite "$work/rewrite"
export ZENTU_TEST_SIGNED_RELEASES=$(windows_path "$work/signed")
export ZENTU_TEST_REWRITE_FOLDER=$(windows_path "$work/rewrite")
# The command's exit code is the script's; the servers end with the script.
status=0
"$@" || status=$?
exit $status
