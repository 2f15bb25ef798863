#!/usr/bin/env bash
# Builds the host (with the UI embedded) and the demo backend.
# Usage: scripts/build.sh [release|test] [target...]   (test adds the test-only hooks;
# named targets build only those, e.g. the client and the demo backend without the tests)
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-release}"
[ "$#" -gt 0 ] && shift
targets=()
for target in "$@"; do targets+=(--target "$target"); done
case "$kind" in
  release) hooks=OFF ;;
  test) hooks=ON ;;
  *) echo "usage: scripts/build.sh [release|test] [target...]" >&2; exit 2 ;;
esac
dir="build/${NIVRA_BUILD_DIR:-$kind}"  # NIVRA_BUILD_DIR: another tree, e.g. for a second checkout of work
# Configured every time with every option spelled out, so a tree once configured by hand (say,
# without the demo backend) is brought back to what the scripts and tests expect.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIVRA_PROFILE=demo -DNIVRA_TEST_HOOKS="$hooks" \
  -DNIVRA_BUILD_SERVER=ON -DNIVRA_DEVELOPMENT=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
