#!/usr/bin/env bash
# Times the Windows build, kelvaw.exe, under Wine on the synthetic hub
# outbounds of bench/make_outbound.py, beside the file-system floor and the
# OS/2 build (kelva-2) on the same tree:
#
#     bash bench/wine.sh [S] [M] [L]    (S when none is named)
#
# Wine is no Windows: the times say that the commands finish under Wine
# and what they cost there, not what they cost on Windows.
#
# The tree is made as bench/run.sh makes it, then its flow files are
# written as a Windows tosser writes them: each line's path as Wine shows
# it to the program (drive Z:) with backslashes. LOST then finds the same
# bundles listed and lost as the Linux builds do on the tree as made.
#
# For each scale it times:
#   floor           find OUTBOUND OUTBOUND.003 -printf '%s %T@\n' > /dev/null
#   wine start      kelvaw.exe with no parameter (its usage screen): the
#                   start of Wine and of the program, which every run pays
#   VIEW            VIEW with its report to a file, under Wine
#   LOST fresh      LOST on a fresh copy of the tree, under Wine
#   LOST again      LOST right after a first run, under Wine
#   CHECK fresh     CHECK on a fresh copy, under Wine
#   kelva-2 VIEW    and kelva-2 LOST fresh: the OS/2 build, natively, on
#                   the tree with the Linux paths
# and first checks, once each, that every command under Wine ends with
# "Done" and that LOST attaches every lost bundle of the tree.
#
# Settings (environment):
#   KELVA_BENCH_DIR       where the trees and Wine's installation go
#                         (default /tmp/kelva-bench-wine)
#   KELVA_BENCH_BUILD     build directory of the bench preset (default
#                         build-bench in the source), for kelva-2
#   KELVA_WINDOWS_BUILD   the Windows build directory (default
#                         build-windows in the source), built first
#   KELVA_BENCH_RUNS      timed runs per command (default 5, 3 for L)
#   KELVA_BENCH_SEED      seed of the generator (default 1)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BENCH="${KELVA_BENCH_DIR:-/tmp/kelva-bench-wine}"
BUILD="${KELVA_BENCH_BUILD:-$ROOT/build-bench}"
WINDOWS_BUILD="${KELVA_WINDOWS_BUILD:-$ROOT/build-windows}"
SEED="${KELVA_BENCH_SEED:-1}"
SCALES=("$@")
[ ${#SCALES[@]} -eq 0 ] && SCALES=(S)
MAIN="2:5020/52"

. "$ROOT/bench/build.sh"
KELVA_PACKAGES="$KELVA_PACKAGES wine"
kelva_install_missing
bash "$ROOT/tools/windows_deps.sh" "$WINDOWS_BUILD"
(cd "$ROOT" && cmake --preset windows -B "$WINDOWS_BUILD" >/dev/null)
cmake --build "$WINDOWS_BUILD" --target kelvaw >/dev/null
KELVAW="$WINDOWS_BUILD/kelvaw.exe"
KELVA2="$BUILD/kelva-2"

# One Wine installation and server for the whole run, as the tests keep.
export WINEPREFIX="$BENCH/wine" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
wine wineboot --init </dev/null >/dev/null 2>&1
# A path of this machine as the Windows build sees it under Wine.
win() { winepath -w "$1"; }

for scale in "${SCALES[@]}"; do
  DIR="$BENCH/$scale"
  if [ ! -f "$DIR/made-wine-$SEED" ]; then
    rm -rf "$DIR"
    mkdir -p "$DIR/pristine" "$DIR/linux"
    python3 "$ROOT/bench/make_outbound.py" "$scale" "$DIR" --seed "$SEED"
    # The tree with the Linux paths, for kelva-2.
    cp -a "$DIR/out" "$DIR/out.003" "$DIR/linux/"
    # Each flow-file line's path as a Windows tosser writes it.
    python3 - "$DIR" <<'PY'
import pathlib, re, sys
root = pathlib.Path(sys.argv[1])
for outbound in ("out", "out.003"):
    for path in (root / outbound).rglob("*"):
        if path.is_file() and re.fullmatch(r"[0-9a-f]{8}\.[cdfhi]lo", path.name, re.I):
            text = path.read_bytes()
            text = re.sub(rb"^([#^]?)(/[^\r\n]*)", lambda m: m.group(1) + b"Z:" + m.group(2).replace(b"/", b"\\"),
                          text, flags=re.M)
            path.write_bytes(text)
PY
    cp -a "$DIR/out" "$DIR/out.003" "$DIR/pristine/"
    touch "$DIR/made-wine-$SEED"
  fi
  runs="${KELVA_BENCH_RUNS:-$([ "$scale" = L ] && echo 3 || echo 5)}"
  restore="rm -rf '$DIR/out' '$DIR/out.003' && cp -a '$DIR/pristine/out' '$DIR/pristine/out.003' '$DIR/' &&
    find '$DIR/out' '$DIR/out.003' -name '*.bsy' -exec touch {} +"
  # kelva-2 writes into the tree at the Linux paths: its own copy.
  restore_linux="rm -rf '$DIR/out' '$DIR/out.003' && cp -a '$DIR/linux/out' '$DIR/linux/out.003' '$DIR/' &&
    find '$DIR/out' '$DIR/out.003' -name '*.bsy' -exec touch {} +"
  out="$(win "$DIR/out")"
  floor="find '$DIR/out' '$DIR/out.003' -printf '%s %T@\n' > /dev/null"
  start="wine '$KELVAW' 2>/dev/null >/dev/null; [ \$? -eq 1 ]"
  view="wine '$KELVAW' '$out' 'VIEW($MAIN,$(win "$DIR")\\report.txt,$(win "$DIR/tmail"))' 2>/dev/null >/dev/null"
  lost="wine '$KELVAW' '$out' 'LOST($MAIN)' 2>/dev/null >/dev/null"
  check="wine '$KELVAW' '$out' 'CHECK($MAIN)' 2>/dev/null >/dev/null || [ \$? -eq 8 ]"
  view2="'$KELVA2' '$DIR/out' 'VIEW($MAIN,$DIR/report.txt,$DIR/tmail)' 2>/dev/null >/dev/null"
  lost2="'$KELVA2' '$DIR/out' 'LOST($MAIN)' 2>/dev/null >/dev/null"
  files="$(find "$DIR/pristine" -type f | wc -l)"

  # Each command once, to see that it finishes as it should: LOST attaches
  # every lost bundle of the tree, and again right after, none.
  sh -c "$restore"
  expected="$(wc -l <"$DIR/lost.txt")"
  for step in "VIEW($MAIN,$(win "$DIR")\\report.txt,$(win "$DIR/tmail")) -" "LOST($MAIN) $expected" "LOST($MAIN) 0"; do
    command="${step% *}"
    status=0
    wine "$KELVAW" "$out" "$command" >/dev/null 2>"$DIR/console.txt" || status=$?
    if [ "$status" -ne 0 ] || [ "$(tail -n 1 "$DIR/console.txt")" != "Done" ]; then
      tail -n 5 "$DIR/console.txt" >&2
      echo "wine: $command ended with exit status $status" >&2
      exit 1
    fi
    if [ "${step##* }" != - ]; then
      attached="$(grep -c ', done$' "$DIR/console.txt" || true)"
      echo "== $scale: $command under Wine attached $attached bundles (${step##* } expected)"
      [ "$attached" -eq "${step##* }" ] || exit 1
    fi
  done

  echo "== $scale: $files files, kelvaw.exe under $(wine --version), $(nproc) cores, $runs runs"
  sh -c "$restore"
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$DIR/times.json" \
    --prepare true -n floor "$floor" \
    --prepare true -n "wine start" "$start" \
    --prepare true -n VIEW "$view" \
    --prepare "$restore" -n "LOST fresh" "$lost" \
    --prepare "$restore && $lost" -n "LOST again" "$lost" \
    --prepare "$restore" -n "CHECK fresh" "$check" \
    --prepare "$restore_linux" -n "kelva-2 VIEW" "$view2" \
    --prepare "$restore_linux" -n "kelva-2 LOST fresh" "$lost2" >"$DIR/hyperfine.txt"
  sh -c "$restore"

  python3 - "$DIR" "$scale" "$files" <<'PY'
import json, sys
directory, scale, files = sys.argv[1], sys.argv[2], int(sys.argv[3])
results = {r["command"]: r for r in json.load(open(f"{directory}/times.json"))["results"]}
start = results["wine start"]
# Processor time of the processes that hyperfine started: Wine's server,
# which does much of the work of each file operation, is none of them.
print("| scale | files | command | mean s | ± s | min s | cpu s (no wineserver) | beyond wine start s |")
print("|---|---|---|---|---|---|---|---|")
for name, r in results.items():
    beyond = f"{r['mean'] - start['mean']:.3f}" if name in ("VIEW", "LOST fresh", "LOST again", "CHECK fresh") else ""
    print(f"| {scale} | {files} | {name} | {r['mean']:.3f} | {r['stddev'] or 0:.3f} | {r['min']:.3f} | "
          f"{r['user'] + r['system']:.3f} | {beyond} |")
PY
done
