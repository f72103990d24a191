#!/bin/sh
# Test-only, run at build time: a throw-away code-signing PKI for the trust tests, made
# afresh in the build folder and never committed. Two roots (one the tests trust, one
# they do not), a code signer under each, a second one under the trusted root (another
# publisher), and a signer without the code-signing usage. Each signer's certificate
# digest (SHA-256, hexadecimal, as an installation pins a publisher) is in <name>.sha256,
# and its detached CMS signature over a sample manifest in manifest-by-<name>.p7s.
# With a Windows program as second argument, also signed copies of it (osslsigncode).
# Usage: make_test_pki.sh <output folder> [program.exe]
set -eu
out=$1
pe=${2:-}
mkdir -p "$out"
cd "$out"

root() {  # name, subject
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
signer() {  # name, subject, issuer, extended key usage
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$4" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days 3650 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

root trusted-root "Zentu Test Root"
root untrusted-root "Zentu Untrusted Test Root"
signer trusted-signer "Zentu Test Code Signer" trusted-root codeSigning
signer untrusted-signer "Zentu Untrusted Code Signer" untrusted-root codeSigning
signer other-signer "Zentu Other Code Signer" trusted-root codeSigning
signer mail-signer "Zentu Test Mail Signer" trusted-root emailProtection

printf 'zentu-release-manifest 1\nproduct 3.6.0.1\n' > manifest.txt
for who in trusted-signer untrusted-signer other-signer mail-signer; do
  openssl x509 -in "$who.pem" -outform DER | openssl dgst -sha256 -r | cut -c1-64 > "$who.sha256"
  openssl cms -sign -binary -nosmimecap -md sha256 -signer "$who.pem" -inkey "$who.key" -in manifest.txt \
    -outform DER -out "manifest-by-$who.p7s"
done

if [ -n "$pe" ]; then
  cp "$pe" unsigned.exe
  for who in trusted-signer untrusted-signer mail-signer; do
    osslsigncode sign -certs "$who.pem" -key "$who.key" -h sha256 -n "Zentu test" \
      -in "$pe" -out "signed-by-$who.exe" >/dev/null
  done
fi
touch done.stamp
