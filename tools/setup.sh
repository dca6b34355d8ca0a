# Installs what the build and the tests need on a Debian machine, when it
# is missing. Sourced by the other scripts.
KELVA_PACKAGES="cmake g++ ninja-build libgtest-dev python3 python3-pytest mandoc dpkg-dev file strace"

kelva_install_missing() {
  local missing=()
  for package in $KELVA_PACKAGES; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# Configures and builds into $1 with the remaining cmake arguments.
kelva_build() {
  local dir="$1"
  shift
  cmake -S "$KELVA_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}
