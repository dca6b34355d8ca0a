#!/usr/bin/env bash
# Builds the two programs and runs kelva-2 on a copy of the sample outbound:
# LOST attaches the lost bundles, then VIEW writes its report to standard
# output. The copy is kept, to look at the flow files that LOST wrote:
#
#     bash tools/sample.sh           build, copy, run; says where the copy is
#     bash tools/sample.sh --clean   removes the copies that earlier runs kept
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# The copies live here; a short path, as the DOS build takes paths of at
# most 79 characters.
COPIES="${TMPDIR:-/tmp}"

case "${1:-}" in
  "") ;;
  --clean)
    shopt -s nullglob
    copies=("$COPIES"/kelva-sample.*)
    rm -rf "${copies[@]}"
    echo "removed ${#copies[@]} sample copies from $COPIES" >&2
    exit 0
    ;;
  *) echo "usage: tools/sample.sh [--clean]" >&2; exit 2 ;;
esac

. "$KELVA_ROOT/tools/setup.sh"
kelva_install_missing
BUILD="$(kelva_build_dir default)"
echo "building kelva and kelva-2 in $BUILD" >&2
kelva_build default kelva kelva-2 >&2

WORK="$(mktemp -d "$COPIES/kelva-sample.XXXXXX")"
cp -a "$KELVA_ROOT/sample/." "$WORK/"
cd "$WORK"
# The flow files name their files by full path, as mailers write them.
grep -rl '@SAMPLE@' outbound | xargs sed -i "s|@SAMPLE@|$WORK|g"
# The busy flag stands for a session going on: fresh, not stale.
touch outbound/*.bsy
echo "sample copy kept in $WORK (bash tools/sample.sh --clean removes it)" >&2
"$BUILD/kelva-2" outbound 'LOST(2:5020/52)' 'VIEW(2:5020/52,,tmail,all)'
