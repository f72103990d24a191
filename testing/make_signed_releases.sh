#!/bin/sh
# Test-only: the releases of the signed-release tests, made with the release builder
# and a test PKI (testing/make_test_pki.sh) into one folder:
#   pki/        the root to trust and the publisher to pin (trusted-signer.sha256)
#   installed/  product 3.5.0.4 as installed, with its version list
#   new/        product 3.6.0.1
#   current/    the 3.6.0.1 release, signed by the publisher
#   unsigned/   the same release without a manifest
#   attacks/<name>/im/update/...  what a proxy on the path answers instead of the server:
#     swapped    bin\core.dll.dat: a valid cabinet of other bytes of the same size
#     other-key  the manifest signed by another publisher under the same root
#     older      the whole 3.5.0.3 release, correctly signed, version answer and all
#     expired    the current release's manifest, made in 2020 and valid for a day
#     differing  the older release's manifest under the current version answer
# Usage: make_signed_releases.sh <zentu-release-builder> <PKI folder> <output folder>
set -eu
builder=$1
pki=$2
out=$3
rm -rf "$out"
mkdir -p "$out/pki" "$out/installed/bin" "$out/attacks"
for file in trusted-root.pem trusted-signer.sha256; do cp "$pki/$file" "$out/pki/"; done

product() {  # folder, readme text; core.dll is 70,000 random bytes
  mkdir -p "$1/bin"
  openssl rand -out "$1/bin/core.dll" 70000
  printf '%s' "$2" > "$1/readme.txt"
  printf 'unchanged' > "$1/same.txt"
}
product "$out/installed" "3.5 readme"
printf 'bin\\core.dll:3.5.0.4:1:0\r\nreadme.txt:3.5.0.4:1:0\r\nsame.txt:3.5.0.4:1:0\r\n' > "$out/installed/allverx.dat"
work="$out/work"
product "$work/new" "3.6 readme"
mkdir -p "$work/new/skin/blue"
printf '[blue]' > "$work/new/skin/blue/colors.ini"
product "$work/older-product" "3.5.0.3 readme"
# Random bytes do not compress: the swapped cabinet has the genuine one's size.
product "$work/swap" "3.6 readme"
cp -r "$work/new" "$out/new"

release() {  # output folder, product folder, version, display version, extra options...
  folder=$1 product=$2 version=$3 display=$4
  shift 4
  "$builder" --installed "$out/installed" --installed-version 3.5.0.4 --new "$product" --version "$version" \
    --display-version "$display" --updater-version 1.0.0.1 --out "$folder" "$@" > /dev/null
}
signed() { release "$@" --key "$pki/trusted-signer.key" --cert "$pki/trusted-signer.pem" --valid-days 3650; }

signed "$out/current" "$work/new" 3.6.0.1 "3.6 Beta"
release "$out/unsigned" "$work/new" 3.6.0.1 "3.6 Beta"
release "$work/swap-release" "$work/swap" 3.6.0.1 "3.6 Beta"
release "$work/other-key" "$work/new" 3.6.0.1 "3.6 Beta" \
  --key "$pki/other-signer.key" --cert "$pki/other-signer.pem" --valid-days 3650
release "$work/expired" "$work/new" 3.6.0.1 "3.6 Beta" \
  --key "$pki/trusted-signer.key" --cert "$pki/trusted-signer.pem" --created 2020-01-01T00:00:00Z --valid-days 1
signed "$work/older" "$work/older-product" 3.5.0.3 "3.5 Old"

attack() {  # name, source folder, files (all when none)
  name=$1 source=$2
  shift 2
  mkdir -p "$out/attacks/$name/im"
  if [ $# -eq 0 ]; then
    cp -r "$source" "$out/attacks/$name/im/update"
  else
    mkdir -p "$out/attacks/$name/im/update"
    for file in "$@"; do
      mkdir -p "$(dirname "$out/attacks/$name/im/update/$file")"
      cp "$source/$file" "$out/attacks/$name/im/update/$file"
    done
  fi
}
attack swapped "$work/swap-release" bin/core.dll.dat
attack other-key "$work/other-key" release.manifest release.manifest.p7s
attack older "$work/older"
attack expired "$work/expired" release.manifest release.manifest.p7s
attack differing "$work/older" release.manifest release.manifest.p7s
rm -rf "$work"
touch "$out/done.stamp"
