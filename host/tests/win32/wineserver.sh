#!/bin/sh
# Debian's wineserver, wherever the wine packages put it: host/tests/win32/wineserver.sh ARGS
for candidate in "$(command -v wineserver || true)" /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  [ -n "$candidate" ] && [ -x "$candidate" ] && exec "$candidate" "$@"
done
echo "wineserver is not installed (scripts/bootstrap.sh installs the wine64 package)" >&2
exit 1
