#!/bin/sh
# Test-only, run at build time for the Windows tests: the updater's own cabinet
# "RUDU.exe.dat" as the self-update tests serve it, holding update.exe as "RUDU.exe":
# signed (osslsigncode) by the trusted test signer, by the untrusted one, and unsigned.
# Usage: make_self_update_cabinets.sh <output folder> <update.exe> <trust fixtures folder>
set -eu
out=$1
program=$2
pki=$3
rm -rf "$out"
mkdir -p "$out"
for kind in unsigned trusted-signer untrusted-signer; do
  mkdir "$out/$kind"
  if [ "$kind" = unsigned ]; then
    cp "$program" "$out/$kind/RUDU.exe"
  else
    osslsigncode sign -certs "$pki/$kind.pem" -key "$pki/$kind.key" -h sha256 -n "Zentu test" \
      -in "$program" -out "$out/$kind/RUDU.exe" >/dev/null
  fi
  (cd "$out/$kind" && gcab -c -z "../$kind.cab" RUDU.exe)
  rm -rf "${out:?}/$kind"
done
touch "$out/done.stamp"
