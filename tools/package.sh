#!/usr/bin/env bash
# Builds KELVA and its Debian package; prints the path of the .deb.
# Install it with: sudo apt-get install ./build/kelva_1.01_amd64.deb
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KELVA_ROOT/tools/setup.sh"
kelva_install_missing
BUILD="$(kelva_build_dir default)"
# Only what the package holds: the two programs, the manual page and the
# changelog.
kelva_build default kelva kelva-2 kelva_man kelva_doc >/dev/null
cd "$BUILD"
cpack -G DEB >/dev/null
ls -1t "$BUILD"/kelva_*.deb | head -n 1
