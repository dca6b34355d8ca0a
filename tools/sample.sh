#!/usr/bin/env bash
# Builds KELVA and runs it on a copy of the sample outbound: LOST attaches
# the lost bundles, then VIEW writes its report to standard output.
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KELVA_ROOT/tools/setup.sh"
kelva_install_missing
BUILD="${KELVA_BUILD_DIR:-$KELVA_ROOT/build}"
kelva_build "$BUILD" >/dev/null
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cp -a "$KELVA_ROOT/sample/." "$WORK/"
cd "$WORK"
# The flow files name their files by full path, as mailers write them.
grep -rl '@SAMPLE@' outbound | xargs sed -i "s|@SAMPLE@|$WORK|g"
"$BUILD/kelva" outbound 'LOST(2:5020/52)' 'VIEW(2:5020/52,,tmail,all)'
