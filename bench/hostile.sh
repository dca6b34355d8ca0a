#!/usr/bin/env bash
# Times LOST on one hostile bundle at a time, each alone in an outbound
# under a time-stamp name (so that LOST must read it), and measures the
# peak memory of each run. Every run must stay under 50 ms and 32 MiB.
#
#     bash bench/hostile.sh
#
# The bundles, made once under $KELVA_BENCH_DIR/hostile (the 7-Zip one
# takes about a minute to pack):
#   zip          a small ZIP holding a packet, for reference
#   7zip-bzip2   8 GiB of zeros ahead of the packet in one solid bzip2
#                block (about 50 KB)
#   cab-mszip    512 MiB of zeros ahead of the packet (about 900 KB)
#   zip-1m, -4m  a central directory of 1,000,000 and 4,000,000 entries
#                (58 MB and 232 MB)
#
# Settings (environment): KELVA_BENCH_DIR, KELVA_BENCH_BUILD and
# KELVA_BENCH_PROGRAM as for bench/run.sh (kelva-2 by default here).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BENCH="${KELVA_BENCH_DIR:-/tmp/kelva-bench}/hostile"
BUILD="${KELVA_BENCH_BUILD:-$ROOT/build-bench}"
PROGRAM="${KELVA_BENCH_PROGRAM:-kelva-2}"

. "$ROOT/bench/build.sh"
KELVA="$BUILD/$PROGRAM"

mkdir -p "$BENCH"
if [ ! -f "$BENCH/made-1" ]; then
  g++ -O2 -std=c++20 -o "$BUILD/make_7zip" "$ROOT/bench/make_7zip.cc" -larchive
  "$BUILD/make_7zip" "$BENCH/7zip-bzip2.su0" 8192 bzip2
  python3 "$ROOT/bench/make_hostile.py" "$BENCH"
  python3 - "$BENCH/zip.su0" <<'PY'
import io, struct, sys, zipfile
packet = bytearray(120)
struct.pack_into("<HHH", packet, 2, 1, 0, 0)
struct.pack_into("<H", packet, 22, 5020)
struct.pack_into("<H", packet, 36, 2)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("5f3a2b1c.pkt", bytes(packet))
PY
  touch "$BENCH/made-1"
fi

echo "| bundle | size | LOST says | mean ms | max ms | peak MiB |"
echo "|---|---|---|---|---|---|"
for kind in zip 7zip-bzip2 cab-mszip zip-1m zip-4m; do
  bundle="$BENCH/$kind.su0"
  [ "$kind" = cab-mszip ] && bundle="$BENCH/cab-512m.su0"
  tree="$BENCH/tree-$kind"
  rm -rf "$tree"
  mkdir -p "$tree/out"
  ln "$bundle" "$tree/out/5f3a2b1c.su0"
  # Nothing that LOST writes stays for the next run.
  clean="rm -rf '$tree/out/'*.?lo '$tree/out.'*"
  lost="'$KELVA' '$tree/out' 'LOST(2:5020/52)' 2>/dev/null"
  says="$(sh -c "$clean"; { "$KELVA" "$tree/out" 'LOST(2:5020/52)' 2>&1 || true; } | grep '^Found' | sed 's/^Found: [^ ]* for //')"
  hyperfine --style none -i --warmup 2 --runs 20 --export-json "$tree/times.json" --prepare "$clean" "$lost" \
    >/dev/null
  sh -c "$clean"
  peak="$({ /usr/bin/time -v sh -c "$lost" 2>&1 >/dev/null || true; } |
    awk -F: '/Maximum resident set size/ {printf "%.1f", $2 / 1024}')"
  python3 - "$tree/times.json" "$kind" "$(stat -c %s "$bundle")" "$says" "$peak" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))["results"][0]
print(f"| {sys.argv[2]} | {int(sys.argv[3]):,} B | {sys.argv[4]} | {result['mean'] * 1000:.1f} | "
      f"{result['max'] * 1000:.1f} | {sys.argv[5]} |")
PY
  sh -c "$clean"
done
