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
done < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' '*.cc' '*.hpp')
echo "$checked files checked"
if [ "$bad" -eq 0 ]; then echo "format: 1 passed, 0 failed"; else echo "format: 0 passed, 1 failed"; fi
[ "$bad" -eq 0 ]
