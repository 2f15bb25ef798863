#!/bin/sh
# Runs a test program inside a private D-Bus session with an unlocked gnome-keyring.
# No display: the keyring can never show a password prompt, so a call that would need one fails
# at once instead of waiting for a window nobody answers.
unset DISPLAY WAYLAND_DISPLAY
exec dbus-run-session -- sh -c '
  export HOME="$(mktemp -d)"
  export XDG_DATA_HOME="$HOME/data" XDG_RUNTIME_DIR="$HOME/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export NIVRA_TEST_KEYRING_PASSWORD=test-keyring  # lets a test unlock the keyring again
  printf "$NIVRA_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  "$@"; status=$?
  rm -rf "$HOME"
  exit $status' run-with-keyring "$@"
