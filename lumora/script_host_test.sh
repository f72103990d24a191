#!/usr/bin/env bash
# Under Wine: registers lumora.dll with regsvr32, runs the JScript client with the
# Windows script host against the upload test server (ZENTU_TEST_UPLOAD_SERVER), checks
# what it prints, and unregisters the DLL again.
# Usage: script_host_test.sh <wine64> <lumora.dll> <script_host_test.js>
set -euo pipefail
wine=$1
dll=$2
script=$3
address=${ZENTU_TEST_UPLOAD_SERVER:?the upload test server is not running}

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

work=$(mktemp -d)
cleanup() {
  "$wine" regsvr32 /u /s "$(windows_path "$dll")" </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

printf 'GIF89a-twenty-bytes.' > "$work/a.gif"
"$wine" regsvr32 /s "$(windows_path "$dll")" </dev/null
output=$("$wine" cscript //nologo "$(windows_path "$script")" "${address%:*}" "${address##*:}" \
  "$(windows_path "$work/a.gif")" </dev/null | tr -d '\r')
# The echo of the parts ends with a line break of its own, hence the empty lines.
expected=$'note=from the script host\nuser=someone\npic;a.gif;image/gif;20\n\n'
expected+=$'cut: 0123456789\nredirect: moved\nnul: AB\n'
expected+=$'k=v\npic;a.gif;image/gif;20'
printf '%s\n' "$output"
if [ "$output" != "$expected" ]; then
  printf 'expected:\n%s\n' "$expected" >&2
  exit 1
fi
