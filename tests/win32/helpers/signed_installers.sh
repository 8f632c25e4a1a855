#!/usr/bin/env bash
# Signs copies of a Windows program as publishers would, with throwaway
# certificates that openssl makes here (a test root and code-signing
# certificates it issues, two days each), for signature_test.exe:
#   publisher.exe   the publisher (C=GB, L=Leeds, O and CN Paginex Software Ltd)
#   renewal.exe     the publisher's renewal: the same subject, a new key
#   other.exe       another publisher
#   partial.exe     the publisher's subject without C (it matches in part)
#   reordered.exe   the publisher's attributes, CN before O
#   special.exe     a subject with characters that openssl escapes
#   nested.exe      the publisher's, with another publisher's signature nested
#   nested_other.exe  another publisher's, with the publisher's nested
#   version2.exe    the next version of the program, signed by the renewal
#                   (its DOS stub reads "version 2": other bytes, same code)
#   unsigned.exe    the program as built
#   changed.exe     the publisher's with one byte of the image changed after signing
# and cases.txt: per signed file its name, the subject as openssl prints it
# (-nameopt RFC2253) and the SHA-256 of its DER SubjectPublicKeyInfo; the
# line "pins" holds the publisher's subject and key as a pin setting.
# Usage: signed_installers.sh <program.exe> <folder>
set -euo pipefail
program=$(realpath "$1")
out=$(realpath -m "$2")
rm -rf "$out"
mkdir -p "$out/keys"
keys=$out/keys
cd "$keys"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=ftpPX Test Root" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign" \
  -keyout root.key -out root.pem >/dev/null 2>&1
printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\nbasicConstraints=CA:false\n' >leaf.ext

# leaf <name> <subject>: a key and a code-signing certificate for it.
leaf() {
  openssl req -new -newkey rsa:2048 -nodes -utf8 -subj "$2" -keyout "$1.key" -out "$1.csr" >/dev/null 2>&1
  openssl x509 -req -in "$1.csr" -CA root.pem -CAkey root.key -CAcreateserial -days 2 -extfile leaf.ext \
    -out "$1.pem" >/dev/null 2>&1
  cat "$1.pem" root.pem >"$1.chain.pem"
}
publisher="/C=GB/L=Leeds/O=Paginex Software Ltd/CN=Paginex Software Ltd"
leaf publisher "$publisher"
leaf renewal "$publisher"
leaf other "/C=GB/L=Leeds/O=Other Software Ltd/CN=Other Software Ltd"
leaf partial "/L=Leeds/O=Paginex Software Ltd/CN=Paginex Software Ltd"
leaf reordered "/C=GB/L=Leeds/CN=Paginex Software Ltd/O=Paginex Software Ltd"
leaf special "/C=GB/O=Paginex\\, Ltd\\+Co/OU= lead#/CN=#Café \"x\" <y>;z\\\\w=v "

# sign <certificate> <in> <out> [osslsigncode options]
sign() {
  osslsigncode sign -certs "$1.chain.pem" -key "$1.key" -h sha256 -n "Paginex Setup" "${@:4}" \
    -in "$2" -out "$3" >/dev/null
}
for name in publisher renewal other partial reordered special; do
  sign "$name" "$program" "$out/$name.exe"
done
sign other "$out/publisher.exe" "$out/nested.exe" -nest
sign publisher "$out/other.exe" "$out/nested_other.exe" -nest
cp "$program" "$out/unsigned.exe"
cp "$program" "$keys/version2.exe"
printf 'version 2' | dd of="$keys/version2.exe" bs=1 seek=80 conv=notrunc status=none
sign renewal "$keys/version2.exe" "$out/version2.exe"
# One byte of the image (past the headers, in the first section) changed.
cp "$out/publisher.exe" "$out/changed.exe"
byte=$(od -An -tu1 -j 1100 -N 1 "$out/changed.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$out/changed.exe" bs=1 seek=1100 conv=notrunc status=none

subject() { openssl x509 -in "$1.pem" -noout -subject -nameopt RFC2253 | sed 's/^subject=//'; }
key() { openssl x509 -in "$1.pem" -noout -pubkey | openssl pkey -pubin -outform DER | sha256sum | cut -d' ' -f1; }
{
  for name in publisher renewal other partial reordered special; do
    printf '%s|%s|%s\n' "$name" "$(subject "$name")" "$(key "$name")"
  done
  printf 'root|%s|%s\n' "$(subject root)" "$(key root)"
  printf 'pins|subject:%s;key:%s\n' "$(subject publisher)" "$(key publisher)"
} >"$out/cases.txt"
