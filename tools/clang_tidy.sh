#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the program's sources
# (unit tests, fuzz targets and benchmarks left out), in parallel:
#
#     bash tools/clang_tidy.sh [build directory, build by default]
#
# The build directory must hold compile_commands.json (the presets export
# it). Fails on any finding.
#
# A source found clean is not checked again while nothing that its
# findings depend on has changed: clang-tidy and the libraries it loads,
# .clang-tidy, the source's compile commands, and the bytes of the source
# and of every header it includes (comments too: they hold NOLINT), as the
# build's own dependency record lists them (ninja -t deps) for objects
# newer than each of them. Each clean source leaves its key in
# clang-tidy-cache/ of the build directory: a fresh build directory checks
# every source, and so does KELVA_TIDY_CACHE=0. A source without such a
# record (not built, or changed since) is checked every time.
set -euo pipefail
KELVA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$KELVA_ROOT/build}" && pwd)"
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "clang-tidy: no $BUILD/compile_commands.json; configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 1
fi
TIDY="$(command -v clang-tidy-14 || command -v clang-tidy)"
exec /usr/bin/python3 - "$KELVA_ROOT" "$BUILD" "$TIDY" "${KELVA_TIDY_JOBS:-$(nproc)}" \
  "${KELVA_TIDY_CACHE:-1}" <<'EOF'
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

root, build, tidy, jobs, use_cache = sys.argv[1:6]
build = Path(build)
sources_pattern = re.compile(rf"^{re.escape(root)}/(app|host|text|fido|console|outbound|report)/(?!.*_test\.cc$)")

# Each source with its compile commands (some are compiled for several
# programs; clang-tidy takes every command of a source it is given).
entries = {}
for entry in json.loads((build / "compile_commands.json").read_text()):
    if sources_pattern.match(entry["file"]):
        entries.setdefault(entry["file"], []).append(entry)


def identity(path):
    status = os.stat(path)
    return f"{os.path.realpath(path)} {status.st_size} {status.st_mtime_ns}\n"


def tool_identity():
    """clang-tidy and the libraries it loads, by path, size and time: a new
    version of any of them changes what it finds."""
    lines = [identity(tidy)]
    ldd = subprocess.run(["ldd", os.path.realpath(tidy)], capture_output=True, text=True)
    for library in re.findall(r"=> (/\S+)", ldd.stdout):
        lines.append(identity(library))
    return "".join(lines) + (Path(root) / ".clang-tidy").read_text()


def recorded_dependencies():
    """Each object's inputs, as the build recorded them when it made it."""
    try:
        result = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True, text=True)
    except OSError:
        return {}
    if result.returncode != 0:
        return {}
    dependencies, current = {}, None
    for line in result.stdout.splitlines():
        if line.startswith("    "):
            dependencies[current].append(line.strip())
        elif line.strip():
            current = line.split(":")[0]
            dependencies[current] = []
    return dependencies


content_digests = {}


def content_digest(path):
    if path not in content_digests:
        content_digests[path] = hashlib.sha256(Path(path).read_bytes()).hexdigest()
    return content_digests[path]


def key(source, tool, dependencies):
    """The source's key, or None where the build's record does not vouch for
    its inputs: each way that the source is compiled (its commands but for
    the object's name) needs an object, newer than each of its recorded
    inputs; an object of another target compiled the same way serves."""
    inputs = set()
    ways = {}
    for entry in entries[source]:
        arguments = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        if "-o" not in arguments:
            return None
        at = arguments.index("-o")
        output = arguments[at + 1]
        way = json.dumps([entry["directory"], arguments[:at] + arguments[at + 2:]])
        ways.setdefault(way, False)
        recorded = dependencies.get(output)
        made = Path(entry["directory"]) / output
        if not recorded or not made.exists():
            continue
        made = made.stat().st_mtime_ns
        if any(not os.path.exists(path) or os.stat(path).st_mtime_ns > made for path in recorded):
            return None
        inputs.update(recorded)
        ways[way] = True
    if not all(ways.values()):
        return None
    digest = hashlib.sha256(tool.encode())
    digest.update(json.dumps([[e["directory"], e.get("command", e.get("arguments"))] for e in entries[source]],
                             sort_keys=True).encode())
    for path in sorted(inputs):
        digest.update(f"{path} {content_digest(path)}\n".encode())
    return digest.hexdigest()


cache = build / "clang-tidy-cache"
keys = {}
if use_cache != "0":
    tool = tool_identity()
    dependencies = recorded_dependencies()
    for source in entries:
        try:
            keys[source] = key(source, tool, dependencies)
        except OSError:
            keys[source] = None
to_check = [s for s in entries if not (keys.get(s) and (cache / keys[s]).exists())]


# clang-tidy checks a source once for each of its commands in the database
# it reads. Several programs compile some sources the same way (the entry,
# the DOS host, the fault wrapper): the database given to clang-tidy holds
# each way once.
database = build / "clang-tidy-database"
database.mkdir(exist_ok=True)
distinct, seen = [], set()
for source in entries:
    for entry in entries[source]:
        arguments = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        way = json.dumps([entry["directory"], [a for k, a in enumerate(arguments)
                                               if a != "-o" and (k == 0 or arguments[k - 1] != "-o")]])
        if (source, way) not in seen:
            seen.add((source, way))
            distinct.append(entry)
(database / "compile_commands.json").write_text(json.dumps(distinct, indent=1))


def check(source):
    result = subprocess.run([tidy, "-quiet", "-p", str(database), source], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode == 0 and keys.get(source):
        cache.mkdir(exist_ok=True)
        (cache / keys[source]).touch()
    return source, result


noise = re.compile(r"^(clang-tidy|.*warnings? generated|Suppressed|Use -header-filter)")
failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=int(jobs)) as pool:
    for source, result in pool.map(check, to_check):
        if result.returncode != 0:
            failed += 1
            sys.stderr.write("".join(line + "\n" for line in result.stdout.splitlines() if not noise.match(line)))
if failed:
    sys.stderr.write(f"clang-tidy: findings above, in {failed} of {len(entries)} sources\n")
    sys.exit(1)
print(f"clang-tidy: {len(entries)} sources clean ({len(to_check)} checked, "
      f"{len(entries) - len(to_check)} unchanged since they were found clean)")
EOF
