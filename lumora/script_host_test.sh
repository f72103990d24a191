#!/usr/bin/env bash
# Under Wine: registers lumora.dll with regsvr32, runs the JScript client with the
# Windows script host against the upload test server (ZENTU_TEST_UPLOAD_SERVER), checks
# what it prints, and unregisters the DLL again. The script host runs with the ANSI
# code page 936 (Wine takes it from the process's locale).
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
# 840 x 840 pixels of noise, stored without compression: 2.1 MB.
python3 - "$work/q.jpg" <<'PNG'
import random, struct, sys, zlib
width = height = 840
random.seed(1)
rows = b"".join(b"\0" + random.randbytes(width * 3) for _ in range(height))
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(sys.argv[1], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))
PNG
"$wine" regsvr32 /s "$(windows_path "$dll")" </dev/null
output=$(LC_ALL=zh_CN.GBK "$wine" cscript //nologo "$(windows_path "$script")" "${address%:*}" "${address##*:}" \
  "$(windows_path "$work/a.gif")" "$(windows_path "$work/q.jpg")" </dev/null | tr -d '\r')
# The PNG's JPEG: its temporary name, its size and digest vary with the encoder.
png_line=$(printf '%s\n' "$output" | grep '^pic;q_' || true)
output=$(printf '%s\n' "$output" | grep -v '^pic;q_')
if ! [[ "$png_line" =~ ^pic\;q_[0-9]{4}\.jpg\;image/jpeg\;([0-9]+)\;FFD8FF\; ]] || [ "${BASH_REMATCH[1]}" -gt 204800 ]; then
  printf 'the PNG named .jpg went as: %s\n' "$png_line" >&2
  exit 1
fi
# The echo of the parts ends with a line break of its own, hence the empty lines.
expected=$'note=from the script host\nuser=someone\npic;a.gif;image/gif;20\n\n'
expected+=$'cut: 0123456789\nredirect: moved\nnul: AB\n'
expected+=$'/upload/a%20b#<D5><C5>/echo-target\n\n'
expected+=$'k=v\npic;a.gif;image/gif;20'
printf '%s\n' "$output"
if [ "$output" != "$expected" ]; then
  printf 'expected:\n%s\n' "$expected" >&2
  exit 1
fi
