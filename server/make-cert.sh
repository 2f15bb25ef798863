#!/bin/sh
# Creates the demo backend's TLS certificate: a self-signed certificate for IP 127.0.0.1 and DNS
# localhost, valid for ten years, with its private key.
#   server/make-cert.sh OUTDIR   ->   OUTDIR/demo-cert.pem, OUTDIR/demo-key.pem
# Does nothing when both files exist, belong together and stay valid for at least 30 more days.
set -eu

if [ "$#" -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
cert="$out/demo-cert.pem"
key="$out/demo-key.pem"

if [ -f "$cert" ] && [ -f "$key" ]; then
  cert_pub=$(openssl x509 -in "$cert" -noout -pubkey 2>/dev/null || true)
  key_pub=$(openssl pkey -in "$key" -pubout 2>/dev/null || true)
  if [ -n "$cert_pub" ] && [ "$cert_pub" = "$key_pub" ] &&
     openssl x509 -in "$cert" -noout -checkend 2592000 >/dev/null 2>&1 &&
     openssl x509 -in "$cert" -noout -ext subjectAltName 2>/dev/null | grep -q '127.0.0.1'; then
    echo "demo certificate in $out is valid; nothing to do"
    exit 0
  fi
fi

mkdir -p "$out"
tmp=$(mktemp -d "$out/.cert.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
umask 077
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -days 3650 \
  -keyout "$tmp/demo-key.pem" -out "$tmp/demo-cert.pem" \
  -subj "/O=NIVRA demo/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  -addext "basicConstraints=critical,CA:FALSE" \
  -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=serverAuth" >/dev/null 2>&1
chmod 644 "$tmp/demo-cert.pem"
chmod 600 "$tmp/demo-key.pem"
mv "$tmp/demo-key.pem" "$key"
mv "$tmp/demo-cert.pem" "$cert"
echo "demo certificate written to $cert (key $key)"
