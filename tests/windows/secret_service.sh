#!/usr/bin/env bash
# Runs the remembered-password case of windows_tests against a real Secret Service: inside a
# private session bus (dbus-run-session, which the CTest entry starts) a key ring daemon of its
# own, in a scratch home, unlocked with a throw-away password. Exit 77 (skipped) without the
# daemon.
# Usage: dbus-run-session -- bash secret_service.sh WINDOWS_TESTS
set -u
tests=$1
command -v gnome-keyring-daemon > /dev/null || { echo "gnome-keyring-daemon missing"; exit 77; }
command -v dbus-send > /dev/null || { echo "dbus-send missing"; exit 77; }
work=$(mktemp -d)
kpid=
trap '[ -n "$kpid" ] && kill "$kpid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'throwaway' | gnome-keyring-daemon --foreground --unlock --components=secrets > "$work/keyring.log" 2>&1 &
kpid=$!
# Until the store owns its name on the bus (30 s at most).
up=0
for _ in $(seq 1 300); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2> /dev/null | grep -q 'boolean true'; then
    up=1
    break
  fi
  sleep 0.1
done
[ "$up" -eq 1 ] || { echo "the key ring did not start"; cat "$work/keyring.log"; exit 1; }
out=$(TARVO_TEST_SECRET_SERVICE=1 "$tests" --gtest_filter='Online.RememberedPasswordLivesOnlyInTheSecretStore' 2>&1)
rc=$?
echo "$out"
[ "$rc" -eq 0 ] && grep -q '^\[  PASSED  \] 1 test' <<< "$out"
