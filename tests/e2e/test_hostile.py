"""Unreadable entries, and what the scan shows on a terminal."""

import os
import re
import subprocess

import pytest

import kelva
from kelva import packet






def test_view_goes_on_past_unreadable_entries(build, root):
    kelva.make_tree(root, {
        "out/00640007.flo": b"#/nothing\r\n",
        "out/00640008.out": packet(2, 100, 8, size=60),
        "out/00640009.flo": b"",
        "out/00640005.pnt/00000001.flo": b"",
    })
    kelva.open_to_all(root)
    (root / "out/00640007.flo").chmod(0)
    (root / "out/00640008.out").chmod(0)
    (root / "out/00640005.pnt").chmod(0)
    result = kelva.run_as_nobody(build, root, ["out", "VIEW(2:100/5,r.txt)"])
    assert result.code == 8
    assert result.lines[-1] == "Done"
    shown = "00640007.FLO" if build == "kelva" else "00640007.flo"
    assert f"2:100/7: can't open: {shown}" in result.lines
    shown = "00640008.OUT" if build == "kelva" else "00640008.out"
    assert f"Can't open: {root}/out/{shown}" in result.lines
    report = kelva.read_bytes(root / "r.txt").decode("cp437")
    assert "2:100/7 " in report and "2:100/9 " in report
    assert "2:100/8 " not in report and "2:100/5.1" not in report


def test_spinner_and_progress_on_a_terminal(build, root):
    lines = "".join(f"#/none/{n}\r\n" for n in range(20))
    kelva.make_tree(root, {
        "out/00640007.flo": lines.encode(),
        "out/00640008.hlo": lines.encode(),
        "out/00640009.out": packet(2, 100, 9, size=60),
    })
    result = kelva.run_pty(build, ["out", "VIEW(2:100/5,r.txt)"], cwd=root)
    screen = result.stderr.decode("utf-8")
    assert result.code == 0
    assert "\x1b[32m" in screen  # the scan writes in green
    assert re.search(r"2:100/9: \x1b\[K(?:\x1b\[\d+m)?mail\r", screen)
    spinner = "".join(re.findall(r"([|/\\-])\x08", screen))
    # One step per line across both flow files: the 33rd shows "|" again.
    assert spinner == ("|" * 8 + "/" * 8 + "-" * 8 + "\\" * 8) + "|" * 8


def test_flow_file_lines_naming_odd_things(build, root):
    """Directories and devices count no bytes, a wildcard line counts its
    first match, a line with a NUL byte names nothing."""
    lines = [
        f"#{root}/files",
        "^/dev/null",
        f"{root}/files/*.zip",
        f"{root}/files/b.txt\x00junk",
        f"#{root}/files/nothing.zip",
    ]
    kelva.make_tree(root, {
        "out/00640007.flo": "\r\n".join(lines).encode() + b"\r\n",
        "files/a.zip": b"z" * 1234,
        "files/b.txt": b"t" * 99,
    })
    result = kelva.run(build, ["out", "VIEW(2:100/5,r.txt)"], cwd=root)
    assert result.code == 0 and result.lines[-1] == "Done"
    report = kelva.read_bytes(root / "r.txt").decode("cp437")
    row = next(line for line in report.splitlines() if line[2:].startswith("2:100/7 "))
    assert row.split("\u2502")[1:] == ["           - ", "           - ", "       1,234 \u2551"]
