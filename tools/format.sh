#!/usr/bin/env bash
# Formats every C++ source of the project with clang-format and the style
# in .clang-format:
#
#     bash tools/format.sh            rewrites the files in place
#     bash tools/format.sh --check    changes nothing; lists the files that
#                                     are not formatted and fails if any
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
FOLDERS=(app host text fido outbound report console tests/unit fuzz bench)

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac

# The version is pinned: another one formats some constructs differently.
FORMAT="${CLANG_FORMAT:-clang-format-14}"
if ! command -v "$FORMAT" >/dev/null; then
  . "$KELVA_ROOT/tools/setup.sh"
  KELVA_PACKAGES="clang-format-14"
  kelva_install_missing
fi

cd "$KELVA_ROOT"
existing=()
for folder in "${FOLDERS[@]}"; do
  [ -d "$folder" ] && existing+=("$folder")
done
mapfile -t files < <(find "${existing[@]}" -type f \( -name '*.cc' -o -name '*.h' \) | sort)

if [ "$check" -eq 0 ]; then
  "$FORMAT" -i --style=file "${files[@]}"
  exit 0
fi

# One clang-format for all files: it names each place that formatting
# would change, so the files to list are the ones it names; a failure that
# names none is shown as it is.
status=0
report="$("$FORMAT" --style=file --dry-run -Werror "${files[@]}" 2>&1)" || status=$?
mapfile -t unformatted < <(printf '%s\n' "$report" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "$status" -ne 0 ] && [ ${#unformatted[@]} -eq 0 ]; then
  printf '%s\n' "$report" >&2
  echo "format: $FORMAT failed" >&2
  exit 1
fi
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'not formatted: %s\n' "${unformatted[@]}" >&2
  echo "format: ${#unformatted[@]} of ${#files[@]} files differ; run bash tools/format.sh" >&2
  exit 1
fi
echo "format: ${#files[@]} files formatted"
