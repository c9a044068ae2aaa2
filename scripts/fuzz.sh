#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of the inbound readers (clang, in their own build
# directory). `brief` (make test): a few seconds per target. `long` (make fuzz): minutes each.
# The growing corpus stays in the build directory; seeds live in service/tests/fuzz/corpus/.
# Ends with "fuzz: N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
mode="${1:-brief}"
dir="${FUZZ_BUILD_DIR:-build-fuzz}"
case "$mode" in
  brief) seconds="${FUZZ_SECONDS:-8}" ;;
  long) seconds="${FUZZ_SECONDS:-600}" ;;
  *) echo "usage: scripts/fuzz.sh brief|long" >&2; exit 2 ;;
esac
targets=(fuzz_inbound_event fuzz_multipart)
passed=0
failed=0
mkdir -p "$dir"

if ! cmake -S . -B "$dir" -G Ninja -DVORNIC_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$dir/fuzz-configure.log" 2>&1 ||
   ! cmake --build "$dir" -j "${JOBS:-4}" --target "${targets[@]}"; then
  cat "$dir/fuzz-configure.log" 2>/dev/null | tail -20
  echo "fuzz: 0 passed, ${#targets[@]} failed"
  exit 1
fi

mkdir -p "$dir/fuzz-artifacts"
for target in "${targets[@]}"; do
  seeds="service/tests/fuzz/corpus/${target#fuzz_}"
  corpus="$dir/fuzz-corpus/$target"
  mkdir -p "$corpus"
  log="$dir/fuzz-artifacts/$target.log"
  if "$dir/bin/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
       -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/fuzz-artifacts/$target-" \
       "$corpus" "$seeds" > "$log" 2>&1; then
    echo "$target: $(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$') runs, no failure"
    passed=$((passed + 1))
  else
    echo "$target: FAILED (input saved under $dir/fuzz-artifacts/)"
    tail -40 "$log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
