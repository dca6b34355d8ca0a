#!/usr/bin/env bash
# Times VIEW and LOST on synthetic hub outbounds against the file-system
# floor, and measures the peak memory of each command.
#
#     bash bench/run.sh [--stamp] [S] [M] [L]    (all three when none is named)
#
# --stamp times the variant of each scale whose bundles are named by a time
# stamp (each a small ZIP holding a packet), as hpt names them by default:
# LOST must then read each unlisted bundle's packet for its destination.
#
# For each scale it times:
#   floor        find OUTBOUND OUTBOUND.003 -printf '%s %T@\n' > /dev/null
#                (the trees hold a zone outbound beside the outbound)
#   VIEW         VIEW with its report to a file
#   LOST fresh   LOST on a fresh copy of the tree (half the bundles lost)
#   LOST again   LOST right after a first run (nothing left to attach)
#   writes only  bench/write_floor: just the file operations that attaching
#                the lost bundles takes (busy flag, append), for reference
#   CHECK fresh  CHECK on a fresh copy of the tree (it says what LOST would
#                do with each lost bundle, reading the packet of each)
#   reads only   bench/write_floor --reads: just the reads of the lost
#                bundles' first bytes that telling where each goes takes
#   VIEW again   VIEW right after a LOST run: the tree that CHECK again sees
#   CHECK again  CHECK right after a LOST run (nothing lost)
# in rounds: each round runs every command once, one after the other, so
# that the ratios of a round compare runs made side by side, which the
# load of a shared machine moves far less than runs made minutes apart.
# Every run starts right after the tree was copied afresh (and for the
# runs after LOST, after that LOST run), so that each meets the file
# system in the same state, and after a sync: a copy just made leaves
# the kernel work to do meanwhile (its new inodes to write back), which
# slowed only the runs that came right after one.
# It prints each command's mean time and its ratio to the floor (of the
# means, of the fastest runs, and of the processor time, user and system),
# with the peak resident memory of one run under /usr/bin/time -v; then
# the ratios that the holds are stated in, each round's by processor time,
# as the median and the highest of the rounds: VIEW and LOST again to the
# floor, LOST fresh to the floor and the write floor together, CHECK fresh
# to VIEW and to VIEW and the read floor together, and CHECK again to VIEW
# again.
#
# Settings (environment):
#   KELVA_BENCH_DIR      where the trees go (default /tmp/kelva-bench; keep
#                        it short: the DOS build takes paths of at most 79
#                        characters)
#   KELVA_BENCH_BUILD    build directory of the bench preset (default
#                        build-bench in the source)
#   KELVA_BENCH_PROGRAM  kelva (the DOS build, default) or kelva-2
#   KELVA_BENCH_RUNS     rounds (default 5, 3 for L)
#   KELVA_BENCH_SEED     seed of the generator (default 1)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BENCH="${KELVA_BENCH_DIR:-/tmp/kelva-bench}"
BUILD="${KELVA_BENCH_BUILD:-$ROOT/build-bench}"
PROGRAM="${KELVA_BENCH_PROGRAM:-kelva}"
SEED="${KELVA_BENCH_SEED:-1}"
NAMES=difference
SUFFIX=""
if [ "${1:-}" = "--stamp" ]; then
  NAMES=stamp
  SUFFIX="-stamp"
  shift
