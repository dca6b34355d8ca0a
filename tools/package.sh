#!/usr/bin/env bash
# Builds KELVA and its Debian package; prints the path of the .deb.
# Install it with: sudo apt-get install ./build/kelva_1.01_amd64.deb
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KELVA_ROOT/tools/setup.sh"
kelva_install_missing
BUILD="${KELVA_BUILD_DIR:-$KELVA_ROOT/build}"
cmake -S "$KELVA_ROOT" -B "$BUILD" -G Ninja >/dev/null
# Only what the package holds: the two programs and the manual page.
cmake --build "$BUILD" --target kelva kelva-2 kelva_man >/dev/null
cd "$BUILD"
cpack -G DEB >/dev/null
ls -1t "$BUILD"/kelva_*.deb | head -n 1
