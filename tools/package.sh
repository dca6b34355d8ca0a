#!/usr/bin/env bash
# Builds KELVA and its Debian package; prints the path of the .deb.
# Install it with: sudo apt-get install ./build/kelva_1.01_amd64.deb
#
#     tools/package.sh [--windows]
#
# --windows builds the Windows package instead, in build-windows/ (or
# $KELVA_BUILD_DIR-windows): the libraries first (tools/windows_deps.sh,
# once per build tree), then kelvaw.exe and the texts, and prints the path
# of the zip, such as build-windows/kelva-1.01-win64.zip.
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KELVA_ROOT/tools/setup.sh"
case "${1:-}" in
  "")
    kelva_install_missing
    BUILD="$(kelva_build_dir default)"
    # Only what the package holds: the two programs, the manual page and
    # the changelog.
    kelva_build default kelva kelva-2 kelva_man kelva_doc >/dev/null
    cd "$BUILD"
    cpack -G DEB >/dev/null
    ls -1t "$BUILD"/kelva_*.deb | head -n 1
    ;;
  --windows)
    # mandoc renders the manual as text; the MinGW toolchain comes with the
    # libraries.
    KELVA_PACKAGES="$KELVA_PACKAGES mandoc"
    kelva_install_missing
    BUILD="$(kelva_build_dir windows)"
    bash "$KELVA_ROOT/tools/windows_deps.sh" "$BUILD"
    # Only what the zip holds: the program and its texts, not the unit tests
    # (whose build runs them under Wine to find them).
    kelva_build windows kelvaw kelva_windows_texts >/dev/null
    cd "$BUILD"
    cpack -G ZIP >/dev/null
    ls -1t "$BUILD"/kelva-*-win64.zip | head -n 1
    ;;
  *)
    echo "usage: tools/package.sh [--windows]" >&2
    exit 2
    ;;
esac