fi
SCALES=("$@")
[ ${#SCALES[@]} -eq 0 ] && SCALES=(S M L)
MAIN="2:5020/52"

# ext4 without a journal, as some virtual machines' disks are made, passes
# over every inode freed in the last minute when it makes a file, and each
# run here comes right after a copy that freed a whole tree's: what LOST
# fresh makes (a busy flag per destination, the flow files it creates) then
# costs from nothing to two fifths of its time more, from run to run.
mkdir -p "$BENCH"
device="$(findmnt -no SOURCE --target "$BENCH" 2>/dev/null | sed 's|^/dev/||')"
if [ "$(cat "/sys/fs/ext4/$device/journal_task" 2>/dev/null)" = "<none>" ]; then
  echo "warning: $BENCH is on ext4 without a journal; LOST fresh will vary widely (see the README)" >&2
fi

. "$ROOT/bench/build.sh"
g++ -O2 -std=c++20 -o "$BUILD/write_floor" "$ROOT/bench/write_floor.cc"
KELVA="$BUILD/$PROGRAM"
CORES="$(nproc)"

peak_mib() {  # the peak resident memory of one run of a shell command
  /usr/bin/time -v sh -c "$1" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {printf "%.1f", $2 / 1024}'
}

for scale in "${SCALES[@]}"; do
  DIR="$BENCH/$scale$SUFFIX"
  if [ ! -f "$DIR/made-3-$SEED" ]; then
    rm -rf "$DIR"
    mkdir -p "$DIR/pristine"
    python3 "$ROOT/bench/make_outbound.py" "$scale" "$DIR" --seed "$SEED" --names "$NAMES"
    cp -a "$DIR/out" "$DIR/out.003" "$DIR/pristine/"
    touch "$DIR/made-3-$SEED"
  fi
  runs="${KELVA_BENCH_RUNS:-$([ "$scale" = L ] && echo 3 || echo 5)}"
  # The busy flags stand for sessions going on: made fresh on each copy, as
  # one older than 12 hours is stale and fails the run.
  restore="rm -rf '$DIR/out' '$DIR/out.003' && cp -a '$DIR/pristine/out' '$DIR/pristine/out.003' '$DIR/' &&
    find '$DIR/out' '$DIR/out.003' -name '*.bsy' -exec touch {} + && sync"
  floor="find '$DIR/out' '$DIR/out.003' -printf '%s %T@\n' > /dev/null"
  view="'$KELVA' '$DIR/out' 'VIEW($MAIN,$DIR/report.txt,$DIR/tmail)' 2>/dev/null >/dev/null"
  lost="'$KELVA' '$DIR/out' 'LOST($MAIN)' 2>/dev/null >/dev/null"
  writes="'$BUILD/write_floor' '$DIR/lost.txt'"
  reads="'$BUILD/write_floor' --reads '$DIR/lost.txt'"
  # CHECK ends with exit status 8 when it found anything, as it does here.
  check="'$KELVA' '$DIR/out' 'CHECK($MAIN)' 2>/dev/null >/dev/null || [ \$? -eq 8 ]"
  files="$(find "$DIR/pristine" -type f | wc -l)"

  echo "== $scale$SUFFIX: $files files, $PROGRAM, $CORES cores, $runs rounds"
  sh -c "$restore"
  : >"$DIR/hyperfine.txt"
  rm -f "$DIR"/times-*.json
  for round in $(seq 1 "$runs"); do
    warmup=0
    [ "$round" -eq 1 ] && warmup=1
    hyperfine --style basic --warmup "$warmup" --runs 1 --export-json "$DIR/times-$round.json" \
      --prepare "$restore" -n floor "$floor" \
      --prepare "$restore" -n VIEW "$view" \
      --prepare "$restore" -n "LOST fresh" "$lost" \
      --prepare "$restore && $lost && sync" -n "LOST again" "$lost" \
      --prepare "$restore" -n "writes only" "$writes" \
      --prepare "$restore" -n "CHECK fresh" "$check" \
      --prepare "$restore" -n "reads only" "$reads" \
      --prepare "$restore && $lost && sync" -n "VIEW again" "$view" \
      --prepare "$restore && $lost && sync" -n "CHECK again" "$check" >>"$DIR/hyperfine.txt"
    sh -c "$restore"
  done

  sh -c "$restore"
  {
    echo "floor $(peak_mib "$floor")"
    echo "VIEW $(peak_mib "$view")"
    echo "LOST fresh $(sh -c "$restore"; peak_mib "$lost")"
    echo "LOST again $(peak_mib "$lost")"
    echo "writes only $(sh -c "$restore"; peak_mib "$writes")"
    echo "CHECK fresh $(sh -c "$restore"; peak_mib "$check")"
    echo "reads only $(sh -c "$restore"; peak_mib "$reads")"
    echo "VIEW again $(sh -c "$restore && $lost"; peak_mib "$view")"
    echo "CHECK again $(sh -c "$restore && $lost"; peak_mib "$check")"
  } >"$DIR/memory.txt"
  sh -c "$restore"

  python3 - "$DIR" "$scale$SUFFIX" "$files" "$runs" <<'PY'
import json, statistics, sys
directory, scale, files, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
# Each command's runs, in the order of the rounds, as (time, processor time).
runs, order = {}, []
for number in range(1, rounds + 1):
    for r in json.load(open(f"{directory}/times-{number}.json"))["results"]:
        if r["command"] not in runs:
            order.append(r["command"])
        runs.setdefault(r["command"], []).append((r["mean"], r["user"] + r["system"]))
json.dump({"results": [{"command": c, "mean": statistics.mean(t for t, _ in runs[c]),
                        "cpu": statistics.mean(p for _, p in runs[c])} for c in order]},
          open(f"{directory}/times.json", "w"))
memory = {}
for line in open(f"{directory}/memory.txt"):
    name, _, mib = line.strip().rpartition(" ")
    memory[name] = mib
def mean(command, k): return statistics.mean(run[k] for run in runs[command])
floor_time, floor_cpu = mean("floor", 0), mean("floor", 1)
floor_min = min(t for t, _ in runs["floor"])
print("| scale | files | command | mean s | ± s | × floor | min × floor | cpu × floor | peak MiB |")
print("|---|---|---|---|---|---|---|---|---|")
for command in order:
    times = [t for t, _ in runs[command]]
    spread = statistics.stdev(times) if len(times) > 1 else 0
    print(f"| {scale} | {files} | {command} | {mean(command, 0):.3f} | {spread:.3f} | "
          f"{mean(command, 0) / floor_time:.2f} | {min(times) / floor_min:.2f} | "
          f"{mean(command, 1) / floor_cpu:.2f} | {memory.get(command, '?')} |")
# The ratios of each round, by processor time.
def each_round(ratio):
    values = [ratio({c: runs[c][k][1] for c in order}) for k in range(rounds)]
    return f"{statistics.median(values):.2f} (highest {max(values):.2f})"
print(f"per round, processor time, median of {rounds} (highest):")
print(f"  VIEW: {each_round(lambda r: r['VIEW'] / r['floor'])} x floor")
print(f"  LOST again: {each_round(lambda r: r['LOST again'] / r['floor'])} x floor")
print(f"  LOST fresh: {each_round(lambda r: r['LOST fresh'] / (r['floor'] + r['writes only']))} x (floor + writes)")
print(f"  CHECK fresh: {each_round(lambda r: r['CHECK fresh'] / r['VIEW'])} x VIEW, "
      f"{each_round(lambda r: r['CHECK fresh'] / (r['VIEW'] + r['reads only']))} x (VIEW + reads)")
print(f"  CHECK again: {each_round(lambda r: r['CHECK again'] / r['VIEW again'])} x VIEW again")
PY
done

# Growth from M to L, where both were run: time at L over time at M, for
# an outbound about four times as large.
if [ -f "$BENCH/M$SUFFIX/times.json" ] && [ -f "$BENCH/L$SUFFIX/times.json" ]; then
  python3 - "$BENCH" "$SUFFIX" <<'PY'
import json, sys
bench, suffix = sys.argv[1], sys.argv[2]
m = {r["command"]: r["mean"] for r in json.load(open(f"{bench}/M{suffix}/times.json"))["results"]}
l = {r["command"]: r["mean"] for r in json.load(open(f"{bench}/L{suffix}/times.json"))["results"]}
print("== growth M to L (time at L / time at M; the floor's is the outbound's)")
for command in m:
    if command in l:
        print(f"{command}: {l[command] / m[command]:.2f}")
PY
fi
