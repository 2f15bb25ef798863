#!/usr/bin/env bash
# Builds and runs the client against the local demo backend. Without a display it
# runs under a virtual one and keeps a screenshot in build/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release nivra-desktop nivra-demo-server  # only what runs, not the test programs

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

server=build/release/server/nivra-demo-server
if [ -x "$server" ]; then
  "$server" --profile config/profiles/demo.json --content build/demo-content \
    --cert build/demo-certs/demo-cert.pem --key build/demo-certs/demo-key.pem &
  pids+=($!)
  echo "run: demo backend started; sign-in codes appear above as [sms] lines (accounts: docs/demo-backend.md)"
fi

client=build/release/host/nivra-desktop
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # The same virtual display, window manager and private keyring session as the end-to-end tests.
  echo "run: no display found; starting a virtual one (screenshots go to build/screenshots/)"
  mkdir -p build/screenshots
  exec_status=0
  e2e/lib/display.sh sh -c '(sleep 12 && import -window root build/screenshots/run.png &&
    echo "run: screenshot at build/screenshots/run.png") & exec "$0"' "$client" || exec_status=$?
  exit "$exec_status"
fi
exec_status=0
if command -v dbus-run-session >/dev/null && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # No desktop session: a private bus with an unlocked keyring, so the sign-in can keep its token.
  dbus-run-session -- e2e/lib/keyring-session.sh "$client" || exec_status=$?
else
  "$client" || exec_status=$?
fi
exit "$exec_status"
