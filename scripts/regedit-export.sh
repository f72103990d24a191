#!/usr/bin/env bash
# Remakes platform/testdata/editor_export.reg: values written through the registry of a
# fresh Wine prefix, then exported by its registry editor (UTF-16LE, wrapped hex lines).
# The registry stand-in's tests read this file as the editor wrote it.
# Usage: scripts/regedit-export.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows
work=$(mktemp -d)
trap '/usr/lib/wine/wineserver64 -k 2>/dev/null || true; rm -rf "$work"' EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
wine=/usr/lib/wine/wine64
$wine wineboot -i >/dev/null 2>&1
# A 352-byte record of fixed pseudo-random bytes (seeded, so the file is the same each time).
record=$(python3 -c "import random; r=random.Random(7); print(''.join('%02x' % r.randrange(256) for _ in range(352)))")
key='HKCU\Software\ZentuTest'
$wine reg add "$key" /v KvID1 /t REG_BINARY /d "$record" /f >/dev/null
$wine reg add "$key" /v LastUser /t REG_DWORD /d 1 /f >/dev/null
$wine reg add "$key" /v Name /t REG_SZ /d '张三 "quoted" back\slash' /f >/dev/null
$wine reg add "$key" /v Path /t REG_EXPAND_SZ /d '%USERPROFILE%\Documents\kovra\im\a folder name long enough to wrap the line' /f >/dev/null
$wine reg add "$key" /v List /t REG_MULTI_SZ /d 'one\0two\0three' /f >/dev/null
$wine reg add "$key" /ve /t REG_SZ /d 'default' /f >/dev/null
$wine reg add "$key\Empty" /f >/dev/null
$wine regedit /e "Z:$(printf '%s' "$work/export.reg" | tr '/' '\\')" 'HKEY_CURRENT_USER\Software\ZentuTest'
cp "$work/export.reg" platform/testdata/editor_export.reg
echo "wrote platform/testdata/editor_export.reg"
