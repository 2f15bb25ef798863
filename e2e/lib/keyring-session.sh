#!/bin/sh
# Inside a private D-Bus session: an unlocked gnome-keyring (the Secret Service), then the command.
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
printf e2e-keyring | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1
exec "$@"
