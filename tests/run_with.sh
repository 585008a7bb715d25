#!/usr/bin/env bash
# Runs a test binary inside the environment it needs:
#   keyring  - a private session bus with an unlocked gnome-keyring (Secret Service)
#   xvfb     - a virtual X display (real rendering for screen tests)
#   dbus     - a private session bus (MPRIS tests talk to the player with playerctl)
#   pulse    - a private session bus, a private PulseAudio daemon whose default sink is a null
#              sink named "ondrel_sink" (record it from "ondrel_sink.monitor"), and Xvfb
#   pulse-keyring - pulse, with an unlocked gnome-keyring on its session bus (the player logs
#              in and remembers its master password)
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
  pulse)
    exec dbus-run-session -- "$0" pulse-on-bus "$@"
    ;;
  pulse-keyring)
    # The keyring's files live in a folder of this run only: nothing a run stores (a login)
    # is found by the next one.
    exec dbus-run-session -- bash -c '
      keyrings=$(mktemp -d)
      export $(echo "" | XDG_DATA_HOME=$keyrings gnome-keyring-daemon --unlock --components=secrets 2>/dev/null) \
        >/dev/null 2>&1 || true
      rc=0
      "$0" pulse-on-bus "$@" || rc=$?
      rm -rf "$keyrings"
      exit $rc' "$0" "$@"
    ;;
  pulse-on-bus) # pulse's sound server and display on the session bus already running
    unset QT_QPA_PLATFORM
    export QT_QPA_PLATFORM=xcb
    exec bash -c '
      runtime=$(mktemp -d)
      export PULSE_RUNTIME_PATH=$runtime XDG_RUNTIME_DIR=$runtime
      # Runs as root too (with a warning); --disallow-exit keeps clients from stopping it.
      pulseaudio --daemonize=no --exit-idle-time=-1 -n --disallow-exit \
        --load="module-null-sink sink_name=ondrel_sink" --load=module-native-protocol-unix \
        >"$runtime/pulseaudio.log" 2>&1 &
      pulse=$!
      for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
      pactl set-default-sink ondrel_sink
      rc=0
      xvfb-run -a -s "-screen 0 1280x800x24" "$@" || rc=$?
      kill "$pulse" 2>/dev/null; wait "$pulse" 2>/dev/null || true
      rm -rf "$runtime"
      exit $rc' _ "$@"
    ;;
  *) echo "unknown environment: $kind" >&2; exit 2 ;;
esac
