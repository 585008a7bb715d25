#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Usage: bench/run_all.sh [build-dir]
# The home screen runs under a virtual display; the whole player also needs a session bus and a
# sound server (tests/run_with.sh provides both).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
status=0
for bench in "$build"/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "=== $(basename "$bench")"
  case "$(basename "$bench")" in
    home_screen_bench) "$here/../tests/run_with.sh" xvfb "$bench" || status=1 ;;
    player_memory_bench) "$here/../tests/run_with.sh" pulse "$bench" || status=1 ;;
    *) QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" || status=1 ;;
  esac
  echo
done
exit $status
