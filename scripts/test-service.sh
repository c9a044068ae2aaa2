#!/usr/bin/env bash
# Runs the service's GoogleTest suite and reports in the common summary form.
set -uo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin/vornic-service-tests"
out=artifacts/service-gtest.txt
"$bin" --gtest_brief=1 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
passed=$(grep -oE '\[  PASSED  \] [0-9]+' "$out" | grep -oE '[0-9]+' | tail -1)
failed=$(grep -oE '\[  FAILED  \] [0-9]+ test' "$out" | grep -oE '[0-9]+' | tail -1)
echo "service: ${passed:-0} passed, ${failed:-0} failed"
exit $rc
