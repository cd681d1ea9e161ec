#!/usr/bin/env bash
# Makes the signing fixture in folder DIR: an openssl CA (ca.pem, ca.der), a signer (signer.key,
# signer.pem, signer.p12 with password "p12pass", plain.p12 without one) and, when SoftHSM2 and
# pkcs11-tool are installed, a token "tarvo" (PIN 4711) in DIR/hsm (SOFTHSM2_CONF=DIR/hsm/softhsm2.conf)
# holding the signer's key pair and certificate under the label "signer" and, before them, an
# unrelated key pair "testkey" with no certificate. Prints "token" when the token was made.
# Usage: signing_fixture.sh DIR
set -euo pipefail
dir=$1
cd "$dir"
q() { "$@" >/dev/null 2>&1; }
q openssl req -batch -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Fixture CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
openssl x509 -in ca.pem -outform DER -out ca.der
q openssl req -batch -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=Fixture Signer/O=Fixture Works/emailAddress=signer@example.org"
printf 'keyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=emailProtection\n' >signer.ext
q openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 30 -extfile signer.ext
q openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 -passout pass:p12pass
q openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out plain.p12 -passout pass:
module=/usr/lib/softhsm/libsofthsm2.so
if [ ! -e "$module" ] || ! command -v softhsm2-util >/dev/null || ! command -v pkcs11-tool >/dev/null; then
  exit 0
fi
mkdir -p hsm/tokens
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$dir/hsm/tokens" >hsm/softhsm2.conf
export SOFTHSM2_CONF=$dir/hsm/softhsm2.conf
q softhsm2-util --init-token --free --label tarvo --pin 4711 --so-pin 0815
# A key named like the signer's would be by a name-prefix search, but of another pair.
q openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out decoy.pk8
q softhsm2-util --import decoy.pk8 --token tarvo --label testkey --id 09 --pin 4711
q openssl pkcs8 -topk8 -nocrypt -in signer.key -out signer.pk8
q softhsm2-util --import signer.pk8 --token tarvo --label signer --id 01 --pin 4711
openssl x509 -in signer.pem -outform DER -out signer.der
q pkcs11-tool --module "$module" --token-label tarvo --login --pin 4711 --write-object signer.der --type cert \
  --id 01 --label signer
echo token
