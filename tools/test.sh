#!/usr/bin/env bash
# Builds KELVA and runs every test, in stages, each with its wall time:
#
#   sanitize  unit and end-to-end tests on programs built with
#             AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)
#   fuzz      the libFuzzer targets, each for $KELVA_FUZZ_SECONDS (10) seconds
#   tests     the same tests on the plain build (build/), with the checks of
#             the sources and the package (include layers, manual page,
#             lintian, clang-tidy)
#
# ctest runs the tests of a stage on every core and reports each one as it
# finishes; the end-to-end suite is one CTest entry per test file (per test
# for the fault sweep). A failing stage does not stop the later ones; the
# run ends with a list of the failed stages and exit code 1.
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KELVA_ROOT/tools/setup.sh"
JOBS="$(nproc)"

TIMES=()
now() { date +%s.%N; }
# The processor time (user and system) of the finished child processes so
# far: on a machine that other work shares, it says more than wall time.
# times runs in this shell, not in a subshell, to see this shell's children.
TIMES_FILE="$(mktemp)"
trap 'rm -f "$TIMES_FILE"' EXIT
cpu() {
  times >"$TIMES_FILE"
  CPU="$(awk 'NR == 2 {split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2]}' \
    "$TIMES_FILE")"
}
FAILED=()
# Runs a stage, named by $1, and keeps its wall time. A failing stage is
# noted and the run goes on, so that one run shows every failure; the run
# then ends with exit code 1.
stage() {
  local name="$1"
  shift
  echo "== $name" >&2
  local wall0 cpu0
  wall0="$(now)"
  cpu
  cpu0="$CPU"
  local verdict=""
  "$@" || { verdict="  FAILED"; FAILED+=("$name"); }
  cpu
  local line
  line="$(awk -v n="$name" -v w0="$wall0" -v w1="$(now)" -v c0="$cpu0" -v c1="$CPU" -v v="$verdict" \
    'BEGIN {printf "%-22s %7.1f s wall %8.1f s processor%s", n, w1 - w0, c1 - c0, v}')"
  TIMES+=("$line")
  echo "== $line" >&2
}

install_packages() {
  KELVA_PACKAGES="$KELVA_PACKAGES $KELVA_TEST_PACKAGES"
  kelva_install_missing
}
run_tests() {  # ctest over a preset's build directory
  ctest --test-dir "$(kelva_build_dir "$1")" --output-on-failure -j "$JOBS"
}

start="$(now)"
stage "packages" install_packages
stage "sanitize: build" kelva_build sanitize
stage "sanitize: tests" run_tests sanitize
stage "fuzz: build and run" bash "$KELVA_ROOT/tools/fuzz.sh" "${KELVA_FUZZ_SECONDS:-10}"
stage "build" kelva_build default
stage "tests" run_tests default

echo "== wall time of each stage" >&2
printf '%s\n' "${TIMES[@]}" >&2
cpu
awk -v w0="$start" -v w1="$(now)" -v c="$CPU" \
  'BEGIN {printf "%-22s %7.1f s wall %8.1f s processor\n", "all", w1 - w0, c}' >&2
if [ ${#FAILED[@]} -gt 0 ]; then
  echo "== failed: ${FAILED[*]} (ctest lists the failed tests at the end of a test stage)" >&2
  exit 1
fi
