#!/bin/sh
# Creates the demo release-signing key pair with minisign (no password):
#   scripts/make-update-key.sh OUTDIR  ->  OUTDIR/update.key (secret), OUTDIR/update.pub,
#                                           OUTDIR/update.pub.base64 (what demo builds carry)
# Does nothing when the pair exists and belongs together. The secret key never leaves OUTDIR.
set -eu

if [ "$#" -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
key="$out/update.key"
pub="$out/update.pub"

if [ -f "$key" ] && [ -f "$pub" ] && [ -f "$pub.base64" ]; then
  # The pair belongs together when a signature made with the key verifies with the public key.
  probe=$(mktemp -d)
  trap 'rm -rf "$probe"' EXIT
  echo probe > "$probe/file"
  if minisign -S -W -s "$key" -m "$probe/file" >/dev/null 2>&1 &&
     minisign -V -q -p "$pub" -m "$probe/file" >/dev/null 2>&1 &&
     [ "$(base64 -w0 "$pub")" = "$(cat "$pub.base64")" ]; then
    echo "demo update key in $out is valid; nothing to do"
    exit 0
  fi
fi

mkdir -p "$out"
tmp=$(mktemp -d "$out/.key.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
umask 077
minisign -G -W -f -p "$tmp/update.pub" -s "$tmp/update.key" >/dev/null
base64 -w0 "$tmp/update.pub" > "$tmp/update.pub.base64"
chmod 644 "$tmp/update.pub" "$tmp/update.pub.base64"
mv "$tmp/update.key" "$key"
mv "$tmp/update.pub" "$pub"
mv "$tmp/update.pub.base64" "$pub.base64"
echo "demo update key written to $key (public key $pub)"
