"""Every file-system operation of a run made to fail in turn.

The fault builds of both programs fail the Nth operation (open, create,
read, write, close, stat, directory read, truncate, the start and reading
of change notices, permissions, rename, remove, the change of owner) with
a chosen error; the reads of a bundle's archive are reads like any other.
For every N of a clean run and each error, the program must either handle
the failure (its message, and on to "Done") or stop with "Runtime error N"
and that exit code; every flow file must hold its old bytes, or its old
bytes and whole appended lines; nothing else may change; and the
terminal must be reset. A signal in place of the failure, just before the
operation or just after it returned, must leave the same."""

import io
import os
import re
import signal
import zipfile
from pathlib import Path

import pytest

import kelva
from kelva import packet

FAULT_BUILDS = {"kelva": "kelva-fault", "kelva-2": "kelva-2-fault"}
ERRORS = ["ENOENT", "EACCES", "EIO", "ENOSPC"]
DOS_NUMBER = {"ENOENT": 2, "EACCES": 5}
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


def check_run(root, before, after, report, signalled):
    for name, content in after.items():
        if name in before:
            if content != before[name]:
                assert re.search(r"\.[a-z]lo$", name), f"{name} changed"
                check_flow_file(name, before[name], content, (root / name).parent, root / "out")
        elif name == report:
            continue
        else:
            assert re.search(r"\.flo$", name), f"{name} appeared"
            # A flow file created for a line that could not be written goes
            # again; only a signal may come between its creation and its line.
            assert content or signalled, f"{name} left empty"
            check_flow_file(name, b"", content, (root / name).parent, root / "out")
    assert set(before) <= set(after), "a file went away"


def sweep(build, root, command, faults, check):
    """Runs the command once for every operation of a clean run and every
    fault, on a fresh fixture each time, and checks what the run left."""
    (root / "run").mkdir()
    args = [str(root / "out"), f"LOST({MAIN})" if command == "LOST" else f"VIEW({MAIN},{root}/report.txt,{root}/tmail)"]
    report = "report.txt" if command == "VIEW" else None
    fixture(root)
    kinds = operations(build, root, args)
    assert len(kinds) > 20
    points = 0
    for fault in faults:
        for n, kind in enumerate(kinds, start=1):
            for path in list(root.rglob("*")):
                if path.is_file() and path.parent != root / "run":
                    path.unlink()
            fixture(root)
            before = {k: v for k, v in kelva.read_tree(root).items() if v is not None}
            result = kelva.run_pty(FAULT_BUILDS[build], args, cwd=root / "run", env={"KELVA_FAULT": f"{n}:{fault}"})
            where = f"{command} with operation {n} ({kind}) meeting {fault}"
            assert result.stderr.endswith(b"\x1b[0m"), where
            check(result, fault, kind, where)
            after = {k: v for k, v in kelva.read_tree(root).items() if v is not None}
            check_run(root, before, after, report, fault.startswith("SIG"))
            assert not list(root.rglob("*.bsy")), where
            points += 1
    print(f"{command} {build}: {points} fault points")


@pytest.mark.parametrize("command", ["LOST", "VIEW"])
def test_every_operation_failing(build, root, command):
    def check(result, error, kind, where):
        lines = plain_lines(result.stderr)
        if result.code in (0, 8):
            # 8: something failed and was said, and the run went on.
            assert lines[-1] == "Done", where
        else:
            # Other errors are read faults on reads, write faults on
            # writes, and either on a close (of a file read or written).
            numbers = {DOS_NUMBER[error]} if error in DOS_NUMBER else \
                {"read": {100}, "write": {101}}.get(kind, {100, 101})
            assert result.code in numbers, where
            # A console write cut short may leave half an escape sequence
            # in front of the line.
            assert lines[-1].endswith(f"Runtime error {result.code}"), where

    sweep(build, root, command, ERRORS, check)


# A signal that ends LOST at any point, the append and the busy flag held
# for it included, leaves no flag, no torn line and a reset terminal: one
# that arrives just before an operation, and one that arrives just after
# it returned, before the program saw its result.
def test_signal_at_every_operation(build, root):
    def check(result, name, kind, where):
        assert result.code == -getattr(signal, name.split(":")[0]), where

    sweep(build, root, "LOST", ["SIGTERM", "SIGINT", "SIGTERM:after", "SIGHUP:after"], check)


# A directory that cannot be read whole, or a bundle that cannot be looked
# at, is said and fails the run: before, the run said only "Done" and
# exited 0 with the bundles unread.
# (the operation that fails, the line that says so, whether the bundle is
# attached all the same: the last read found every name, then failed)
@pytest.mark.parametrize("which, said, attached", [
    ("first directory read", "Can't search: {root}/out/", False),
    ("last directory read", "Can't search: {root}/out/", True),
    ("stat of the bundle", "Found: 0000FFFE.MO0 for 100/7, can't read, error", False),
])
def test_failures_in_the_walk_are_said(build, root, which, said, attached):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"lost", "run/.keep": b""})
    args = [str(root / "out"), f"LOST({MAIN})"]
    kinds = operations(build, root, args)
    (root / "out/00640007.flo").unlink()
    # The walk lists the outbound first: a run of directory reads, then
    # the stat of its one entry.
    first = kinds.index("directory-read") + 1
    last = first
    while kinds[last] == "directory-read":
        last += 1
    n = {"first directory read": first, "last directory read": last, "stat of the bundle": last + 1}[which]
    assert kinds[n - 1] == ("stat" if which.startswith("stat") else "directory-read")
    result = kelva.run_pty(FAULT_BUILDS[build], args, cwd=root / "run", env={"KELVA_FAULT": f"{n}:EIO"})
    lines = plain_lines(result.stderr)
    assert said.format(root=root) in lines, lines
    assert (result.code, lines[-1]) == (8, "Done")
    assert (root / "out/00640007.flo").exists() == attached
