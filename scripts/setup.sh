#!/usr/bin/env bash
# Everything before a build: packages, the demo certificate, the demo update key and the demo content.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
if [ -f server/make-cert.sh ]; then
  sh server/make-cert.sh build/demo-certs
elif [ ! -f build/demo-certs/demo-cert.pem ]; then
  mkdir -p build/demo-certs
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout build/demo-certs/demo-key.pem -out build/demo-certs/demo-cert.pem 2>/dev/null
fi
# The key pair that signs demo releases; demo builds carry its public key.
sh scripts/make-update-key.sh build/demo-keys
if [ -f tools/demo-content/generate.mjs ]; then
  node tools/demo-content/generate.mjs --profile demo --out build/demo-content
fi
