"""Signals at every file-system operation of a run.

The fault builds of both programs count the operations of a run through
the file system (open, create, read, write, close, stat, directory read,
truncate, the start and reading of change notices, permissions, rename,
remove, the change of owner) and deliver a chosen signal just before the
Nth, or just after it returned. For every N of a clean run, the program
must end by the signal, every flow file must hold its old bytes, or its
old bytes and whole appended lines, nothing else may change, no busy flag
may be left, and the terminal must be reset.

Every operation failing with each error is swept in the unit tests, in one
process (report/fault_sweep_test.cc); what needs a process of its own is
here: the signals, and that both builds make the same operations, so that
one build's sweep stands for both."""

import io
import os
import re
import signal
import zipfile
from pathlib import Path

import pytest

import kelva
from kelva import packet

pytestmark = kelva.posix_only("fault")

FAULT_BUILDS = {"kelva": "kelva-fault", "kelva-2": "kelva-2-fault"}
MAIN = "2:100/5"


def zip_bundle(packet_bytes):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(zipfile.ZipInfo("5f3a2b1c.pkt", (2026, 1, 1, 12, 0, 0)), packet_bytes)
    return data.getvalue()


def fixture(root):
    # The point directory that LOST makes for 5f3a2b1c.su0: gone again, so
    # that every run makes it.
    if (root / "out/00640009.pnt").is_dir():
        (root / "out/00640009.pnt").rmdir()
    kelva.make_tree(root, {
        # For a point whose boss has no point directory yet.
        "out/5f3a2b1c.su0": zip_bundle(packet(2, 100, 9, 2, size=80)),
        "out/0000fffe.mo0": b"lost, its flow file is new",
        "out/0000fffe.tu1": b"lost for the same link: one flag for both",
        "out/0000fffd.mo0": b"lost, its flow file exists",
        "out/00640008.flo": b"#/var/other/file.zip\r\n",
        "out/0000fffc.mo0": b"listed",
        "out/00640009.hlo": f"#{root}/out/0000fffc.mo0\r\n^{root}/files/f.txt\r\n".encode(),
        "out/00640005.pnt/0000ffff.tu1": b"lost in a point directory",
        "out/00640005.pnt/00000001.flo": b"/no/line/end",
        "out/00640007.out": packet(2, 100, 7, 0, size=80),
        "out/00640006.out": b"short packet",
        "files/f.txt": b"a file",
        "tmail/00000001.pkt": packet(2, 463, 68, 0, size=80),
    })


def plain_lines(screen):
    text = re.sub(rb"\x1b\[(?:[0-9;]*m|2J|H|K)", b"", screen).decode("utf-8", "replace")
    lines = [line.rstrip("\r").split("\r")[-1] for line in text.split("\n")]
    return [line for line in lines if line]


def operations(build, root, args):
    log = root / "operations.log"
    result = kelva.run_pty(FAULT_BUILDS[build], args, cwd=root / "run", env={"KELVA_FAULT_LOG": str(log)})
    # The fixture's short packet cannot be read: VIEW ends with exit 8.
    expected = 8 if "VIEW" in args[-1] else 0
    assert result.code == expected and plain_lines(result.stderr)[-1] == "Done", result.stderr
    kinds = [line.split()[1] for line in log.read_text().splitlines()]
    log.unlink()
    return kinds


def check_flow_file(name, old, new, bundle_dir, outbound):
    if new == old:
        return
    assert new.startswith(old), f"{name}: old bytes changed"
    added = new[len(old):]
    # Lines end as the old text's last line end does; LF where it has none.
    ends = re.findall(rb"\r\n|\r|\n", old)
    end = b"\n" if not ends or ends[-1] == b"\n" else b"\r\n"
    if old and not old.endswith((b"\r", b"\n")):
        assert added.startswith(end), f"{name}: line glued onto the last one"
        added = added[len(end):]
    # "#" for a bundle named by its destination, in the flow file's
    # directory; "^" for one placed by its packet, in the outbound.
    line = rb"(?:#" + re.escape(str(bundle_dir).encode()) + rb"|\^" + re.escape(str(outbound).encode()) + rb")"
    assert re.fullmatch(rb"(?:" + line + rb"/[0-9a-f]{8}\.[a-z]{2}[0-9]" + end + rb")+", added), \
        f"{name}: not whole lines: {added!r}"


def check_run(root, before, after):
    for name, content in after.items():
        if name in before:
            if content != before[name]:
                assert re.search(r"\.[a-z]lo$", name), f"{name} changed"
                check_flow_file(name, before[name], content, (root / name).parent, root / "out")
        else:
            # A signal may come between a flow file's creation and its line.
            assert re.search(r"\.flo$", name), f"{name} appeared"
            check_flow_file(name, b"", content, (root / name).parent, root / "out")
    assert set(before) <= set(after), "a file went away"


def arguments(root, command):
    return [str(root / "out"), f"LOST({MAIN})" if command == "LOST" else f"VIEW({MAIN},{root}/report.txt,{root}/tmail)"]


def fresh_fixture(root):
    for path in list(root.rglob("*")):
        if path.is_file() and path.parent != root / "run":
            path.unlink()
    fixture(root)


def sweep(build, root, signals):
    """Runs LOST once for every operation of a clean run and every signal,
    on a fresh fixture each time, and checks what the run left."""
    (root / "run").mkdir()
    args = arguments(root, "LOST")
    fixture(root)
    kinds = operations(build, root, args)
    assert len(kinds) > 20
    points = 0
    for name in signals:
        for n, kind in enumerate(kinds, start=1):
            fresh_fixture(root)
            before = {k: v for k, v in kelva.read_tree(root).items() if v is not None}
            result = kelva.run_pty(FAULT_BUILDS[build], args, cwd=root / "run", env={"KELVA_FAULT": f"{n}:{name}"})
            where = f"LOST with operation {n} ({kind}) meeting {name}"
            assert result.stderr.endswith(b"\x1b[0m"), where
            assert result.code == -getattr(signal, name.split(":")[0]), where
            after = {k: v for k, v in kelva.read_tree(root).items() if v is not None}
            check_run(root, before, after)
            assert not list(root.rglob("*.bsy")), where
            points += 1
    print(f"LOST {build}: {points} signal points")


# The sweeps run on one build: both make the same operations on the
# sweep's tree, in the same order.
@pytest.mark.parametrize("command", ["LOST", "VIEW"])
def test_both_builds_make_the_same_operations(root, command):
    (root / "run").mkdir()
    runs = []
    for build in FAULT_BUILDS:
        fresh_fixture(root)
        runs.append(operations(build, root, arguments(root, command)))
    assert len(runs[0]) > 20
    assert runs[0] == runs[1]


# A signal that ends LOST at any point, the append and the busy flag held
# for it included, leaves no flag, no torn line and a reset terminal: one
# that arrives just before an operation, and one that arrives just after
# it returned, before the program saw its result.
# One signal and moment at a time, so that they run side by side.
@pytest.mark.parametrize("name", ["SIGTERM", "SIGINT", "SIGTERM:after", "SIGHUP:after"])
def test_signal_at_every_operation(root, name):
    sweep("kelva", root, [name])
