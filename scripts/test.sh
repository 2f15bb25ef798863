#!/usr/bin/env bash
# Runs every test suite: host and demo-backend unit/contract tests (CTest), UI unit
# tests (Vitest), the Windows modules under Wine, the demo content checks, and the
# end-to-end tests of the real host and of the browser preview (headless Chromium).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
scripts/build.sh test || exit 1
export NIVRA_HOST_BUILD="${NIVRA_BUILD_DIR:-test}"

passed=0
failed=0
failures=()
suite() {
  local name="$1"
  shift
  echo "=== $name"
  local started=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
  echo "=== $name: $((SECONDS - started)) s"
}

suite "host and server (ctest)" ctest --test-dir "build/$NIVRA_HOST_BUILD" --output-on-failure -j2
suite "windows modules (mingw-w64, wine)" scripts/test-windows.sh
suite "ui types (tsc)" npm run --silent typecheck
suite "ui (vitest)" npm test --silent
if [ -f tools/demo-content/package.json ]; then
  suite "demo content (node --test)" npm test --silent --prefix tools/demo-content
fi
suite "end to end: host (node --test)" e2e/lib/display.sh node --test --test-concurrency=1 e2e/host/
suite "end to end: browser preview (node --test)" node --test --test-concurrency=1 e2e/browser/

echo
((failed)) && printf 'failed suite: %s\n' "${failures[@]}"
echo "suites: $passed passed, $failed failed"
((failed == 0))
