"""Golden end-to-end cases: cases/NAME holds the input tree, the command
line, and the console lines, exit code, standard output and tree that the
run must leave (after/ holds only the files that the run writes; every
other file must stay as it was; a file named unordered lets the console
lines come in any order). Placeholders (in the expected files, and @ROOT@ in the input files too):
@ROOT@ the case's directory, @SYSTEM@ "DOS",
"OS/2" or "Windows", @NAME@ "KELVA", "KELVA-2" or "KELVAW", @FOOTER@ the
report's footer line. Files named .keep only keep empty
directories in the repository; the program never sees them (hidden).

Where the two builds leave different results on one tree (the DOS build's
8.3 names and 79-character paths), an expected file or directory may be
kept per build, with the build's name after a dot (console.kelva,
after.kelva-2/); it stands in for the common one for that build.

The Windows build (kelvaw) names files as the OS/2 build does, with no
path limit: it runs every case of the OS/2 build, with the OS/2 build's
own files where a case has them, and its own texts. Its input trees name
their paths with the drive (Z: on Wine), as a Windows user's flow files
do. A case that it cannot run says why in a file named not_windows."""

import re
import os
from pathlib import Path

import pytest

import kelva

CASES = Path(__file__).parent / "cases"


def case_names():
    return sorted(p.name for p in CASES.iterdir() if p.is_dir())


def substitute(data, root, build):
    data = (
        data.replace(b"@FOOTER@", kelva.footer_line(build))
        .replace(b"@ROOT@", str(root).encode())
        .replace(b"@SYSTEM@", kelva.SYSTEM[build].encode())
        .replace(b"@NAME@", kelva.USAGE_NAME[build].encode())
    )
    # @SHOWN:name@: a name as the build's directory search shows it.
    return re.sub(rb"@SHOWN:([^@]*)@", lambda m: m.group(1).upper() if build == "kelva" else m.group(1), data)


def shorten(content):
    text = repr(content)
    return text if len(text) < 300 else text[:300] + "..."


# Whose cases a build runs, and whose expected files it takes, in order.
CASE_BUILDS = {"kelva": ("kelva",), "kelva-2": ("kelva-2",), "kelvaw": ("kelvaw", "kelva-2")}


def expected(case, name, build):
    """The case's expected file or directory of that name for the build."""
    for own in CASE_BUILDS[build]:
        if (case / f"{name}.{own}").exists():
            return case / f"{name}.{own}"
    return case / name


def without_keep(tree):
    return {k: v for k, v in tree.items() if not k.endswith(".keep")}


def prepare(case, root):
    kelva.copy_tree(case / "tree", root)
    for path in Path(root).rglob("*"):
        if path.is_file() and not path.is_symlink():
            data = path.read_bytes()
            if b"@ROOT@" in data:
                path.write_bytes(data.replace(b"@ROOT@", kelva.shown_path(root).encode()))
        if not path.is_symlink():
            os.utime(path, (kelva.fixture_time(path), kelva.fixture_time(path)))
    times = case / "times"
    if times.exists():
        for line in times.read_text().splitlines():
            name, stamp = line.split()
            os.utime(Path(root) / name, (int(stamp), int(stamp)))


@pytest.mark.parametrize("name", case_names())
def test_golden(name, build, root):
    case = CASES / name
    builds = (case / "builds").read_text().split() if (case / "builds").exists() else CASE_BUILDS[build]
    if not set(builds) & set(CASE_BUILDS[build]):
        pytest.skip(f"{name} is for {' '.join(builds)}")
    if build == "kelvaw" and (case / "not_windows").exists():
        pytest.skip(f"Windows build: {(case / 'not_windows').read_text().strip()}")
    prepare(case, root)
    before = kelva.read_tree(root)
    args = [substitute(a.encode(), root, build).decode() for a in (case / "args").read_text().splitlines()]

    result = kelva.run(build, args, cwd=root)

    expected_console = substitute(expected(case, "console", build).read_bytes(), root, build).decode()
    if (case / "unordered").exists():
        # One console for both builds where their searches list different
        # names, and so put them in different orders.
        assert sorted(result.lines) == sorted(expected_console.splitlines())
    else:
        assert result.text == expected_console
    assert b"\x1b" not in result.stderr
    exit_file = expected(case, "exit", build)
    expected_exit = int(exit_file.read_text()) if exit_file.exists() else 0
    assert result.code == expected_exit
    expected_stdout = expected(case, "stdout", build)
    assert result.stdout == (substitute(expected_stdout.read_bytes(), root, build) if expected_stdout.exists() else b"")

    after = without_keep(kelva.read_tree(root))
    left = without_keep(before)
    after_dir = expected(case, "after", build)
    if after_dir.exists():
        changed = without_keep(kelva.read_tree(after_dir))
        left.update({k: substitute(v, root, build) if isinstance(v, bytes) else v for k, v in changed.items()})
    # Named differences only: a diff of whole trees can take ages to show.
    differing = sorted(name for name in set(after) | set(left) if after.get(name) != left.get(name))
    assert not differing, "; ".join(
        f"{name}: got {shorten(after.get(name))}, expected {shorten(left.get(name))}" for name in differing)
