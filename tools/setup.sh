# Installs what is missing on a Debian machine, and configures and builds
# with the presets of CMakePresets.json. Sourced by the other scripts.

# What building the programs takes; a script that needs more adds to it.
KELVA_PACKAGES="cmake g++ ninja-build libgtest-dev libarchive-dev"
# What the tests and the checks take besides: pytest for the end-to-end
# tests, mandoc and groff for the manual page, dpkg-dev and file for the
# package and lintian to check it, clang-tidy and clang for the static
# checks and the fuzz targets, prometheus for promtool to check the
# monitoring report, binkd for the runs beside a real mailer, crashmail
# with zip and unzip for those beside a real tosser, systemd for
# systemd-analyze to check the units.
KELVA_TEST_PACKAGES="python3 python3-pytest mandoc groff-base dpkg-dev file lintian clang-tidy-14 clang-14
  libclang-rt-14-dev prometheus strace clang-format-14 binkd crashmail zip unzip systemd"
# What the Windows lane of the tests takes besides (tools/test.sh --windows):
# Wine to run the Windows build; tools/windows_deps.sh installs the MinGW
# toolchain and the libraries' sources itself.
KELVA_WINDOWS_TEST_PACKAGES="wine"

# Installs the packages of $KELVA_PACKAGES that are missing, through sudo
# when not run as root. apt-get's and dpkg's lines go to a log, shown on
# standard error only when the install fails.
kelva_install_missing() {
  local missing=()
  for package in $KELVA_PACKAGES; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing ${missing[*]}" >&2
  local log
  log="$(mktemp)"
  if ! { $sudo apt-get update -qq &&
         $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "could not install ${missing[*]}" >&2
    return 1
  fi
  rm -f "$log"
}

# The build directory of a preset: build/, build-sanitize/ and so on in the
# source tree, or beside $KELVA_BUILD_DIR ($KELVA_BUILD_DIR-sanitize, ...)
# when that is set.
kelva_build_dir() {
  local suffix=""
  [ "$1" != default ] && suffix="-$1"
  echo "${KELVA_BUILD_DIR:-$KELVA_ROOT/build}$suffix"
}

# Configures preset $1 into its build directory and builds the targets
# given after it (every target of the build when none is given).
kelva_build() {
  local preset="$1"
  shift
  local dir
  dir="$(kelva_build_dir "$preset")"
  (cd "$KELVA_ROOT" && cmake --preset "$preset" -B "$dir" >/dev/null)
  if [ $# -gt 0 ]; then
    cmake --build "$dir" --target "$@"
  else
    cmake --build "$dir"
  fi
}
