#!/usr/bin/env bash
# Builds KELVA with coverage counters, runs every test, and reports the line
# and branch coverage of the program's own sources (tests left out). The
# detailed report is build-coverage/coverage/index.html.
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KELVA_ROOT/tools/setup.sh"
KELVA_PACKAGES="$KELVA_PACKAGES $KELVA_TEST_PACKAGES gcovr"
kelva_install_missing
BUILD="$(kelva_build_dir coverage)"
find "$BUILD" -name '*.gcda' -delete 2>/dev/null || true
kelva_build coverage
(cd "$BUILD" && ctest -j "$(nproc)" >/dev/null) || echo "some tests failed; coverage is of what ran"
mkdir -p "$BUILD/coverage"
cd "$KELVA_ROOT"
gcovr --root "$KELVA_ROOT" --object-directory "$BUILD" \
  --filter 'app/' --filter 'text/' --filter 'fido/' --filter 'outbound/' --filter 'report/' --filter 'host/' \
  --exclude '.*_test\.cc$' --exclude-throw-branches --exclude-unreachable-branches \
  --html-details "$BUILD/coverage/index.html" --txt "$BUILD/coverage/summary.txt" --print-summary
