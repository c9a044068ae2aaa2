#!/usr/bin/env bash
# Runs every benchmark binary (build/bin/vornic-bench-*); each prints its own figures.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
shopt -s nullglob
benches=("$BUILD_DIR"/bin/vornic-bench-*)
if [ ${#benches[@]} -eq 0 ]; then
  echo "no benchmarks built in $BUILD_DIR/bin"
  exit 0
fi
status=0
for bench in "${benches[@]}"; do
  echo "=== $(basename "$bench")"
  "$bench" || status=1
done
exit $status
