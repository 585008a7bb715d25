#!/usr/bin/env bash
# Runs a test binary inside the environment it needs:
#   keyring  - a private session bus with an unlocked gnome-keyring (Secret Service)
#   xvfb     - a virtual X display (real rendering for screen tests)
#   dbus     - a private session bus (MPRIS tests talk to the player with playerctl)
set -euo pipefail
kind=$1; shift
case "$kind" in
  keyring)
    exec dbus-run-session -- bash -c '
      export $(echo "" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null) >/dev/null 2>&1 || true
      exec "$@"' _ "$@"
    ;;
  dbus)
    exec dbus-run-session -- "$@"
    ;;
  xvfb)
    unset QT_QPA_PLATFORM
    export QT_QPA_PLATFORM=xcb
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
    ;;
  *) echo "unknown environment: $kind" >&2; exit 2 ;;
esac
