#!/usr/bin/env bash
# Runs every benchmark program and prints its figures. Benchmarks never fail a build on a time.
set -uo pipefail
cd "$(dirname "$0")/.."
echo "cores: $(nproc)"
for bench in "${BUILD_DIR:-build}"/bin/vornic-bench-*; do
  [ -x "$bench" ] || continue
  echo "=== $(basename "$bench")"
  "$bench" || echo "($(basename "$bench") exited with $?)"
done
