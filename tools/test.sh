#!/usr/bin/env bash
# Builds KELVA and runs every test, in stages, each with its wall time:
#
#   sanitize  unit tests (the fault sweep among them) and end-to-end tests
#             on programs built with AddressSanitizer and
#             UndefinedBehaviorSanitizer (build-sanitize/)
#   fuzz      the libFuzzer targets, each for $KELVA_FUZZ_SECONDS (10) seconds
#   tests     end-to-end tests, the signal sweep and the soak tests on the
#             plain build (build/), with the checks of the sources and the
#             package (include layers, manual page, format, lintian,
#             clang-tidy)
#
# The stages run in two lanes side by side: the sanitizer build and its
# tests in one; the plain build, the fuzz targets and the plain tests in
# the other. Each stage alone leaves a core idle much of the time (a link,
# a long test that ends the stage, a test that waits on a signal or a
# timer); side by side, the lanes fill each other's gaps. Each line of a
# lane's output begins with the lane's name.
#
# What runs where (CTest labels, see CONTRIBUTING.md): a test that makes
# the same runs every time runs in one lane only. The unit tests, the fault
# sweep among them, run under the sanitizers, which check all that a plain
# run would and the memory besides: the plain lane builds the programs
# only, not the unit tests. The signal sweep (label signals) and the soak
# tests (label soak) run on the plain build only: each run of the sweep is
# the start of the clean run, which the sanitizers see whole, cut by a
# signal whose handler touches no heap memory and after which no leak
# check runs; the soak tests repeat runs beside a tosser or under signals
# at random moments, hunting races in what reaches the disk, which the
# program as shipped shows as well, and sooner. Their counts here catch the
# faults that they were written for, and KELVA_SOAK multiplies them for a
# longer hunt. The other end-to-end tests run in both lanes: the plain
# build is the program as shipped, and the tests that cannot run sanitized
# (address-space limits, strace) run there.
#
# With --windows a third lane runs beside them: the Windows build's
# libraries, cross-built once per build tree (tools/windows_deps.sh),
# kelvaw.exe, its unit tests and the end-to-end suite on it under Wine
# (the tests that need what Wine's Windows lacks are skipped, saying why,
# and the Windows-only ones run), with one wine server for the lane. The
# fault sweep on Wine's disk is left out there: it takes minutes under
# Wine, and the one on the file system in memory runs.
#
# ctest runs the tests of a stage on every core and reports each one as it
# finishes; the end-to-end suite is one CTest entry per test file (per test
# or test function for the longest files). A failing stage does not stop
# the later ones; the run ends with a list of the failed stages and exit
# code 1.
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KELVA_ROOT/tools/setup.sh"
JOBS="$(nproc)"
WINDOWS=0
if [ "${1:-}" = "--windows" ]; then
  WINDOWS=1
  shift
fi

