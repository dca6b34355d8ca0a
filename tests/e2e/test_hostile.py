"""Unreadable entries, and what the scan shows on a terminal."""

import os
import re
import subprocess

import pytest

import kelva






def packet_to(net, node):
    header = bytearray(60)
    header[2:4] = node.to_bytes(2, "little")
    header[22:24] = net.to_bytes(2, "little")
    header[36:38] = (2).to_bytes(2, "little")
    return bytes(header)


def test_view_goes_on_past_unreadable_entries(build, root):
    kelva.make_tree(root, {
        "out/00640007.flo": b"#/nothing\r\n",
        "out/00640008.out": packet_to(100, 8),
        "out/00640009.flo": b"",
        "out/00640005.pnt/00000001.flo": b"",
    })
    kelva.open_to_all(root)
    (root / "out/00640007.flo").chmod(0)
    (root / "out/00640008.out").chmod(0)
    (root / "out/00640005.pnt").chmod(0)
    result = kelva.run_as_nobody(build, root, ["out", "VIEW(2:100/5,r.txt)"])
    assert result.code == 0
    assert result.lines[-1] == "Done"
    shown = "00640007.FLO" if build == "kelva" else "00640007.flo"
    assert f"2:100/7: can't open: {shown}" in result.lines
    assert f"Can't open: {root}/out/00640008.out" in result.lines
    report = (root / "r.txt").read_bytes().decode("cp437")
    assert "2:100/7 " in report and "2:100/9 " in report
    assert "2:100/8 " not in report and "2:100/5.1" not in report


def test_spinner_and_progress_on_a_terminal(build, root):
    lines = "".join(f"#/none/{n}\r\n" for n in range(20))
    kelva.make_tree(root, {
        "out/00640007.flo": lines.encode(),
        "out/00640008.hlo": lines.encode(),
        "out/00640009.out": packet_to(100, 9),
    })
    result = kelva.run_pty(build, ["out", "VIEW(2:100/5,r.txt)"], cwd=root)
    screen = result.stderr.decode("utf-8")
    assert result.code == 0
    assert "\x1b[32m" in screen  # the scan writes in green
    assert re.search(r"2:100/9: \x1b\[K(?:\x1b\[\d+m)?mail\r", screen)
    spinner = "".join(re.findall(r"([|/\\-])\x08", screen))
    # One step per line across both flow files: the 33rd shows "|" again.
    assert spinner == ("|" * 8 + "/" * 8 + "-" * 8 + "\\" * 8) + "|" * 8
