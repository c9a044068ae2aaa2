#!/usr/bin/env bash
# Checks that every tracked C++ file follows .clang-format.
set -uo pipefail
cd "$(dirname "$0")/.."
bad=0
checked=0
while IFS= read -r f; do
  [ -f "$f" ] || continue
  checked=$((checked + 1))
  if ! clang-format --dry-run --Werror "$f" > /dev/null 2>&1; then
    echo "not formatted: $f (run make format)"
    bad=$((bad + 1))
  fi
done < <(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp')
echo "format: $((checked - bad)) passed, $bad failed"
[ "$bad" -eq 0 ]
