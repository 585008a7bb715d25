#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Usage: bench/run_all.sh [build-dir]
set -uo pipefail
build=${1:-build}
status=0
for bench in "$build"/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "=== $(basename "$bench")"
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" || status=1
  echo
done
exit $status
