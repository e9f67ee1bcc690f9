#!/bin/sh
# with_keyring.sh PROGRAM [ARGS...], run inside dbus-run-session: starts a GNOME Keyring of its
# own on that private session bus, unlocked, in a temporary HOME, and runs PROGRAM there. Tests
# never touch the user's own keyring.
set -e
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'keyring of the test' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
"$@"
