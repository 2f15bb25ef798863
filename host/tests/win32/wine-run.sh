#!/bin/sh
# Runs a Windows test program under Wine (64-bit), in the prefix named by NIVRA_WINEPREFIX
# (host/tests/win32/wine-prefix.sh makes it). Wine's exit code is the program's.
set -eu
: "${NIVRA_WINEPREFIX:?NIVRA_WINEPREFIX names the Wine prefix (see scripts/test-windows.sh)}"
wine64=$(command -v wine64 || true)
[ -n "$wine64" ] || [ ! -x /usr/lib/wine/wine64 ] || wine64=/usr/lib/wine/wine64
if [ -z "$wine64" ]; then
  echo "wine-run: wine64 is not installed (scripts/bootstrap.sh installs the wine64 package)" >&2
  exit 1
fi
export WINEPREFIX="$NIVRA_WINEPREFIX" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
exec "$wine64" "$@"
