#!/usr/bin/env bash
# Formats our C and C++ sources by .clang-format; with --check, changes nothing and
# fails naming the files that are not formatted so (scripts/test.sh runs the check).
# The host examples under tests/install are kept as the docs show them.
# Then our function names, by scripts/naming.sh over build/, where clang-tidy
# and the build's compile_commands.json are there.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' | grep -v '^tests/install/')
if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  if [ ${#bad[@]} -gt 0 ]; then
    printf 'format: not as .clang-format says (scripts/format.sh mends them):\n' >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files as .clang-format says"
else
  clang-format -i "${files[@]}"
fi
if [ -f build/compile_commands.json ]; then
  scripts/naming.sh build
else
  echo "format: no build/compile_commands.json, names not checked" >&2
fi
