#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the fuzz preset) and runs each
# one for a bounded time: tools/fuzz.sh [seconds per target, 10 by default].
# The targets run side by side, one per core ($KELVA_FUZZ_JOBS to change).
#
# Each target first runs the inputs kept in fuzz/regressions/<target>/,
# then fuzzes a copy of fuzz/corpus/<target>/, so the corpus in the
# repository does not grow. Any crash, leak, timeout, memory blow-up or
# sanitizer report fails the run; the input that caused it is kept in
# fuzz-artifacts/<target>/ of the build directory, to be added to
# fuzz/regressions/<target>/ once fixed.
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_PER_TARGET="${1:-10}"
case "$SECONDS_PER_TARGET" in
  '' | *[!0-9]* | 0) echo "usage: tools/fuzz.sh [seconds per target]" >&2; exit 2 ;;
esac

. "$KELVA_ROOT/tools/setup.sh"
KELVA_PACKAGES="cmake ninja-build clang-14 libclang-rt-14-dev libarchive-dev"
kelva_install_missing

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

BUILD="$(kelva_build_dir fuzz)"
if ! kelva_build fuzz kelva_fuzz >"$WORK/build.log" 2>&1; then
  cat "$WORK/build.log" >&2
  echo "fuzz: the fuzz targets do not build" >&2
  exit 1
fi
ARTIFACTS="$BUILD/fuzz-artifacts"

# Target and the longest input it is given. The flow-file reader takes
# longer inputs, so that files of many lines come up.
TARGETS=(
  "address 4096"
  "file_name 4096"
  "group 4096"
  "text 4096"
  "command_args 4096"
  "flow_file 16384"
  "packet_header 4096"
  "bundle_packet 4096"
  "link_state 2048"
)
COMMON_FLAGS=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024)

# Fuzzes one target; its summary line goes to $WORK/<target>.summary.
fuzz_target() {
  local name="$1" max_len="$2"
  local program="$BUILD/fuzz/${name}_fuzz"
  local log="$WORK/$name.log" summary="$WORK/$name.summary"
  rm -rf "${ARTIFACTS:?}/$name"
  mkdir -p "$ARTIFACTS/$name" "$WORK/$name"
  local flags=("${COMMON_FLAGS[@]}" -max_len="$max_len" -artifact_prefix="$ARTIFACTS/$name/")

  shopt -s nullglob
  local regressions=("$KELVA_ROOT/fuzz/regressions/$name"/*)
  shopt -u nullglob
  local status=0
  if [ ${#regressions[@]} -gt 0 ]; then
    "$program" "${flags[@]}" "${regressions[@]}" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
      echo "$name: FAILED on a regression input (exit $status)" >"$summary"
      { echo "== $name: regression input failed"; tail -n 40 "$log"; } >&2
      return
    fi
  fi

  cp -r "$KELVA_ROOT/fuzz/corpus/$name/." "$WORK/$name/"
  "$program" "${flags[@]}" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
    "$WORK/$name" >"$log" 2>&1 || status=$?
  local runs coverage
  runs="$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$log" | tail -n 1)"
  coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)"
  if [ "$status" -eq 0 ] && [ -n "$runs" ]; then
    echo "$name: ok, ${runs}, ${coverage:-cov: ?}, ${#regressions[@]} regression inputs" >"$summary"
  else
    echo "$name: FAILED (exit $status), input kept in $ARTIFACTS/$name/" >"$summary"
    { echo "== $name: fuzzing failed"; tail -n 60 "$log"; } >&2
  fi
}

JOBS="${KELVA_FUZZ_JOBS:-$(nproc)}"
running=0
for entry in "${TARGETS[@]}"; do
  read -r name max_len <<<"$entry"
  if [ "$running" -ge "$JOBS" ]; then
    wait -n
    running=$((running - 1))
  fi
  fuzz_target "$name" "$max_len" &
  running=$((running + 1))
done
wait

summaries=()
for entry in "${TARGETS[@]}"; do
  read -r name _ <<<"$entry"
  summaries+=("$(cat "$WORK/$name.summary" 2>/dev/null || echo "$name: FAILED (no result)")")
done
printf '%s\n' "${summaries[@]}"
failures="$(printf '%s\n' "${summaries[@]}" | grep -c FAILED || true)"
echo "fuzz: $((${#TARGETS[@]} - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
