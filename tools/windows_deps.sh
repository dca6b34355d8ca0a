#!/usr/bin/env bash
# Cross-builds, with MinGW-w64 and cmake/mingw-w64.cmake, the libraries the
# Windows build links with, into BUILD_DIR/windows-prefix:
#
#     tools/windows_deps.sh BUILD_DIR
#
#   - libarchive, static, from Debian's own source package of it (apt-get
#     source; deb-src lines are added beside debian.sources when apt has
#     none), with zlib (libz-mingw-w64-dev) its only outside library;
#   - GoogleTest, static, from Debian's googletest (/usr/src/googletest).
#
# Sources, build trees and a log of each step go to BUILD_DIR/windows-deps.
# Once done, a stamp in the prefix makes the next call return at once; a
# change to this script or to the toolchain file builds again. The time of
# each step goes to standard error.
#
# Installs its packages and adds the deb-src lines as root, through sudo
# when not run as root.
#
# What links with this libarchive defines LIBARCHIVE_STATIC (else archive.h
# declares its functions as imported from a DLL) and links zlib after it.
# libarchive is built without bzip2, lzma, lz4, zstd, libxml2, expat and
# iconv, which Debian has not for MinGW, and without crypto (Windows' own
# CNG too), ACLs and extended attributes, which reading bundles does not
# need. What that leaves of the formats ArcMail comes in:
# rar, rar5, lha (lh0 to lh7) and cab (stored, MSZIP, LZX) read in full;
# zip reads entries stored, deflated or PPMd, also with the traditional
# password, but not bzip2, LZMA, xz or zstd ones, nor AES-encrypted ones;
# 7-Zip reads entries stored, deflated or PPMd, but not LZMA or LZMA2, its
# usual methods, nor bzip2.
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KELVA_ROOT/tools/setup.sh"
# What this script takes: the MinGW-w64 compilers (posix flavour), zlib
# for MinGW, GoogleTest's sources and dpkg-source to unpack libarchive's.
KELVA_PACKAGES="cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  libz-mingw-w64-dev googletest dpkg-dev"

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: tools/windows_deps.sh BUILD_DIR" >&2
  exit 2
fi
mkdir -p "$1"
BUILD_DIR="$(cd "$1" && pwd)"
PREFIX="$BUILD_DIR/windows-prefix"
WORK="$BUILD_DIR/windows-deps"
STAMP="$PREFIX/windows-deps.stamp"
TOOLCHAIN="$KELVA_ROOT/cmake/mingw-w64.cmake"

KEY="$(cat "$0" "$TOOLCHAIN" | sha256sum | cut -d' ' -f1)"
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$KEY" ]; then
  echo "windows_deps: $PREFIX is up to date" >&2
  exit 0
fi
rm -rf "$PREFIX" "$WORK"
mkdir -p "$PREFIX/include" "$PREFIX/lib" "$WORK/logs"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
JOBS="$(nproc)"

# Runs step $1 (the rest of the arguments), its output going to its log;
# prints how long it took, or the end of the log when it fails. The step
# runs as a job of its own so that set -e holds inside it: in the
# condition of an if or before a ||, bash would ignore it.
step() {
  local name="$1"
  shift
  local log="$WORK/logs/$name.log" start="$EPOCHREALTIME" status=0
  "$@" >"$log" 2>&1 &
  wait $! || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "windows_deps: $name failed (exit $status), log in $log" >&2
    exit 1
  fi
  awk -v name="$name" -v start="$start" -v end="$EPOCHREALTIME" \
    'BEGIN { printf "windows_deps: %-22s %7.1f s\n", name, end - start }' >&2
}

# apt-get source needs deb-src lines. Where apt has none for libarchive,
# writes debian-src.sources: debian.sources with every stanza's type
# turned to deb-src, so the same mirrors, suites, components and keys.
add_deb_src() {
  if [ -n "$(apt-cache showsrc libarchive 2>/dev/null)" ]; then
    echo "apt already knows the source of libarchive"
    return 0
  fi
  local lists=/etc/apt/sources.list.d
  [ -f "$lists/debian.sources" ] || { echo "no $lists/debian.sources to take the mirrors from"; return 1; }
  sed -E 's/^Types:.*/Types: deb-src/' "$lists/debian.sources" | $SUDO tee "$lists/debian-src.sources"
  $SUDO apt-get update -qq
  [ -n "$(apt-cache showsrc libarchive)" ] || { echo "apt still has no source of libarchive"; return 1; }
}

