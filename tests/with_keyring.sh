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
  # The daemon makes its default keyring a moment after it starts, and under a
  # heavy load that moment can be long. Until it owns its bus name, any call to
  # the Secret Service makes the bus start a second, locked daemon whose login
  # keyring then never opens ("Object does not exist at path .../collection/login").
  # So ask the bus (which starts nothing) until the name is owned, then wait for
  # the default alias to name a collection that takes an entry. Polling often
  # keeps the usual case quick; after a minute give up loudly.
  ready() {
    local path
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
      grep -q true || return 1
    path=$(gdbus call --session --dest org.freedesktop.secrets \
      --object-path /org/freedesktop/secrets \
      --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null |
      sed -n "s/^(objectpath .\(.*\).,)$/\1/p") || return 1
    [ -n "$path" ] && [ "$path" != / ] || return 1
    gdbus call --session --dest org.freedesktop.secrets --object-path "$path" \
      --method org.freedesktop.DBus.Properties.Get \
      org.freedesktop.Secret.Collection Label >/dev/null 2>&1 || return 1
    printf ready | secret-tool store --label=probe vmq-keyring-probe ready 2>/dev/null || return 1
    secret-tool clear vmq-keyring-probe ready
  }
  deadline=$((SECONDS + 60))
  until ready; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "with_keyring.sh: the default keyring was not ready within 60 s" >&2
      exit 1
    fi
    sleep 0.05
  done
  "$@"
' bash "$@"
