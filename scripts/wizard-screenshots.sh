#!/usr/bin/env bash
# Screenshots of the real wizard dialog of update.exe under Wine, walked by
# zentu-wizard-driver against the reference update server on loopback:
#   after-notice-4.png   a newer version found
#   after-notice-7.png   the update files downloaded
#   after-notice-13.png  a failed download: the failure page with the link
#   link-normal.png      the same page, the link in its normal colour (blue)
#   link-hover.png       the link under the pointer (red)
#   after-notice-15.png  an installation that failed after its files were extracted
#                        (no post-setup script on the server), restored
#   after-notice-12.png  a release made by the release builder installed: Finish
# The PNG files land in build/screenshots (x86-64) or build/screenshots-x86 (i686, in the
# 32-bit prefix). The display is a free one (or ZENTU_TEST_DISPLAY; see
# scripts/wine-session.sh); the window runs in a Wine virtual desktop so that its frame
# and caption are drawn. Installs what is missing first.
# Usage: scripts/wizard-screenshots.sh [folder with zentu-update-server, default: a dev build] [x64|x86]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
tools="${1:-}"
arch="${2:-x64}"
case "$arch" in
  x64) bits=64 shots="$root/build/screenshots" ;;
  x86) bits=32 shots="$root/build/screenshots-x86" ;;
  *) echo "usage: $0 [tools folder] [x64|x86]" >&2; exit 2 ;;
esac

scripts/install-deps.sh linux
scripts/install-deps.sh windows
if [ -z "$tools" ] || [ ! -x "$tools/zentu-update-server" ] || [ ! -x "$tools/zentu-release-builder" ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target zentu-update-server zentu-release-builder
  tools="$root/build/dev/bin"
fi
cmake --preset "windows-$arch" >/dev/null
cmake --build --preset "windows-$arch" --target update zentu-wizard-driver

work="$shots-work"
rm -rf "$shots" "$work"
mkdir -p "$shots" "$work/release/bin"

source scripts/wine-session.sh
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  wine_session_stop
}
trap cleanup EXIT
wine_session_start "$bits"

reg() { "$wine" reg add "$@" /f >/dev/null 2>&1; }
# The dialog's font (宋体) and the caption's (Tahoma) drawn with a CJK font of the system.
fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
for face in 宋体 SimSun; do reg "$fonts\\FontSubstitutes" /v "$face" /d 'WenQuanYi Micro Hei'; done
for face in Tahoma 'MS Shell Dlg' 'MS Shell Dlg 2'; do
  reg "$fonts\\FontLink\\SystemLink" /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei'
done

# The machine: product 3.5.0.4 in C:\zentu-screenshots\Zentu with its version list.
product="$WINEPREFIX/drive_c/zentu-screenshots/Zentu"
rm -rf "$WINEPREFIX/drive_c/zentu-screenshots"
mkdir -p "$product"
: > "$product/uninst.exe"
printf 'bin\\core.dll:3.5.0.4:1:0\r\nbin\\ui.dll:3.5.0.4:1:0\r\nreadme.txt:3.5.0.4:1:0\r\n' > "$product/allverx.dat"
uninstall='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ZENTU'
reg "$uninstall" /v UninstallString /d 'C:\zentu-screenshots\Zentu\uninst.exe'
reg "$uninstall" /v im /d 3.5.0.4
reg "$uninstall" /v selfUpdate /d 1.0.0.1

# The release: 3.6.0.1 with three changed files.
printf 'selfUpdate:1.0.0.1\r\nim:3.6.0.1\r\nDisplayVersion:3.6 正式版\r\n' | iconv -f UTF-8 -t GBK > "$work/release/version.dat"
printf 'bin\\core.dll:3.6.0.1:2:0\r\nbin\\ui.dll:3.6.0.1:2:0\r\nreadme.txt:3.6.0.1:2:0\r\n' > "$work/release/allverx.dat"
head -c 60000 /dev/zero > "$work/release/bin/core.dll.dat"
echo ui > "$work/release/bin/ui.dll.dat"
echo readme > "$work/release/readme.txt.dat"

# The release that installs: the same three files, made by the release builder.
mkdir -p "$work/new/bin"
cp "$product/uninst.exe" "$work/new/"
head -c 60000 /dev/urandom > "$work/new/bin/core.dll"
echo ui > "$work/new/bin/ui.dll"
echo readme > "$work/new/readme.txt"
"$tools/zentu-release-builder" --installed "$product" --installed-version 3.5.0.4 --new "$work/new" \
  --version 3.6.0.1 --display-version "3.6 正式版" --updater-version 1.0.0.1 --out "$work/release-install" > /dev/null

# The same release without its post-setup script: the installation fails after the
# extraction and is restored.
cp -r "$work/release-install" "$work/release-restored"
rm -f "$work/release-restored/postsetup.dat"

driver="$root/build/windows-$arch/bin/zentu-wizard-driver.exe"
update="$root/build/windows-$arch/bin/update.exe"
# The walks' own Documents folder: a test cut off earlier may have left the user's
# pointing into its sandbox, where a saved download would send the walk elsewhere.
documents='C:\zentu-screenshots'
reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' /v Personal /t REG_EXPAND_SZ /d "$documents\Documents"
mkdir -p "$WINEPREFIX/drive_c/zentu-screenshots/Documents"
scenario() {
  local name=$1 release=$2
  shift 2
  "$tools/zentu-update-server" --release "$release" "$@" > "$work/server-$name.log" &
  server=$!
  wait_for_line "$work/server-$name.log" "listening on " $server 60 "the $name walk's update server" || exit 1
  export ZENTU_UPDATE_SERVER=$(line_after "$work/server-$name.log" "listening on ")
  # Each walk starts with an empty update folder.
  "$wine" cmd /c rmdir /s /q "$documents\\Documents\\kovra" >/dev/null 2>&1 || true
  echo "--- $name"
  # The desktop's exit code is not the driver's: its steps are read from its output.
  # A walk that hangs is ended after 10 minutes; its log then says how far it came.
  timeout 600 "$wine" explorer "/desktop=zentu-$name,700x320" "$driver" "$update" "$(winepath_of "$shots")" "$name" |
    tee "$work/driver-$name.log" || true
  if grep -q '^FAILED' "$work/driver-$name.log" || ! grep -q '^ok: the wizard closed' "$work/driver-$name.log"; then
    echo "the $name walk failed" >&2
    exit 1
  fi
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=""
}
winepath_of() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }

scenario download "$work/release"
scenario failure "$work/release" --fail ui.dll.dat=404
scenario restored "$work/release-restored"
# Last: it changes the product.
scenario install "$work/release-install"
ls -l "$shots"
for png in after-notice-4 after-notice-7 after-notice-13 link-normal link-hover after-notice-15 after-notice-12; do
  [ -s "$shots/$png.png" ] || { echo "missing: $png.png" >&2; exit 1; }
done
echo "screenshots in $shots"
