#!/usr/bin/env bash
# The desktop host's tests: the unit tests (GoogleTest) and the host under Xvfb.
# Run from anywhere after `make build`; prints "desktop: N passed, M failed" as its last line.
set -uo pipefail
cd "$(dirname "$0")/../.."
build="${BUILD_DIR:-build}"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
passed=0
failed=0

unit="$build/bin/vornic-desktop-tests"
if [ -x "$unit" ]; then
  "$unit" --gtest_brief=1 2>&1 | tee "$logs/unit.txt"
  rc=${PIPESTATUS[0]}
  p=$(grep -oE '\[  PASSED  \] [0-9]+' "$logs/unit.txt" | grep -oE '[0-9]+' | tail -1)
  f=$(grep -oE '\[  FAILED  \] [0-9]+ test' "$logs/unit.txt" | grep -oE '[0-9]+' | tail -1)
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  if [ "$rc" -ne 0 ] && [ "${f:-0}" -eq 0 ]; then failed=$((failed + 1)); fi
else
  echo "missing $unit (run make build)"
  failed=$((failed + 1))
fi

python3 desktop/tests/host_test.py 2>&1 | tee "$logs/host.txt"
rc=${PIPESTATUS[0]}
line=$(grep -E '^host: [0-9]+ passed, [0-9]+ failed' "$logs/host.txt" | tail -1)
p=$(sed -E 's/^host: ([0-9]+) passed.*/\1/' <<< "$line")
f=$(sed -E 's/^host: [0-9]+ passed, ([0-9]+) failed.*/\1/' <<< "$line")
passed=$((passed + ${p:-0}))
failed=$((failed + ${f:-0}))
if [ "$rc" -ne 0 ] && [ "${f:-0}" -eq 0 ]; then failed=$((failed + 1)); fi

echo "desktop: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
