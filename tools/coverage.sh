#!/usr/bin/env bash
# Builds KELVA with coverage counters, runs every test, and reports the line
# and branch coverage of the program's own sources (tests left out). The
# detailed report is build-coverage/coverage/index.html.
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KELVA_ROOT/tools/setup.sh"
KELVA_PACKAGES="$KELVA_PACKAGES gcovr"
kelva_install_missing
BUILD="${KELVA_BUILD_DIR:-$KELVA_ROOT/build}-coverage"
find "$BUILD" -name '*.gcda' -delete 2>/dev/null || true
kelva_build "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage
(cd "$BUILD" && ctest -j "$(nproc)" >/dev/null) || echo "some tests failed; coverage is of what ran"
mkdir -p "$BUILD/coverage"
cd "$KELVA_ROOT"
gcovr --root "$KELVA_ROOT" --object-directory "$BUILD" \
  --filter 'app/' --filter 'text/' --filter 'fido/' --filter 'outbound/' --filter 'report/' --filter 'host/' \
  --exclude '.*_test\.cc$' --exclude-throw-branches --exclude-unreachable-branches \
  --html-details "$BUILD/coverage/index.html" --txt "$BUILD/coverage/summary.txt" --print-summary
