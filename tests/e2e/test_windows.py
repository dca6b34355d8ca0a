"""What only the Windows build has: outbounds given by a drive letter, by a
long path (\\\\?\\) and by a share (UNC), Ctrl-C as a console control
event, and a flow file that another program holds open against writers.

Wine serves a drive letter through a link in $WINEPREFIX/dosdevices, and a
share \\\\SERVER\\SHARE through dosdevices/unc/SERVER/SHARE; the tests make
their own and take them away again."""

import json
import os
import pty
import random
import subprocess
import time
from pathlib import Path

import pytest

import kelva
from test_reliability import check_whole_lines, found_lines

pytestmark = pytest.mark.skipif(not kelva.WINDOWS, reason="tests the Windows build")

MAIN = "LOST(2:100/5)"
DOS_DEVICES = Path(os.environ.get("WINEPREFIX", Path.home() / ".wine")) / "dosdevices"
# The exit code of a program that Ctrl-C ended (STATUS_CONTROL_C_EXIT), as
# Wine hands it to Linux: its low byte.
CONTROL_C_EXIT = 0xC000013A & 0xFF


def helper(name):
    return str(kelva.BIN_DIR / f"{name}.exe")


@pytest.fixture
def drive(root):
    """A drive letter of its own that leads to root."""
    for letter in "klmnopqrstuvwxy":
        link = DOS_DEVICES / f"{letter}:"
        try:
            link.symlink_to(root)
        except FileExistsError:
            continue
        yield letter.upper()
        link.unlink()
        return
    pytest.fail("no drive letter left")


@pytest.fixture
def share(root):
    """A share \\\\kelvahost\\NAME that leads to root: its server and
    name, kelvahost\\NAME."""
    server = DOS_DEVICES / "unc/kelvahost"
    server.mkdir(parents=True, exist_ok=True)
    link = server / root.name
    link.symlink_to(root)
    yield f"kelvahost\\{root.name}"
    link.unlink()


# The outbound as a Windows user gives it, and as the program shows it and
# names its bundles in the flow files: {d} the drive, {h} the share.
@pytest.mark.parametrize("given, shown", [
    ("{D}:\\out", "{D}:/out/"),
    ("{d}:/out/", "{d}:/out/"),  # the letter as given, as GetFullPathNameW keeps it
    ("{d}:out", "{D}:/out/"),  # from the drive's current directory, its root
    ("\\\\?\\{D}:\\out", "//?/{D}:/out/"),
    ("\\\\{h}\\out", "//{h}/out/"),
    ("\\\\?\\UNC\\{h}\\out", "//?/UNC/{h}/out/"),
], ids=["drive", "drive-slashes", "drive-relative", "long-drive", "share", "long-share"])
def test_outbound_by_drive_or_share(build, root, drive, share, given, shown):
    given = given.format(D=drive, d=drive.lower(), h=share)
    shown = shown.format(D=drive, d=drive.lower(), h=share.replace("\\", "/"))
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640005.pnt/0000ffff.tu1": b"b",
                           "out/00640008.hlo": f"#{shown}0000fffd.we0\r\n".encode(),
                           "out/0000fffd.we0": b"listed"})
    result = kelva.run(build, [given, MAIN, "VIEW(2:100/5,r.json)"], cwd=root, native=True)
    assert result.code == 0, result.text
    assert result.lines[2] == f"Outbound: {shown}"
    assert found_lines(result) == ["Found: 0000FFFE.MO0 for 100/7, creating Flo, done",
                                   "Found: 0000FFFF.TU1 for 100/5.1, creating Flo, done"]
    assert (root / "out/00640007.flo").read_bytes() == f"#{shown}0000fffe.mo0\n".encode()
    assert (root / "out/00640005.pnt/00000001.flo").read_bytes() == f"#{shown}00640005.pnt/0000ffff.tu1\n".encode()
    assert not list((root / "out").rglob("*.bsy"))
    assert json.loads((root / "r.json").read_text())["outbound"] == shown


