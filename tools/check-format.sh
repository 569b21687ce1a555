#!/usr/bin/env bash
# Checks that every C++ source the repository tracks follows .clang-format; lists the files
# that do not and fails. With --fix, formats them in place instead.
#
#   bash tools/check-format.sh          # check (what CI runs)
#   bash tools/check-format.sh --fix    # apply clang-format -i to the files that differ
#
# CLANG_FORMAT names the program (default: clang-format). Formatting differs between
# clang-format versions: CI and developers use the one setup.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
fix=0
[ "${1:-}" = "--fix" ] && fix=1

mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' ':!:tests/fuzz/corpus/*')
differ=()
for f in "${files[@]}"; do
  "$format" --dry-run -Werror "$f" >/dev/null 2>&1 || differ+=("$f")
done
if [ ${#differ[@]} -eq 0 ]; then
  echo "format: ${#files[@]} files follow .clang-format ($("$format" --version | head -n 1))"
  exit 0
fi
if [ $fix -eq 1 ]; then
  "$format" -i "${differ[@]}"
  printf 'formatted: %s\n' "${differ[@]}"
  exit 0
fi
printf 'not formatted: %s\n' "${differ[@]}"
echo "format: ${#differ[@]} of ${#files[@]} files differ from .clang-format; run bash tools/check-format.sh --fix"
exit 1
