#!/bin/sh
# Test-only, run at build time for the Windows tests: the updater's own cabinet
# "RUDU.exe.dat" as the self-update tests serve it, holding update.exe as "RUDU.exe":
# signed (osslsigncode) by the trusted test signer, by the untrusted one, and unsigned;
# and for the trusted one the release manifest of product 3.5.0.4 with updater 1.0.0.2
# (update/README.md) that lists it, signed by the trusted signer, for the tests whose
# installation pins that signer as its publisher.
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
cabinet="$out/trusted-signer.cab"
{
  printf 'zentu-release-manifest 1\nproduct 3.5.0.4\nupdater 1.0.0.2\n'
  printf 'created %s\nexpires %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(date -u -d '+3650 days' +%Y-%m-%dT%H:%M:%SZ)"
  printf 'file %s %s RUDU.exe.dat\n' "$(wc -c < "$cabinet" | tr -d ' ')" "$(sha256sum "$cabinet" | cut -c1-64)"
} > "$out/trusted-signer.manifest"
openssl cms -sign -binary -nosmimecap -md sha256 -signer "$pki/trusted-signer.pem" -inkey "$pki/trusted-signer.key" \
  -in "$out/trusted-signer.manifest" -outform DER -out "$out/trusted-signer.manifest.p7s"
touch "$out/done.stamp"
