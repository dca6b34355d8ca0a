#!/usr/bin/env bash
# Makes the Debian package of a build directory with cpack and runs lintian
# on it; fails on any lintian error and shows the other findings.
#
#     bash tools/lint_package.sh [build directory, build by default]
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$KELVA_ROOT/build}" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
if ! cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK" >"$WORK/cpack.log" 2>&1; then
  cat "$WORK/cpack.log" >&2
  exit 1
fi
package="$(ls "$WORK"/kelva_*.deb)"
# lintian warns that it runs as root; that says nothing of the package.
lintian --fail-on error --display-info "$package" 2> >(grep -v 'running with root privileges' >&2)
echo "lintian: $(basename "$package") has no errors"
