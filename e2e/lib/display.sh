#!/usr/bin/env bash
# Runs a command on a private virtual display with a window manager and a private
# D-Bus session with an unlocked keyring: e2e/lib/display.sh COMMAND [ARGS...]
set -euo pipefail
for n in $(seq 70 99); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true; wait 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5
export GSK_RENDERER="${GSK_RENDERER:-cairo}"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
dbus-run-session -- "$(dirname "$0")/keyring-session.sh" "$@"
