#!/usr/bin/env python3
"""Checks the #include lines of the program's sources against its layers.

    python3 tools/check_layers.py [source root]

Each folder has a rank; a file may include headers of its own folder and
of folders of a lower rank only:

    app 5 > report 4 > outbound 3 > console 2 > fido 1, text 1 > host 0

fido may include text, but text includes nothing of fido.

A module is the header x.h of a folder and the sources that implement it:
x.cc, or x_<variant>.cc where no x_<variant>.h exists (files_posix.cc,
build_dos.cc). Module A depends on module B when a file of A includes B's
header. Any cycle of such dependencies fails the check as well, so that
every module can be understood, built and tested on top of those below it.

Tests (*_test.cc, tests/), fuzz targets and benchmarks are not looked at:
they may reach into any layer. Exits 1 and names every offending file and
include, 0 when the tree is clean.
"""

import re
import sys
from collections import defaultdict
from pathlib import Path

RANKS = {"host": 0, "text": 1, "fido": 1, "console": 2, "outbound": 3, "report": 4, "app": 5}
# Pairs (from, to) that the ranks allow but the layers do not.
FORBIDDEN = {("text", "fido")}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def sources(root):
    """The checked sources under root, as paths relative to it."""
    for folder in RANKS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".cc", ".h") and not path.name.endswith("_test.cc"):
                yield path.relative_to(root)


def includes(root, path):
    """(line number, included path) of every quoted include of a file."""
    for number, line in enumerate((root / path).read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1)


def module_of(path, headers):
    """The module (folder/stem) that a source or header belongs to."""
    folder, stem = path.parent.as_posix(), path.stem
    if path.suffix == ".cc" and f"{folder}/{stem}.h" not in headers and "_" in stem:
        base = stem.rsplit("_", 1)[0]
        if f"{folder}/{base}.h" in headers:
            stem = base
    return f"{folder}/{stem}"


def strongly_connected(graph):
    """The strongly connected components of a graph (Tarjan), each sorted."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(graph[node]):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            components.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return components


def shortest_path(graph, start, goal, allowed):
    """The shortest path from start to goal through allowed nodes."""
    previous, frontier = {start: None}, [start]
    while frontier:
        following = []
        for node in frontier:
            for target in sorted(graph[node]):
                if target in allowed and target not in previous:
                    previous[target] = node
                    following.append(target)
        frontier = following
    if goal not in previous:
        return None
    path, node = [], goal
    while node is not None:
        path.append(node)
        node = previous[node]
    return path[::-1]


def check(root):
    """The problems of the tree at root, as lines of text."""
    root = Path(root)
    files = list(sources(root))
    headers = {path.as_posix() for path in files if path.suffix == ".h"}
    problems = []
    graph = defaultdict(set)  # module -> modules whose headers it includes
    why = {}  # (module, module) -> the first include that makes the edge
    for path in files:
        folder = path.parts[0]
        module = module_of(path, headers)
        graph[module]
        for number, included in includes(root, path):
            target_folder = included.split("/", 1)[0]
            if target_folder not in RANKS:
                continue
            where = f"{path.as_posix()}:{number}"
            if RANKS[target_folder] > RANKS[folder] or (folder, target_folder) in FORBIDDEN:
                problems.append(f'{where}: {folder}/ may not include "{included}" ({target_folder}/ is above it)')
            target = module_of(Path(included), headers)
            if target != module:
                graph[module].add(target)
                why.setdefault((module, target), f'{where} includes "{included}"')

    seen = set()
    for component in strongly_connected(graph):
        if len(component) < 2:
            continue
        members = set(component)
        # One shortest cycle through every edge of the component, each
        # reported once.
        for source in component:
            for target in sorted(graph[source] & members):
                back = shortest_path(graph, target, source, members)
                cycle = [source] + back
                turn = cycle[:-1].index(min(cycle[:-1]))
                key = tuple(cycle[turn:-1] + cycle[:turn])
                if key in seen:
                    continue
                seen.add(key)
                steps = "; ".join(why[(a, b)] for a, b in zip(cycle, cycle[1:]))
                problems.append(f"include cycle {' -> '.join(cycle)}: {steps}")
    return problems


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[1]
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"include layers: {len(problems)} problems; see tools/check_layers.py for the rules", file=sys.stderr)
        return 1
    print("include layers: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
