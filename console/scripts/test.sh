#!/usr/bin/env bash
# Runs the console's unit tests (Vitest, jsdom) and then its end-to-end suite (playwright-core
# driving the system Chromium against the real service binary). Installs nothing: the
# repository's scripts/deps.sh provides Chromium and the npm modules.
# The last line is the summary: "console: N passed, M failed".
set -uo pipefail
console_dir="$(cd "$(dirname "$0")/.." && pwd)"
cd "$console_dir"

vitest="$console_dir/node_modules/.bin/vitest"
if [ ! -x "$vitest" ]; then
  echo "console modules are missing (run scripts/deps.sh or npm ci in console/)"
  echo "console: 0 passed, 1 failed"
  exit 1
fi

reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT

# Prints "passed failed skipped" from a Vitest JSON report; a missing or broken report counts as one failure.
counts() {
  node -e '
    const fs = require("fs");
    try {
      const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
      const skipped = (r.numPendingTests || 0) + (r.numTodoTests || 0);
      console.log(`${r.numPassedTests || 0} ${r.numFailedTests || 0} ${skipped}`);
    } catch {
      console.log("0 1 0");
    }' "$1"
}

echo "--- console unit tests (Vitest)"
"$vitest" run --reporter=default --reporter=json --outputFile.json="$reports/unit.json"
unit_rc=$?
read -r unit_passed unit_failed unit_skipped < <(counts "$reports/unit.json")
if [ "$unit_rc" -ne 0 ] && [ "$unit_failed" -eq 0 ]; then unit_failed=1; fi

echo "--- console end-to-end tests (Chromium against the service)"
"$vitest" run --config vitest.e2e.config.ts --reporter=default --reporter=json --outputFile.json="$reports/e2e.json"
e2e_rc=$?
read -r e2e_passed e2e_failed e2e_skipped < <(counts "$reports/e2e.json")
if [ "$e2e_rc" -ne 0 ] && [ "$e2e_failed" -eq 0 ]; then e2e_failed=1; fi
if [ "$e2e_skipped" -gt 0 ]; then
  echo "console e2e: $e2e_skipped skipped (counted neither passed nor failed): the service binary is not built"
fi

passed=$((unit_passed + e2e_passed))
failed=$((unit_failed + e2e_failed))
echo "console unit: $unit_passed passed, $unit_failed failed; e2e: $e2e_passed passed, $e2e_failed failed, $e2e_skipped skipped"
echo "console: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
