"""LOST on real outbounds: what golden cases cannot show well (races,
permissions, links, hostile flow files)."""

import ctypes
import json
import os
import re
import struct
import subprocess
import time

import pytest

import kelva
from kelva import bundle, packet

MAIN = "LOST(2:100/5)"


def lost(build, root, *extra, **kwargs):
    return kelva.run(build, ["out", MAIN, *extra], cwd=root, **kwargs)


def test_two_lost_bundles_of_one_destination(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/0000FFFE.TU1": b"b"})
    result = lost(build, root)
    assert [line for line in result.lines if line.startswith("Found: ")] == [
        "Found: 0000FFFE.MO0 for 100/7, creating Flo, done",
        "Found: 0000FFFE.TU1 for 100/7, creating Flo, done",
    ]
    assert kelva.read_bytes(root / "out/00640007.flo") == \
        f"#{root}/out/0000fffe.mo0\n#{root}/out/0000FFFE.TU1\n".encode()


def test_second_run_finds_nothing(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640005.pnt/0000ffff.tu1": b"b"})
    lost(build, root)
    before = kelva.read_tree(root)
    result = lost(build, root)
    assert result.lines[3:] == ["Command: LOST(2:100/5) [- bytes used]", "Done"]
    assert kelva.read_tree(root) == before


def test_two_lost_commands_in_one_run_attach_once(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    result = lost(build, root, "LOST(2:100/5,H)")
    assert [line for line in result.lines if line.startswith("Found")] == [
        "Found: 0000FFFE.MO0 for 100/7, creating Flo, done"]
    assert sorted(p.name for p in (root / "out").iterdir()) == ["0000fffe.mo0", "00640007.flo"]


class InotifyEvent(ctypes.Structure):
    _fields_ = [("wd", ctypes.c_int), ("mask", ctypes.c_uint32), ("cookie", ctypes.c_uint32), ("len", ctypes.c_uint32)]


IN_MODIFY, IN_CREATE, IN_DELETE, IN_OPEN, IN_MOVED_TO = 0x2, 0x100, 0x200, 0x20, 0x80

# The hidden name that LOST writes a flag under before the flag is there.
DRAFT = re.compile(r"\.kelva-[A-Za-z0-9]{6}")


def directory_events(path, action, opens=False, drafts=False):
    """The (event, name) pairs that happen in a directory during action;
    with opens, the opens of its files too. A name that a rename brings is
    made ("create"), as a mailer sees it; the events of a flag's draft are
    left out unless asked for."""
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    fd = libc.inotify_init1(os.O_NONBLOCK)
    assert fd >= 0
    mask = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | (IN_OPEN if opens else 0)
    assert libc.inotify_add_watch(fd, str(path).encode(), mask) >= 0
    try:
        action()
        data = b""
        while True:
            try:
                chunk = os.read(fd, 65536)
            except BlockingIOError:
                break
            data += chunk
    finally:
        os.close(fd)
    events, offset, size = [], 0, ctypes.sizeof(InotifyEvent)
    names = {IN_MODIFY: "modify", IN_CREATE: "create", IN_DELETE: "delete", IN_OPEN: "open", IN_MOVED_TO: "create"}
    while offset < len(data):
        _, mask, _, length = struct.unpack_from("iIII", data, offset)
        name = data[offset + size: offset + size + length].rstrip(b"\0").decode()
        if drafts or not DRAFT.fullmatch(name):
            events.append((names[mask & (IN_MODIFY | IN_CREATE | IN_DELETE | IN_OPEN | IN_MOVED_TO)], name))
        offset += size + length
    return events


def test_busy_flag_is_held_during_the_append(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.FLO": b"#/old\r\n"})
    events = directory_events(root / "out", lambda: lost(build, root))
    assert events[0] == ("create", "00640007.bsy")
    assert ("modify", "00640007.FLO") in events
    assert events[-1] == ("delete", "00640007.bsy")
    assert not (root / "out/00640007.bsy").exists()
    assert kelva.read_bytes(root / "out/00640007.FLO") == (f"#/old\r\n#{root}/out/0000fffe.mo0\r\n").encode()


# The flag holds the process id from the moment that it is there: it is
# written under a hidden draft name first, which is then linked to the
# flag's name and removed. Without the mend the flag was made empty and
# written after, and a LOST killed in between (kill -9) left it empty.
@kelva.posix_only("inotify")
def test_flag_is_there_only_once_written(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    events = directory_events(root / "out", lambda: lost(build, root), drafts=True)
    draft = events[0][1]
    assert DRAFT.fullmatch(draft), events
    assert events[:4] == [("create", draft), ("modify", draft), ("create", "00640007.bsy"), ("delete", draft)]
    assert [name for _, name in events].count(draft) == 3
    assert sorted(os.listdir(root / "out")) == ["0000fffe.mo0", "00640007.flo"]


def test_new_flow_file_is_created_under_the_flag(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    events = directory_events(root / "out", lambda: lost(build, root))
    assert [e for e in events if e[0] != "modify"] == [
        ("create", "00640007.bsy"), ("create", "00640007.flo"), ("delete", "00640007.bsy")]


# Bundles named by a time stamp, each holding a packet for 100/7 (A) or
# 100/8 (B), in name order A, A, B, A.
RUN_OF_BUNDLES = {f"out/5f3a000{k}.su0": bundle(("x.pkt", packet(2, 100, node))) for k, node in
                  enumerate([7, 7, 8, 7], start=1)}


def test_one_flag_for_a_run_of_bundles_of_one_destination(build, root):
    """The flag of A is taken once for the first two bundles and again for
    the last; each bundle's line is its own write."""
    kelva.make_tree(root, RUN_OF_BUNDLES)
    result = []
    events = directory_events(root / "out", lambda: result.append(lost(build, root)))
    assert [line for line in result[0].lines if line.startswith("Found: ")] == [
        f"Found: 5F3A000{k}.SU0 for 100/{node}, creating Flo, done" for k, node in enumerate([7, 7, 8, 7], start=1)]
    # The flag's own write (the process id) is left out; the system joins
    # the two writes of 00640007.flo into one notice.
    assert [e for e in events if e != ("modify", e[1]) or e[1].endswith(".flo")] == [
        ("create", "00640007.bsy"), ("create", "00640007.flo"), ("modify", "00640007.flo"),
        ("delete", "00640007.bsy"),
        ("create", "00640008.bsy"), ("create", "00640008.flo"), ("modify", "00640008.flo"),
        ("delete", "00640008.bsy"),
        ("create", "00640007.bsy"), ("modify", "00640007.flo"), ("delete", "00640007.bsy")]
    assert kelva.read_bytes(root / "out/00640007.flo") == "".join(
        f"^{root}/out/5f3a000{k}.su0\n" for k in (1, 2, 4)).encode()
    assert kelva.read_bytes(root / "out/00640008.flo") == f"^{root}/out/5f3a0003.su0\n".encode()


@kelva.posix_only("inotify")
def test_no_bundle_is_read_while_a_flag_is_held(build, root):
    """A bundle's packet is read before any flag is taken: a bundle slow to
    read keeps no link from its mailer meanwhile."""
    kelva.make_tree(root, RUN_OF_BUNDLES)
    events = directory_events(root / "out", lambda: lost(build, root), opens=True)
    held = 0
    for event, name in events:
        if name.endswith(".bsy") and event in ("create", "delete"):
            held += 1 if event == "create" else -1
        if event == "open" and name.endswith(".su0"):
            assert held == 0, f"{name} read under a flag: {events}"
    assert ("open", "5f3a0004.su0") in events and held == 0


def test_a_mailer_holding_one_flag_leaves_the_others_attached(build, root):
    kelva.make_tree(root, {**RUN_OF_BUNDLES, "out/00640007.bsy": b"4242\n"})
    result = lost(build, root)
    assert [line for line in result.lines if line.startswith("Found: ")] == [
        "Found: 5F3A0001.SU0 for 100/7, busy", "Found: 5F3A0002.SU0 for 100/7, busy",
        "Found: 5F3A0003.SU0 for 100/8, creating Flo, done", "Found: 5F3A0004.SU0 for 100/7, busy"]
    assert kelva.read_bytes(root / "out/00640007.bsy") == b"4242\n"
    assert not (root / "out/00640007.flo").exists() and not (root / "out/00640008.bsy").exists()


@pytest.mark.parametrize("flag", ["00640007.bsy", "00640007.BSY", "00640007.Bsy"])
def test_busy_destination_is_left_alone(build, root, flag):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", f"out/{flag}": b"77\n"})
    before = kelva.read_tree(root)
    result = lost(build, root)
    assert "Found: 0000FFFE.MO0 for 100/7, busy" in result.lines
    assert kelva.read_tree(root) == before


# A flag older than 12 hours was most likely left by a mailer that died:
# the link is still left alone, but the verdict names the flag's time and
# the run exits 8, so that a cron wrapper hears of the stuck link.
@pytest.mark.parametrize("age_hours, code", [(11, 0), (13, 8), (72, 8)])
def test_stale_busy_flag_is_said_and_fails_the_run(build, root, age_hours, code):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.bsy": b"77\n"})
    made = int(time.time()) - age_hours * 3600
    os.utime(root / "out/00640007.bsy", (made, made))
    before = kelva.read_tree(root)
    result = lost(build, root)
    verdict = "busy" if code == 0 else "busy, flag of " + time.strftime("%Y-%m-%d %H:%M", time.gmtime(made))
    assert f"Found: 0000FFFE.MO0 for 100/7, {verdict}" in result.lines
    assert (result.code, result.lines[-1]) == (code, "Done")
    assert kelva.read_tree(root) == before
    if code:
        screen = kelva.run_pty(build, ["out", MAIN], cwd=root).stderr
        assert f"\x1b[91m{verdict}".encode() in screen


def test_bundle_listed_only_by_an_nlo_file_counts_as_listed(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.nlo": f"#{root}/out/0000fffe.mo0\r\n".encode()})
    before = kelva.read_tree(root)
    result = lost(build, root, "LOST(2:100/5,N)")
    assert not any(line.startswith("Found") for line in result.lines)
    assert kelva.read_tree(root) == before


def test_directory_refusing_writes_gives_error(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    kelva.open_to_all(root)
    (root / "out").chmod(0o555)
    result = kelva.run_as_nobody(build, root, ["out", MAIN])
    assert result.code == 8
    assert "Found: 0000FFFE.MO0 for 100/7, creating Flo, error (Permission denied)" in result.lines
    assert sorted(p.name for p in (root / "out").iterdir()) == ["0000fffe.mo0"]


def test_flow_file_refusing_appends_gives_error_and_drops_the_flag(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.flo": b"#/old\r\n"})
    kelva.open_to_all(root)
    (root / "out/00640007.flo").chmod(0o444)
    result = kelva.run_as_nobody(build, root, ["out", MAIN])
    assert "Found: 0000FFFE.MO0 for 100/7, creating Flo, error (Permission denied)" in result.lines
    assert kelva.read_bytes(root / "out/00640007.flo") == b"#/old\r\n"
    assert not (root / "out/00640007.bsy").exists()


def test_unreadable_flow_file_stops_the_search(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.hlo": b"#/old\r\n"})
    kelva.open_to_all(root)
    (root / "out/00640007.hlo").chmod(0o200)
    before = kelva.read_tree(root)
    result = kelva.run_as_nobody(build, root, ["out", MAIN])
    assert result.code == 5
    assert result.lines[-1] == "Runtime error 5"
    assert not any(line.startswith("Found") for line in result.lines)
    assert kelva.read_tree(root) == before


# A directory named like a flow file holds no lines; it cannot be appended
# to either.
def test_flow_file_that_is_a_directory(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.flo/": None})
    result = lost(build, root)
    assert result.code == 8
    why = kelva.why("Is a directory", "Permission denied")
    assert f"Found: 0000FFFE.MO0 for 100/7, creating Flo, error ({why})" in result.lines


@kelva.posix_only("files")
def test_point_directory_link_back_is_not_walked_again(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640005.pnt/0000ffff.tu1": b"b"})
    os.symlink("..", root / "out/00640005.pnt/00640006.pnt")
    os.symlink(".", root / "out/00640005.pnt/00640007.pnt")
    result = lost(build, root)
    assert result.code == 0
    assert sorted(line for line in result.lines if line.startswith("Found")) == [
        "Found: 0000FFFE.MO0 for 100/7, creating Flo, done",
        "Found: 0000FFFF.TU1 for 100/5.1, creating Flo, done",
    ]


@kelva.posix_only("files")
def test_linked_point_directory_is_passed_over(build, root):
    """A point directory that is a symbolic link elsewhere is not walked:
    whoever may change the outbound could make it lead anywhere. Nothing
    is found through it and nothing is made there."""
    kelva.make_tree(root, {"out/.keep": b"", "points/0000ffff.tu1": b"b", "points/0000fffe.tu1": b"c",
                           "points/00000002.flo": f"#{root}/out/00640005.pnt/0000fffe.tu1\n".encode()})
    os.symlink("../points", root / "out/00640005.pnt")
    before = kelva.read_tree(root)
    result = lost(build, root)
    assert not [line for line in result.lines if line.startswith("Found: ")]
    assert result.code == 0
    assert kelva.read_tree(root) == before


@kelva.posix_only("files")
def test_linked_bundle_is_passed_over(build, root):
    """A bundle that is a symbolic link to a file elsewhere is no bundle:
    attached, the mailer would cut or delete the file it names."""
    kelva.make_tree(root, {"out/.keep": b"", "secret.txt": b"not mail"})
    os.symlink("../secret.txt", root / "out/0000fffe.mo0")
    before = kelva.read_tree(root)
    result = lost(build, root)
    assert not any(line.startswith("Found") for line in result.lines)
    assert (result.code, kelva.read_tree(root)) == (0, before)


def test_point_directories_differing_in_letter_case_are_one(build, root):
    """139C0034.PNT and 139c0034.pnt both hold 2:5020/52.3's files: a line
    in either lists a bundle, and a new line goes where the point's flow
    files are."""
    listed = "out/139C0034.PNT/0000fffd.we0"
    lost_one = "out/139C0034.PNT/0000fffd.th1"
    kelva.make_tree(root, {
        listed: b"listed in the other directory",
        lost_one: b"lost",
        "out/139c0034.pnt/00000003.hlo": f"#{root}/{listed}\n".encode(),
    })
    result = kelva.run(build, ["out", "LOST(2:5020/52)"], cwd=root)
    assert [line for line in result.lines if line.startswith("Found: ")] == [
        "Found: 0000FFFD.TH1 for 5020/52.3, creating Flo, done"]
    assert kelva.read_bytes(root / "out/139c0034.pnt/00000003.flo") == f"#{root}/{lost_one}\n".encode()
    assert not (root / "out/139C0034.PNT/00000003.flo").exists()
    result = kelva.run(build, ["out", "VIEW(2:5020/52,r.json)"], cwd=root)
    report = json.loads((root / "r.json").read_text())
    (point,) = [link for link in report["links"] if link["address"] == "2:5020/52.3"]
    assert point["arcmail"] == len(b"listed in the other directory") + len(b"lost")


def test_deeply_nested_point_directories(build, root):
    if build == "kelva":
        pytest.skip("the DOS build cannot name paths this long")
    path = "out/" + "00640005.pnt/" * 12
    kelva.make_tree(root, {path + "0000ffff.tu1": b"b"})
    result = lost(build, root)
    assert "Found: 0000FFFF.TU1 for 100/5.1, creating Flo, done" in result.lines
    assert (root / path / "00000001.flo").exists()


# The flow file's bytes, and the line end of the lines appended: the end of
# its last line (of the line before, where the last has none), LF where
# there is none at all.
@pytest.mark.parametrize(
    "content,end",
    [
        (b"\x00\x01\x02garbage\xff\xfe\r\n\x00", b"\r\n"),
        (b"\x1a", b"\n"),
        (b"no line end at all", b"\n"),
        (b"x" * 100000, b"\n"),
        (b"\r\r\n\n\n", b"\n"),
        (b"A" * 100 + b"\x1a" + b"B" * 127, b"\n"),
        (b"#/a\r\n", b"\r\n"),
        (b"#/a\r", b"\r\n"),
        (b"#/a\n#/b", b"\n"),
        (b"#/a\r\n#/b", b"\r\n"),
        (b"#/a\r\n" + b"x" * 126 + b"\n", b"\n"),
        (b"x" * 200 + b"\r\n" + b"y" * 126 + b"\x1a", b"\r\n"),
    ],
    ids=["binary", "ctrl-z", "no-line-end", "long-line", "empty-lines", "ctrl-z-opens-the-window", "crlf", "cr",
         "lf-unended", "crlf-unended", "lf-at-window-start", "crlf-across-window-start"],
)
def test_hostile_flow_file_gets_one_whole_line(build, root, content, end):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.flo": content})
    result = lost(build, root)
    assert result.code == 0
    assert "Found: 0000FFFE.MO0 for 100/7, creating Flo, done" in result.lines
    line = f"#{root}/out/0000fffe.mo0".encode() + end
    kept = content.split(b"\x1a")[0] if b"\x1a" in content[-128:] else content
    mended = b"" if kept == b"" or kept.endswith((b"\r", b"\n")) else end
    assert kelva.read_bytes(root / "out/00640007.flo") == kept + mended + line


def test_long_line_naming_the_bundle_counts_as_listed(build, root):
    padding = "x" * 400
    flow = f"{padding} #{root}/out/0000fffe.mo0\r\n".encode()
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.hlo": flow})
    result = lost(build, root)
    assert not any(line.startswith("Found") for line in result.lines)


def test_listed_in_a_nul_laden_line(build, root):
    flow = b"\x00\x00#" + f"{root}/out/0000fffe.mo0".encode() + b"\x00\r\n"
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.hlo": flow})
    result = lost(build, root)
    assert not any(line.startswith("Found") for line in result.lines)


@pytest.mark.parametrize("command", ["LOST(2:100/5)", "VIEW(2:100/5,r.prom)", "CHECK(2:100/5)"])
def test_point_directories_beyond_the_path_limit_are_said(build, root, command):
    """Nested deeper than a path can name, a point directory cannot be
    searched: each command says it, and the run fails."""
    kelva.make_tree(root, {"out/0000fffe.mo0": b"lost"})
    fd = os.open(root / "out", os.O_DIRECTORY)
    depth = 0
    try:
        while depth * 13 < 4200:
            os.mkdir("00640005.pnt", dir_fd=fd)
            inner = os.open("00640005.pnt", os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
            depth += 1
    finally:
        os.close(fd)
    try:
        result = kelva.run(build, ["out", command], cwd=root)
    finally:
        # rm goes down by directory handles: no path grows too long.
        subprocess.run(["rm", "-rf", str(root / "out/00640005.pnt")], check=True)
    if command.startswith("LOST"):
        assert "Found: 0000FFFE.MO0 for 100/7, creating Flo, done" in result.lines
    said = [line for line in result.lines if line.startswith("Can't search: ")]
    assert len(said) == 1 and said[0].startswith(f"Can't search: {root}/out/00640005.pnt/"), result.lines
    # The DOS build takes a path past its limit for a missing one; Wine
    # fails such a path as it fails a read.
    reasons = kelva.why("File name too long|No such file or directory", "Input/output error")
    assert re.search(rf"/00640005\.pnt/ \(({reasons})\)$", said[0]), said
    assert (result.code, result.lines[-1]) == (8, "Done")


@kelva.posix_only("files")
@pytest.mark.parametrize("given, written", [("link", "real"), ("real", "link")])
def test_a_line_by_another_path_to_the_outbound_lists_the_bundle(build, root, given, written):
    """The outbound given through a symbolic link while the tosser's lines
    name its real path, or the other way round: a line lists the bundle
    when it names the same file, whatever the spelling of its directory.
    Without the mend every listed bundle was attached a second time. CHECK
    finds nothing lost either."""
    paths = {"real": root / "spool/outb", "link": root / "out"}
    kelva.make_tree(root, {
        "spool/outb/0000fffe.mo0": b"a",
        "spool/outb/00640005.pnt/0000fffd.mo0": b"b",
        "spool/outb/00640007.flo": f"^{paths[written]}/0000fffe.mo0\n".encode(),
        "spool/outb/00640005.pnt/00000003.flo": f"#{paths[written]}/00640005.pnt/0000fffd.mo0\n".encode(),
    })
    os.symlink("spool/outb", root / "out")
    before = kelva.read_tree(root / "spool")
    for command in ["LOST(2:100/5)", "CHECK(2:100/5)"]:
        result = kelva.run(build, [str(paths[given]), command], cwd=root)
        assert not [line for line in result.lines if line.startswith(("Found: ", "Lost bundle: "))], result.text
        assert result.code == 0, result.text
    assert kelva.read_tree(root / "spool") == before