def test_missing_drive_and_share_are_no_outbound(build, root):
    """A drive letter that leads nowhere, and a share that no server has,
    are missing outbounds, as a missing directory is."""
    taken = {path.name[0].upper() for path in DOS_DEVICES.iterdir() if path.name.endswith(":")}
    free = next(letter for letter in "KLMNOPQRSTUVWXY" if letter not in taken)
    for given, shown in [(f"{free}:\\out", f"{free}:/out/"), ("\\\\nohost\\none\\out", "//nohost/none/out/")]:
        result = kelva.run(build, [given, MAIN], cwd=root, native=True)
        assert result.lines[2:] == [f"Outbound: {shown}", "Command: LOST(2:100/5) [- bytes used]",
                                    f"Can't search: {shown} (No such file or directory)", "Done"], given
        assert result.code == 8


# Ctrl-C at random moments while LOST attaches bundles, each under its own
# flag: no flag stays and every flow file holds whole lines, as after a
# signal on Linux. The console control event comes from console_ctrl.exe,
# whose console is Wine's for a terminal on standard input; standard error
# stays a pipe.
def test_ctrl_c_at_random_moments(build, root):
    bundles = {f"out/{(100 - 200 - i // 10) & 0xFFFF:04x}{(5 - 1 - i % 10) & 0xFFFF:04x}.mo0": b"bundle"
               for i in range(40)}
    kelva.make_tree(root, bundles)

    def run_and_stop(milliseconds):
        terminal, console = pty.openpty()
        try:
            return subprocess.run([kelva.WINE, helper("console_ctrl"), str(milliseconds), kelva.binary(build), "out",
                                   MAIN], cwd=root, env=kelva.base_env(), stdin=console, capture_output=True,
                                  timeout=120)
        finally:
            os.close(console)
            os.close(terminal)

    start = time.monotonic()
    clean = run_and_stop(600000)
    span = time.monotonic() - start
    assert clean.returncode == 0, clean.stderr
    assert len(found_lines(kelva.Run(0, b"", clean.stderr))) == 40
    rng = random.Random(27)
    codes = []
    for run in range(12):
        for flow in (root / "out").glob("*.flo"):
            flow.unlink()
        delay = int(rng.uniform(0.05, 0.95) * span * 1000)
        result = run_and_stop(delay)
        where = f"run {run}, Ctrl-C after {delay} ms"
        assert result.returncode in (0, CONTROL_C_EXIT), where
        codes.append(result.returncode)
        assert not list((root / "out").glob("*.bsy")), where
        check_whole_lines(root, {})
        # The console lines written so far are whole as well (stopped as it
        # started, it wrote none).
        assert result.stderr == b"" or result.stderr.endswith(b"\n"), where
    assert CONTROL_C_EXIT in codes, f"no run was stopped: {codes}"


# Another program holds a flow file open for writing, letting others read
# it only: LOST cannot append there, says so as for a flow file it cannot
# open, leaves the file as it was and drops the flag; once the file is
# let go, the next run attaches. Held so, a flow file that lists a bundle
# is still read.
def test_flow_file_held_against_writers(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.flo": b"#/old\r\n",
                           "out/0000fffd.mo0": b"b", "out/00640008.hlo": f"#{root}/out/0000fffd.mo0\r\n".encode()})
    holders = []
    for name in ("00640007.flo", "00640008.hlo"):
        holder = subprocess.Popen([kelva.WINE, helper("hold_file"), f"out\\{name}"], cwd=root, env=kelva.base_env(),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        assert holder.stdout.readline() == b"held\n"
        holders.append(holder)
    try:
        result = kelva.run(build, ["out", MAIN], cwd=root)
        assert result.code == 8
        assert found_lines(result) == ["Found: 0000FFFE.MO0 for 100/7, creating Flo, error (Permission denied)"]
        assert (root / "out/00640007.flo").read_bytes() == b"#/old\r\n"
        assert not list((root / "out").glob("*.bsy"))
    finally:
        for holder in holders:
            holder.stdin.close()
            assert holder.wait(timeout=30) == 0
    result = kelva.run(build, ["out", MAIN], cwd=root)
    assert (result.code, found_lines(result)) == (0, ["Found: 0000FFFE.MO0 for 100/7, creating Flo, done"])
    assert kelva.read_bytes(root / "out/00640007.flo") == f"#/old\r\n#{root}/out/0000fffe.mo0\r\n".encode()
