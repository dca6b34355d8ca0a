#!/usr/bin/env bash
# Builds KELVA and runs every test: unit tests and end-to-end tests.
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KELVA_ROOT/tools/setup.sh"
kelva_install_missing
BUILD="${KELVA_BUILD_DIR:-$KELVA_ROOT/build}"

# Every test again on programs built with AddressSanitizer and
# UndefinedBehaviorSanitizer: any finding fails the run.
echo "== tests under the sanitizers"
kelva_build "$BUILD-sanitize" -DKELVA_SANITIZE=ON
(cd "$BUILD-sanitize" && ctest --output-on-failure -j "$(nproc)")

# The fuzz targets, each for a short bounded time (KELVA_FUZZ_SECONDS).
echo "== fuzzing"
bash "$KELVA_ROOT/tools/fuzz.sh" "${KELVA_FUZZ_SECONDS:-10}"

echo "== tests"
kelva_build "$BUILD"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)"
