#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the program's sources
# (unit tests, fuzz targets and benchmarks left out), in parallel:
#
#     bash tools/clang_tidy.sh [build directory, build by default]
#
# The build directory must hold compile_commands.json (the presets export
# it). Fails on any finding.
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$KELVA_ROOT/build}" && pwd)"
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "clang-tidy: no $BUILD/compile_commands.json; configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 1
fi
RUN="$(command -v run-clang-tidy-14 || command -v run-clang-tidy)"
TIDY="$(command -v clang-tidy-14 || command -v clang-tidy)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# run-clang-tidy takes each source once, however many targets compile it.
if ! "$RUN" -quiet -clang-tidy-binary "$TIDY" -p "$BUILD" -j "${KELVA_TIDY_JOBS:-$(nproc)}" \
     "^$KELVA_ROOT/(app|host|text|fido|console|outbound|report)/(?!.*_test\.cc$)" >"$log" 2>&1; then
  grep -v '^clang-tidy\|warnings generated\|^Suppressed\|^Use -header-filter' "$log" >&2
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: $(grep -c -- ' -p=' "$log") sources clean"
