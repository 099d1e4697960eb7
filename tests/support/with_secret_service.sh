#!/bin/sh
# Runs a command on a private session bus with an unlocked secret service (gnome-keyring),
# in a throw-away home, so the real keychain path of the app can be tested headless.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@"
