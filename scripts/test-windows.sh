#!/usr/bin/env bash
# The Windows modules: cross-built with mingw-w64 and run under Wine on a private virtual
# display (Wine creates no windows without one). Wine and the toolchain come from
# scripts/apt-packages.txt; when either is missing this fails rather than skipping.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
dir="build/windows"
export NIVRA_WINEPREFIX="$root/build/wine-prefix"

for tool in x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || { echo "test-windows: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
# The Wine prefix (made once, about half a minute, mostly waiting) is made while the build runs.
started=$(date +%s)
host/tests/win32/wine-prefix.sh "$NIVRA_WINEPREFIX" &
prefix=$!
# No optimisation or debug information: the tests need neither, and a fresh machine builds
# this tree in the test run, so it should build fast.
cmake -S host/windows -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= \
  -DCMAKE_TOOLCHAIN_FILE="$root/host/cmake/mingw-w64-x86_64.cmake" >/dev/null
built=0
cmake --build "$dir" -j"$(nproc)" || built=$?
wait "$prefix" || { echo "test-windows: the Wine prefix could not be made" >&2; exit 1; }
((built == 0)) || exit "$built"
echo "test-windows: built and Wine prefix ready in $(($(date +%s) - started)) s"

# One wine server for the whole run, ended before the display goes away.
e2e/lib/display.sh bash -c '
  host/tests/win32/wineserver.sh -p
  ctest --test-dir build/windows --output-on-failure
  status=$?
  host/tests/win32/wineserver.sh -k 2>/dev/null || true
  exit $status'
