#!/usr/bin/env bash
# Formats every C and C++ source and header that git tracks with the root .clang-format.
#   scripts/format.sh          rewrites the files in place
#   scripts/format.sh --check  changes nothing; lists the files that are not formatted and
#                              exits 1 when there is any
# Left alone: test data under tests/data and generated files (those that say "do not edit"
# in their first lines). CLANG_FORMAT names another binary (default clang-format).
set -euo pipefail

cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "format.sh: $clang_format not found" >&2
  exit 2
fi

files=()
while IFS= read -r -d '' f; do
  [[ -f "$f" ]] || continue
  if head -n 5 "$f" | grep -i 'do not edit' >/dev/null; then
    continue
  fi
  files+=("$f")
done < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx' '*.inl' \
           ':!:tests/data/**')

if ((${#files[@]} == 0)); then
  exit 0
fi

if ((check == 0)); then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P 8 "$clang_format" -i --style=file
  exit 0
fi

# One line per file that would change; clang-format's own failure counts as a difference too.
unformatted=$(printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P 8 sh -c '
  if ! "$0" --style=file "$1" | cmp -s "$1" -; then echo "$1"; fi' "$clang_format" | sort)
if [[ -n "$unformatted" ]]; then
  echo "Not formatted (run scripts/format.sh):"
  printf '%s\n' "$unformatted"
  exit 1
fi
