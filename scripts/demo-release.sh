#!/usr/bin/env bash
# Makes a signed demo release for the update channel of the demo backend.
#   scripts/demo-release.sh [--kind release|test] [--from EXECUTABLE] [--legacy] VERSION [OUTDIR]
# Builds the client as VERSION in its own tree (build/demo-release-VERSION-KIND; test builds carry
# the end-to-end hooks) unless --from names an executable to publish as it is, compresses it with
# gzip, signs it with the demo key made at set-up (build/demo-keys) and lists it in
# OUTDIR/releases.json (default build/demo-updates, where the demo backend looks). --legacy signs
# in minisign's legacy form instead of the prehashed default.
set -euo pipefail
cd "$(dirname "$0")/.."

kind=release
from=
legacy=
while [ $# -gt 0 ]; do
  case "$1" in
    --kind) kind=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --legacy) legacy=-l; shift ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 [--kind release|test] [--from EXECUTABLE] [--legacy] VERSION [OUTDIR]" >&2
  exit 2
fi
version=$1
out=${2:-build/demo-updates}
case "$version" in
  *[!0-9.]* | '' ) echo "demo-release: VERSION must be MAJOR.MINOR.PATCH" >&2; exit 2 ;;
esac
case "$kind" in release) hooks=OFF ;; test) hooks=ON ;; *) echo "demo-release: --kind release|test" >&2; exit 2 ;; esac
key=build/demo-keys/update.key
[ -f "$key" ] || sh scripts/make-update-key.sh build/demo-keys

if [ -z "$from" ]; then
  tree="build/demo-release-$version-$kind"
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIVRA_PROFILE=demo -DNIVRA_TEST_HOOKS="$hooks" \
    -DNIVRA_BUILD_SERVER=OFF -DNIVRA_DEVELOPMENT=OFF -DNIVRA_VERSION_OVERRIDE="$version" >/dev/null
  cmake --build "$tree" --target nivra-desktop -j"$(nproc)"
  from="$tree/host/nivra-desktop"
fi

target=linux
arch=$(uname -m)
name="nivra-desktop-$version-$target-$arch.gz"
mkdir -p "$out"
gzip -9 -n -c "$from" > "$out/$name.tmp"
mv "$out/$name.tmp" "$out/$name"
size=$(stat -c %s "$out/$name")
rm -f "$out/$name.minisig"
minisign -S -W $legacy -s "$key" -m "$out/$name" \
  -t "version=$version target=$target arch=$arch size=$size file=$name" >/dev/null

node -e '
  const fs = require("fs");
  const [index, version, target, arch, file] = process.argv.slice(1);
  let releases = [];
  try { releases = JSON.parse(fs.readFileSync(index, "utf8")).releases ?? []; } catch {}
  releases = releases.filter((r) => !(r.version === version && r.target === target && r.arch === arch));
  releases.push({ version, target, arch, file, notes: `NIVRA 尼芙拉 ${version}\n- 演示版本更新`, pubDate: new Date().toISOString() });
  fs.writeFileSync(index, JSON.stringify({ releases }, null, 2) + "\n");
' "$out/releases.json" "$version" "$target" "$arch" "$name"
echo "demo release $version: $out/$name ($size bytes, signed)"