now() { date +%s.%N; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# The stages' lines and the failed stages, as the lanes finish them.
STAGES="$WORK/stages"
FAILED="$WORK/failed"
: >"$STAGES"
: >"$FAILED"
# The processor time (user and system) of the finished child processes of
# this shell so far: on a machine that other work shares, it says more than
# wall time. times runs in this shell, not in a subshell, to see this
# shell's children; a lane is a shell of its own and counts its own.
cpu() {
  local file="$WORK/times.$BASHPID"
  times >"$file"
  CPU="$(awk 'NR == 2 {split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2]}' \
    "$file")"
}
# Runs a stage, named by $1, and keeps its wall and processor time. A
# failing stage is noted and the run goes on, so that one run shows every
# failure; the run then ends with exit code 1.
stage() {
  local name="$1"
  shift
  echo "== $name" >&2
  local wall0 cpu0
  wall0="$(now)"
  cpu
  cpu0="$CPU"
  local verdict=""
  "$@" || { verdict="  FAILED"; echo "$name" >>"$FAILED"; }
  cpu
  local line
  line="$(awk -v n="$name" -v w0="$wall0" -v w1="$(now)" -v c0="$cpu0" -v c1="$CPU" -v v="$verdict" \
    -v s="$START" 'BEGIN {printf "%-22s %7.1f s wall %8.1f s processor, ended at %6.1f s%s", n, w1 - w0, c1 - c0, w1 - s, v}')"
  echo "$line" >>"$STAGES"
  echo "== $line" >&2
}

# Runs the stages given as one function, $2, in the background, each line
# of its output marked with the lane's name, $1.
lane() {
  local name="$1" stages="$2"
  { "$stages" 2>&1 | sed -u "s/^/[$name] /" >&2; } &
}

install_packages() {
  KELVA_PACKAGES="$KELVA_PACKAGES $KELVA_TEST_PACKAGES"
  [ "$WINDOWS" = 1 ] && KELVA_PACKAGES="$KELVA_PACKAGES $KELVA_WINDOWS_TEST_PACKAGES"
  kelva_install_missing
}
run_tests() {  # ctest over a preset's build directory, with further ctest options
  local preset="$1"
  shift
  ctest --test-dir "$(kelva_build_dir "$preset")" --output-on-failure -j "$JOBS" "$@"
}

sanitize_lane() {
  stage "sanitize: build" kelva_build sanitize
  stage "sanitize: tests" run_tests sanitize --label-exclude '^(signals|soak)$'
}
plain_lane() {
  # The programs, the fault-injecting ones and what the package holds; the
  # unit tests are built and run in the sanitizer lane.
  stage "build" kelva_build default kelva kelva-2 kelva-fault kelva-2-fault kelva_man kelva_doc
  stage "fuzz: build and run" bash "$KELVA_ROOT/tools/fuzz.sh" "${KELVA_FUZZ_SECONDS:-10}"
  # Without the unit tests built, CTest holds a stand-in entry that fails
  # (kelva_tests_NOT_BUILT): left out with the unit tests.
  stage "tests" run_tests default --label-exclude '^unit$' --exclude-regex '_NOT_BUILT$'
}

# Makes Wine's Windows installation for the lane and starts its server,
# which stays until the lane ends. The services that Wine starts with it
# get no descriptor of ours: started by the first test, they would keep its
# output open, and ctest would wait for its end as long as they run.
start_wine() {
  mkdir -p "$WINEPREFIX" && wineserver -p && wine wineboot --init </dev/null >/dev/null 2>&1
}
windows_lane() {
  # The tests are found by running the test program under Wine as the
  # build ends. A test that hangs under Wine fails after ten minutes. Wine
  # now and then fails to start a program at all (the run fails at once,
  # with no output): a failed test is run once more, and the log shows
  # that it failed the first time.
  export WINEPREFIX="$WORK/wine" WINEDEBUG=-all
  stage "windows: libraries" bash "$KELVA_ROOT/tools/windows_deps.sh" "$(kelva_build_dir windows)"
  stage "windows: wine" start_wine
  stage "windows: build" kelva_build windows
  stage "windows: tests" run_tests windows --timeout 600 --repeat until-pass:2 --label-regex '^(unit|e2e|package)$' \
    --exclude-regex '^Commands/FaultSweep\.OnTheDisk/'
  wineserver -k || true
}

START="$(now)"
stage "packages" install_packages
lane sanitize sanitize_lane
lane plain plain_lane
[ "$WINDOWS" = 1 ] && lane windows windows_lane
wait

echo "== wall and processor time of each stage" >&2
cat "$STAGES" >&2
cpu
awk -v w0="$START" -v w1="$(now)" -v c="$CPU" \
  'BEGIN {printf "%-22s %7.1f s wall %8.1f s processor\n", "all", w1 - w0, c}' >&2
if [ -s "$FAILED" ]; then
  echo "== failed: $(paste -sd ' ' "$FAILED") (ctest lists the failed tests at the end of a test stage)" >&2
  exit 1
fi
