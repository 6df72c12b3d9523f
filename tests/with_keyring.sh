#!/usr/bin/env bash
# Runs a command against a real Secret Service of its own: a private D-Bus session
# with GNOME Keyring unlocked by a throwaway password, its keyring files (and the
# launcher's data folder) in a temporary home that is deleted afterwards.
#   tests/with_keyring.sh COMMAND [ARGS...]
set -euo pipefail

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/config" "$home/cache"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
unset XDG_RUNTIME_DIR
# Tells the suites that the keyring they reach is this throwaway one.
export VMQ_PRIVATE_KEYRING=1

dbus-run-session -- bash -c '
  set -euo pipefail
  head -c 24 /dev/urandom | base64 | tr -d "\n" |
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon makes its default keyring a moment after it starts: wait until an
  # entry can be stored there, for at most five seconds.
  for _ in $(seq 50); do
    if printf ready | secret-tool store --label=probe vmq-keyring-probe ready 2>/dev/null; then
      secret-tool clear vmq-keyring-probe ready
      break
    fi
    sleep 0.1
  done
  "$@"
' bash "$@"