# apt-get source downloads the .dsc and its tarballs and unpacks them with
# dpkg-source, Debian's patches applied.
fetch_libarchive() {
  mkdir "$WORK/libarchive-source"
  cd "$WORK/libarchive-source"
  apt-get source libarchive
}

# Only the static library: no programs, no tests, no shared library, and
# no outside library but zlib. libarchive's configure asks, by running a
# program, whether zlib was built for the stdcall convention; nothing can
# run while cross-compiling, so the answer is given: Debian's zlib is not
# (the program's exit code would be non-zero). CMake 3.25 crashes when
# given the exit code without the program's output, so that is given too.
# POSIX regular expressions serve only bsdtar, not the library: none is
# looked for. Nor are hash functions in the C library, libSystem or libmd,
# which Windows has not: each of those checks compiles windows.h, a second
# apiece.
#
# windows.h, which nearly every file of libarchive includes, is most of
# the time the build takes. WIN32_LEAN_AND_MEAN leaves out the parts of it
# that libarchive does not use and halves that time; the objects come out
# byte for byte the same. Should a later libarchive call a function those
# parts declare, the build stops, instead of guessing at its declaration.
# Only the build gets these flags, not configure's checks (libarchive asks
# for CMake 2.8's rules, under which the checks take no per-build-type
# flags). -O2, as Debian builds it.
configure_libarchive() {
  local source
  source="$(find "$WORK/libarchive-source" -mindepth 1 -maxdepth 1 -type d -name 'libarchive-*')"
  local no_hashes=() implementation algorithm
  for implementation in LIBC LIBC2 LIBC3 LIBSYSTEM LIBMD; do
    for algorithm in MD5 RMD160 SHA1 SHA256 SHA384 SHA512; do
      no_hashes+=("-DARCHIVE_CRYPTO_${algorithm}_${implementation}=OFF")
    done
  done
  cmake -G Ninja -S "$source" -B "$WORK/libarchive-build" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DKELVA_WINDOWS_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release "${no_hashes[@]}" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG -DWIN32_LEAN_AND_MEAN -Werror=implicit-function-declaration" \
    -DENABLE_ZLIB=ON -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT= \
    -DENABLE_BZip2=OFF -DENABLE_LZMA=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_LIBB2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF \
    -DENABLE_LIBGCC=OFF -DPOSIX_REGEX_LIB=NONE -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_CNG=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF \
    -DENABLE_INSTALL=OFF -DENABLE_WERROR=OFF
}

# On Windows libarchive names its static library libarchive_static.a; it
# goes into the prefix as libarchive.a, the name FindLibArchive looks for.
build_libarchive() {
  local source
  source="$(find "$WORK/libarchive-source" -mindepth 1 -maxdepth 1 -type d -name 'libarchive-*')"
  cmake --build "$WORK/libarchive-build" --target archive_static -j "$JOBS"
  cp "$WORK/libarchive-build/libarchive/libarchive_static.a" "$PREFIX/lib/libarchive.a"
  cp "$source/libarchive/archive.h" "$source/libarchive/archive_entry.h" "$PREFIX/include/"
}

# GoogleTest without GoogleMock, which the tests do not use.
configure_googletest() {
  cmake -G Ninja -S /usr/src/googletest -B "$WORK/googletest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DKELVA_WINDOWS_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
}

build_googletest() {
  cmake --build "$WORK/googletest-build" -j "$JOBS"
  cmake --install "$WORK/googletest-build"
}

step packages kelva_install_missing
step deb-src add_deb_src
step libarchive-source fetch_libarchive
step libarchive-configure configure_libarchive
step libarchive-build build_libarchive
step googletest-configure configure_googletest
step googletest-build build_googletest

echo "$KEY" >"$STAMP"
DSC="$(find "$WORK/libarchive-source" -maxdepth 1 -name '*.dsc' -printf '%f')"
echo "windows_deps: libarchive (${DSC%.dsc}) and GoogleTest for Windows are in $PREFIX" >&2
