#!/usr/bin/env bash
# Runs every suite (format, service, console, desktop) and ends with one summary line.
# Each suite script prints, as its last line, "<suite>: N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR="${BUILD_DIR:-build}"
mkdir -p artifacts
total_passed=0
total_failed=0
failed_suites=()

run_suite() {
  local name="$1"; shift
  echo "=== $name"
  local log="artifacts/$name.log"
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line p f
  line=$(grep -E "^$name: [0-9]+ passed, [0-9]+ failed" "$log" | tail -1)
  if [ -n "$line" ]; then
    p=$(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<< "$line")
    f=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<< "$line")
    total_passed=$((total_passed + p))
    total_failed=$((total_failed + f))
  fi
  if [ "$rc" -ne 0 ] || [ -z "$line" ]; then
    failed_suites+=("$name")
    # A suite that failed without counting a failed test (it crashed, say) still counts once.
    if [ -z "$line" ] || [ "${f:-0}" -eq 0 ]; then total_failed=$((total_failed + 1)); fi
  fi
}

run_suite format scripts/format-check.sh
run_suite service scripts/test-service.sh
run_suite fuzz scripts/fuzz.sh brief
if [ -x console/scripts/test.sh ]; then run_suite console console/scripts/test.sh; fi
if [ -x desktop/tests/run.sh ]; then run_suite desktop desktop/tests/run.sh; fi

echo
if [ ${#failed_suites[@]} -gt 0 ]; then echo "failing suites: ${failed_suites[*]}"; fi
echo "$total_passed passed, $total_failed failed"
[ ${#failed_suites[@]} -eq 0 ]
