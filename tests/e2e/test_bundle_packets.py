"""LOST reads a lost bundle's destination from the packet inside it, so that
bundles named by a time stamp (or any other way) reach the right link."""

import ctypes
import io
import os
import struct
import zipfile

import pytest

import kelva
from kelva import bundle, packet

MAIN = "LOST(2:5020/52)"
STAMP = "5f3a2b1c.su0"  # a time-stamp name: says nothing of the destination


def damaged(zip_bytes):
    """The ZIP with its first entry's compressed data made unreadable."""
    data = bytearray(zip_bytes)
    name_length, extra_length = struct.unpack_from("<HH", data, 26)
    data[30 + name_length + extra_length] = 0xFF  # a reserved deflate block type
    return bytes(data)


def lost(build, root, outbound="out", command=MAIN):
    result = kelva.run(build, [outbound, command], cwd=root)
    assert result.code == 0 and result.lines[-1] == "Done", result.text
    return [line for line in result.lines if line.startswith("Found: ")]


def test_time_stamp_bundle_for_a_node(build, root):
    kelva.make_tree(root, {f"out/{STAMP}": bundle(("5f3a2b1c.pkt", packet(2, 5020, 1)))})
    assert lost(build, root) == ["Found: 5F3A2B1C.SU0 for 5020/1, creating Flo, done"]
    # ^: the tosser never names a bundle so again, so it goes once sent.
    assert kelva.read_bytes(root / "out/139c0001.flo") == f"^{root}/out/{STAMP}\n".encode()
    assert sorted(p.name for p in (root / "out").iterdir()) == ["139c0001.flo", STAMP]


@pytest.mark.parametrize("point_directory", [None, "139c0034.pnt", "139C0034.PNT"])
def test_time_stamp_bundle_for_a_point(build, root, point_directory):
    """The flow file lies in the boss's point directory, found in any letter
    case or made in lower case."""
    files = {f"out/{STAMP}": bundle(("A.PKT", packet(2, 5020, 52, 3)), compression=zipfile.ZIP_STORED)}
    if point_directory:
        files[f"out/{point_directory}/"] = None
    kelva.make_tree(root, files)
    assert lost(build, root) == ["Found: 5F3A2B1C.SU0 for 5020/52.3, creating Flo, done"]
    directory = root / "out" / (point_directory or "139c0034.pnt")
    assert kelva.read_bytes(directory / "00000003.flo") == f"^{root}/out/{STAMP}\n".encode()
    assert sorted(p.name for p in (root / "out").iterdir()) == [directory.name, STAMP]


@pytest.mark.parametrize("destination, text, flow, marker", [
    ((2, 5020, 1), "5020/1", "139c0001.flo", "#"),   # the packet agrees with the name
    ((2, 5030, 7), "5030/7", "13a60007.flo", "^"),   # it does not: the packet wins
    ((0, 5020, 1), "5020/1", "139c0001.flo", "#"),   # zone 0: the outbound's
])
def test_difference_named_bundle(build, root, destination, text, flow, marker):
    kelva.make_tree(root, {"out/00000033.tu1": bundle(("x.pkt", packet(*destination)))})
    assert lost(build, root) == [f"Found: 00000033.TU1 for {text}, creating Flo, done"]
    assert kelva.read_bytes(root / "out" / flow) == f"{marker}{root}/out/00000033.tu1\n".encode()


# A file that is no archive of a kind that can be read keeps the name rule.
# An archive that gives no packet keeps it only for a link that has
# something in the outbound already (here a flow file of 5020/1): for any
# other, a time-stamp name makes one up, and every later run would find the
# bundle listed there for good.
UNREADABLE = {
    "damaged": damaged(bundle(("x.pkt", packet(2, 5030, 7)))),
    "no-packet": bundle(("readme.txt", packet(2, 5030, 7)), ("x.pk", packet(2, 5030, 7))),
    "short-packet": bundle(("x.pkt", packet(2, 5030, 7, size=40))),
    "over-1-MiB-ahead": bundle(("big.txt", os.urandom(1 << 20) + b"x"), ("x.pkt", packet(2, 5030, 7)),
                               compression=zipfile.ZIP_STORED),
}


@pytest.mark.parametrize("content", [b"not an archive at all", b"ARJ\x60\xea" + b"x" * 40, *UNREADABLE.values()],
                         ids=["no-archive", "arj", *UNREADABLE])
def test_bundle_without_a_readable_packet_keeps_the_name_rule_of_a_known_link(build, root, content):
    kelva.make_tree(root, {"out/00000033.tu1": content, "out/139c0001.hlo": b"#/elsewhere\n"})
    assert lost(build, root) == ["Found: 00000033.TU1 for 5020/1, creating Flo, done"]
    assert kelva.read_bytes(root / "out/139c0001.flo") == f"#{root}/out/00000033.tu1\n".encode()


@pytest.mark.parametrize("content", UNREADABLE.values(), ids=UNREADABLE)
def test_unreadable_archive_for_a_link_not_there_is_an_error(build, root, content):
    kelva.make_tree(root, {f"out/{STAMP}": content})
    before = kelva.read_tree(root)
    result = kelva.run(build, ["out", MAIN], cwd=root)
    assert result.code == 8 and result.lines[-1] == "Done", result.text
    assert [line for line in result.lines if line.startswith("Found: ")] == [
        "Found: 5F3A2B1C.SU0 for 46178/54552, unreadable archive, error"]
    assert kelva.read_tree(root) == before


def cut_short(zip_bytes):
    """The ZIP up to its central directory, its entries whole: cut short, or
    still being written."""
    return zip_bytes[:zip_bytes.index(b"PK\x01\x02")]


@pytest.mark.parametrize("name, link", [("00000033.tu1", "5020/1"), (STAMP, "46178/54552")], ids=["named", "stamp"])
@pytest.mark.parametrize("cut", [cut_short, lambda whole: whole[:20]], ids=["before-its-directory", "in-its-header"])
def test_zip_without_its_end_record_waits_until_it_is_whole(build, root, name, link, cut):
    """A tosser refuses a ZIP whose end record is missing, though its first
    packet reads well: whatever link it is for, CHECK names it, LOST leaves
    it alone and exits 8, and a run once it is whole attaches it."""
    whole = bundle(("x.pkt", packet(2, 5030, 7)))
    kelva.make_tree(root, {f"out/{name}": cut(whole), "out/139c0001.hlo": b"#/elsewhere\n"})
    before = kelva.read_tree(root)
    check = kelva.run(build, ["out", "CHECK(2:5020/52)"], cwd=root)
    assert check.code == 8, check.text
    assert [line for line in check.lines if line.startswith("Lost bundle: ")] == [
        f"Lost bundle: {root}/out/{name} for {link}, damaged archive"], check.text
    result = kelva.run(build, ["out", MAIN], cwd=root)
    assert result.code == 8 and result.lines[-1] == "Done", result.text
    assert [line for line in result.lines if line.startswith("Found: ")] == [
        f"Found: {name.upper()} for {link}, damaged archive, error"]
    assert kelva.read_tree(root) == before
    (root / "out" / name).write_bytes(whole)
    assert lost(build, root) == [f"Found: {name.upper()} for 5030/7, creating Flo, done"]


def test_zip_with_the_longest_comment_is_whole(build, root):
    """The end record is looked for as far back as a comment may reach."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as archive:
        archive.writestr("x.pkt", packet(2, 5030, 7))
        archive.comment = b"c" * 65535
    kelva.make_tree(root, {f"out/{STAMP}": data.getvalue()})
    assert lost(build, root) == [f"Found: {STAMP.upper()} for 5030/7, creating Flo, done"]


def test_bundle_that_cannot_be_read_is_an_error(build, root):
    """A bundle that cannot be opened says nothing of its destination: it
    is an error, nothing is appended, and the next run tries again."""
    kelva.make_tree(root, {f"out/{STAMP}": bundle(("x.pkt", packet(2, 5020, 1)))})
    kelva.open_to_all(root)
    (root / f"out/{STAMP}").chmod(0)
    before = kelva.read_tree(root)
    result = kelva.run_as_nobody(build, root, ["out", MAIN])
    assert result.code == 8 and result.lines[-1] == "Done", result.text
    assert [line for line in result.lines if line.startswith("Found: ")] == [
        "Found: 5F3A2B1C.SU0 for 46178/54552, can't read, error"]
    assert kelva.read_tree(root) == before


def test_other_zone_goes_to_its_zone_outbound(build, root):
    """A bundle for another zone is attached in that zone's outbound beside
    this one (made when missing), with the line naming it where it lies,
    to be deleted after sending: the tosser looks for it in the zone
    outbound, not here. A second run finds it listed there."""
    kelva.make_tree(root, {f"out/{STAMP}": bundle(("x.pkt", packet(1, 5020, 1))),
                           "out/00000033.tu1": bundle(("x.pkt", packet(3, 5020, 52, 3))),
                           "OUT.003/": None})
    assert sorted(lost(build, root)) == ["Found: 00000033.TU1 for 3:5020/52.3, creating Flo, done",
                                         "Found: 5F3A2B1C.SU0 for 1:5020/1, creating Flo, done"]
    assert kelva.read_bytes(root / "out.001/139c0001.flo") == f"^{root}/out/{STAMP}\n".encode()
    # The zone outbound is found in any letter case.
    assert kelva.read_bytes(root / "OUT.003/139c0034.pnt/00000003.flo") == f"^{root}/out/00000033.tu1\n".encode()
    assert not (root / "out.003").exists()
    after = kelva.read_tree(root)
    assert lost(build, root) == []
    assert kelva.read_tree(root) == after


def test_new_zone_outbound_is_named_after_the_outbound_given(build, root):
    """A bundle in a zone outbound of another letter case (OUT.006) for a
    zone without an outbound makes that zone's as binkd reads it: the
    outbound's name as given, a dot and the zone in lower-case hexadecimal.
    The main zone's mail goes to the outbound given."""
    kelva.make_tree(root, {"out/": None,
                           "OUT.006/5f3a2b1c.su0": bundle(("x.pkt", packet(7, 5020, 1))),
                           "OUT.006/5f3a2b1d.su0": bundle(("x.pkt", packet(10, 5020, 2))),
                           "OUT.006/5f3a2b1e.su0": bundle(("x.pkt", packet(2, 5020, 3)))})
    assert lost(build, root) == ["Found: 5F3A2B1C.SU0 for 7:5020/1, creating Flo, done",
                                 "Found: 5F3A2B1D.SU0 for 10:5020/2, creating Flo, done",
                                 "Found: 5F3A2B1E.SU0 for 2:5020/3, creating Flo, done"]
    assert kelva.read_bytes(root / "out.007/139c0001.flo") == f"^{root}/OUT.006/5f3a2b1c.su0\n".encode()
    assert kelva.read_bytes(root / "out.00a/139c0002.flo") == f"^{root}/OUT.006/5f3a2b1d.su0\n".encode()
    assert kelva.read_bytes(root / "out/139c0003.flo") == f"^{root}/OUT.006/5f3a2b1e.su0\n".encode()
    assert sorted(p.name for p in root.iterdir()) == ["OUT.006", "out", "out.007", "out.00a"]


@kelva.posix_only("case")
def test_main_outbound_is_the_name_given_alone(build, root):
    """binkd reads the main outbound by its name alone: a directory whose
    name differs from it in letter case only is another one, walked by no
    command, whether the outbound is given (OUT, not there, beside out) or
    a zone outbound of it is (out.003 beside OUT). Its zone outbounds count
    in any letter case."""
    kelva.make_tree(root, {f"a/out/{STAMP}": bundle(("x.pkt", packet(2, 5020, 1))), "a/out.003/": None})
    before = kelva.read_tree(root / "a")
    result = kelva.run(build, ["OUT", MAIN], cwd=root / "a")
    assert result.code == 8 and result.lines[2:] == [
        f"Outbound: {root}/a/OUT/", f"Command: {MAIN} [- bytes used]", f"Can't search: {root}/a/OUT/ (No such file or directory)",
        f"Outbound: {root}/a/out.003/", "Done"], result.text
    assert kelva.read_tree(root / "a") == before

    kelva.make_tree(root, {f"b/out.003/{STAMP}": bundle(("x.pkt", packet(2, 5020, 1))), "b/OUT/": None})
    result = kelva.run(build, ["out.003", MAIN], cwd=root / "b")
    assert result.code == 0 and result.lines[2:] == [
        f"Outbound: {root}/b/out.003/", f"Command: {MAIN} [- bytes used]",
        "Found: 5F3A2B1C.SU0 for 2:5020/1, creating Flo, done", "Done"], result.text
    assert kelva.read_bytes(root / "b/out/139c0001.flo") == f"^{root}/b/out.003/{STAMP}\n".encode()
    assert list((root / "b/OUT").iterdir()) == []


def test_outbound_of_another_zone(build, root):
    """out.003 holds zone 3's mail: its links are of zone 3 for both
    commands, and the main zone's outbound is out, beside it. VIEW covers
    the zone outbounds beside the one given, named on the console, each
    with its own zone."""
    kelva.make_tree(root, {
        f"out.003/{STAMP}": bundle(("x.pkt", packet(3, 5020, 1))),
        "out.003/0000fffe.mo0": bundle(("x.pkt", packet(2, 5020, 50))),
        "out.003/00000034.we0": bundle(("x.pkt", packet(0, 5020, 0))),
        "out.003/0000ffff.we0": bundle(("x.pkt", packet(4, 5020, 51))),
        "out.003/139c0010.flo": b"",
    })
    assert sorted(lost(build, root, "out.003")) == [
        "Found: 00000034.WE0 for 5020/0, creating Flo, done",
        "Found: 0000FFFE.MO0 for 2:5020/50, creating Flo, done",
        "Found: 0000FFFF.WE0 for 4:5020/51, creating Flo, done",
        "Found: 5F3A2B1C.SU0 for 5020/1, creating Flo, done",
    ]
    assert kelva.read_bytes(root / "out.003/139c0001.flo") == f"^{root}/out.003/{STAMP}\n".encode()
    assert kelva.read_bytes(root / "out/139c0032.flo") == f"^{root}/out.003/0000fffe.mo0\n".encode()
    assert kelva.read_bytes(root / "out.004/139c0033.flo") == f"^{root}/out.003/0000ffff.we0\n".encode()
    result = kelva.run(build, ["out.003", "VIEW(2:5020/52,rep.txt)"], cwd=root)
    assert result.code == 0, result.text
    assert result.lines[2:] == [f"Outbound: {root}/out.003/", "Command: VIEW(2:5020/52,REP.TXT) [14,336 bytes used]",
                                f"Outbound: {root}/out/", f"Outbound: {root}/out.004/", "Writing: rep.txt", "Done"]
    report = kelva.read_bytes(root / "rep.txt")
    for address in (b"3:5020/0 ", b"3:5020/1 ", b"3:5020/16 ", b"2:5020/50 ", b"4:5020/51 "):
        assert address in report


def test_zone_outbound_of_four_hexadecimal_digits(build, root):
    """binkd names a zone's outbound with "%03x": zone 4096's is out.1000.
    LOST attaches a bundle for zone 4096 there, and every command walks it
    (and OUT.7FFF, zone 32767), but not out.0000 or out.8000, whose digits
    give no zone. The DOS build sees 8.3 names only: it names no such
    outbound, leaving the bundle as for a zone without one, and does not
    see one that another program made."""
    kelva.make_tree(root, {f"out/{STAMP}": bundle(("x.pkt", packet(4096, 5020, 1))),
                           "OUT.7FFF/00640008.flo": b"", "out.0000/00640009.flo": b"", "out.8000/0064000a.flo": b""})
    result = kelva.run(build, ["out", MAIN], cwd=root)
    assert result.code == 0, result.text
    if build == "kelva":
        assert "Found: 5F3A2B1C.SU0 for 4096:5020/1, other zone" in result.lines
        assert not (root / "out.1000").exists()
        check = kelva.run(build, ["out", "CHECK(2:5020/52)"], cwd=root)
        assert f"Lost bundle: {root}/out/{STAMP} for 4096:5020/1, other zone" in check.lines, check.text
        # As another program would make it.
        kelva.make_tree(root, {"out.1000/139c0001.flo": f"^{root}/out/{STAMP}\n".encode()})
    else:
        assert "Found: 5F3A2B1C.SU0 for 4096:5020/1, creating Flo, done" in result.lines
        assert kelva.read_bytes(root / "out.1000/139c0001.flo") == f"^{root}/out/{STAMP}\n".encode()
    seen = build != "kelva"
    zone_outbounds = [f"Outbound: {root}/out.1000/", f"Outbound: {root}/OUT.7FFF/"] if seen else []
    view = kelva.run(build, ["out", "VIEW(2:5020/52,rep.txt)"], cwd=root)
    assert view.code == 0, view.text
    assert [line for line in view.lines if line.startswith("Outbound: ")][1:] == zone_outbounds
    report = kelva.read_bytes(root / "rep.txt")
    assert (b"4096:5020/1 " in report, b"32767:100/8 " in report) == (seen, seen)
    assert b"2:100/9 " not in report and b"2:100/10 " not in report
    # CHECK reads the flow file in out.1000: its line names a bundle gone.
    (root / f"out/{STAMP}").unlink()
    check = kelva.run(build, ["out", "CHECK(2:5020/52)"], cwd=root)
    assert [line for line in check.lines if line.startswith("Outbound: ")][1:] == zone_outbounds
    missing = f"Missing file: {root}/out/{STAMP}, line 1 of {root}/out.1000/139c0001.flo"
    assert (missing in check.lines) == seen, check.text


def test_other_zone_in_a_busy_or_unmakable_zone_outbound(build, root):
    """The zone outbound's busy flag holds the bundle back; a zone outbound
    that cannot be made is an error, and nothing is left behind."""
    kelva.make_tree(root, {f"out/{STAMP}": bundle(("x.pkt", packet(1, 5020, 1))),
                           "out.001/139c0001.bsy": b""})
    result = kelva.run(build, ["out", MAIN], cwd=root)
    assert result.code == 0 and "Found: 5F3A2B1C.SU0 for 1:5020/1, busy" in result.lines, result.text
    (root / "out.001/139c0001.bsy").unlink()
    (root / "out.001").rmdir()
    (root / "out.001").write_bytes(b"a file in the zone outbound's place")
    result = kelva.run(build, ["out", MAIN], cwd=root)
    why = kelva.why("Not a directory", "No such path")
    assert result.code == 8 and f"Found: 5F3A2B1C.SU0 for 1:5020/1, creating Flo, error ({why})" in result.lines, result.text
    assert sorted(p.name for p in root.iterdir()) == ["out", "out.001"]


def test_bundle_listed_by_its_true_destination_gives_nothing(build, root):
    kelva.make_tree(root, {
        f"out/{STAMP}": bundle(("x.pkt", packet(2, 5020, 1))),
        "out/139c0001.hlo": f"^{root}/out/{STAMP}\r\n".encode(),
        f"out/139c0034.pnt/{STAMP}": bundle(("x.pkt", packet(2, 5020, 52, 3))),
        "out/139c0034.pnt/00000003.clo": f"#{root}/out/139c0034.pnt/{STAMP}\n".encode(),
    })
    before = kelva.read_tree(root)
    assert lost(build, root) == []
    assert kelva.read_tree(root) == before


def test_second_run_attaches_nothing(build, root):
    kelva.make_tree(root, {
        f"out/{STAMP}": bundle(("x.pkt", packet(2, 5020, 1))),
        "out/5f3a2b1d.su0": bundle(("x.pkt", packet(2, 5020, 52, 3))),
        "out/00000033.tu1": b"not an archive",
    })
    assert len(lost(build, root)) == 3
    before = kelva.read_tree(root)
    assert lost(build, root) == []
    assert kelva.read_tree(root) == before


def test_busy_point_is_left_alone(build, root):
    kelva.make_tree(root, {f"out/{STAMP}": bundle(("x.pkt", packet(2, 5020, 52, 3))),
                           "out/139c0034.pnt/00000003.bsy": b""})
    before = kelva.read_tree(root)
    assert lost(build, root) == ["Found: 5F3A2B1C.SU0 for 5020/52.3, busy"]
    assert kelva.read_tree(root) == before


def test_point_directory_of_another_node_names_its_node(build, root):
    """Without a packet, a bundle in 01f40064.pnt is for a point of 500/100."""
    kelva.make_tree(root, {"out/01f40064.pnt/ffccffff.tu0": b"no archive"})
    assert lost(build, root) == ["Found: FFCCFFFF.TU0 for 500/100.1, creating Flo, done"]
    assert kelva.read_bytes(root / "out/01f40064.pnt/00000001.flo") == \
        f"#{root}/out/01f40064.pnt/ffccffff.tu0\n".encode()


def opened_names(directory, action):
    """The names of the files of a directory opened during action."""
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    fd = libc.inotify_init1(os.O_NONBLOCK)
    assert fd >= 0 and libc.inotify_add_watch(fd, str(directory).encode(), 0x20) >= 0  # IN_OPEN
    try:
        action()
        data = b""
        while True:
            try:
                data += os.read(fd, 65536)
            except BlockingIOError:
                break
    finally:
        os.close(fd)
    names, offset = set(), 0
    while offset < len(data):
        length = struct.unpack_from("iIII", data, offset)[3]
        names.add(data[offset + 16: offset + 16 + length].rstrip(b"\0").decode())
        offset += 16 + length
    return names - {""}


def test_bundle_listed_by_its_name_is_never_opened(build, root):
    kelva.make_tree(root, {
        "out/00000033.tu1": bundle(("x.pkt", packet(2, 5030, 7))),
        "out/139c0001.flo": f"#{root}/out/00000033.tu1\r\n".encode(),
        f"out/{STAMP}": bundle(("x.pkt", packet(2, 5030, 7))),
    })
    found = []
    opened = opened_names(root / "out", lambda: found.extend(lost(build, root)))
    assert found == ["Found: 5F3A2B1C.SU0 for 5030/7, creating Flo, done"]
    assert STAMP in opened and "00000033.tu1" not in opened


def test_lost_walks_every_zone_outbound_beside_the_one_given(build, root):
    """LOST walks the zone outbounds beside the outbound given, in zone
    order, each named on the console: a bundle lost in one is attached for
    that zone's link there. Zone 0 and the main zone's own suffix are no
    outbound that binkd reads, and are passed over."""
    kelva.make_tree(root, {
        f"out/{STAMP}": bundle(("x.pkt", packet(2, 5020, 1))),
        f"OUT.003/{STAMP}": bundle(("x.pkt", packet(3, 5020, 3))),
        f"out.001/{STAMP}": bundle(("x.pkt", packet(1, 5020, 4))),
        f"out.000/{STAMP}": bundle(("x.pkt", packet(2, 5020, 5))),
        f"out.002/{STAMP}": bundle(("x.pkt", packet(2, 5020, 6))),
    })
    result = kelva.run(build, ["out", MAIN], cwd=root)
    assert result.code == 0, result.text
    assert result.lines[2:] == [
        f"Outbound: {root}/out/", f"Command: {MAIN} [- bytes used]",
        "Found: 5F3A2B1C.SU0 for 5020/1, creating Flo, done",
        f"Outbound: {root}/out.001/", "Found: 5F3A2B1C.SU0 for 5020/4, creating Flo, done",
        f"Outbound: {root}/OUT.003/", "Found: 5F3A2B1C.SU0 for 5020/3, creating Flo, done",
        "Done"]
    assert kelva.read_bytes(root / "out.001/139c0004.flo") == f"^{root}/out.001/{STAMP}\n".encode()
    assert kelva.read_bytes(root / "OUT.003/139c0003.flo") == f"^{root}/OUT.003/{STAMP}\n".encode()
    assert not (root / "out.000/139c0005.flo").exists() and not (root / "out.002/139c0006.flo").exists()


def test_separate_bundle_directories_of_hpt(build, root):
    """hpt's separateBundles keeps a link's bundles in NNNNFFFF.sep/, and a
    point's in PPPPPPPP.sep/ of the point directory: a lost one goes to the
    link that the directory names, unless the packet inside names another;
    one that a flow file lists stays as it is. A .sep directory inside one
    is no place of hpt's."""
    kelva.make_tree(root, {
        f"out/139c0001.sep/{STAMP}": bundle(("x.pkt", packet(2, 5020, 1))),
        "out/139c0001.sep/0000fffe.mo0": b"not an archive",
        "out/139c0002.sep/0000fffd.mo0": bundle(("x.pkt", packet(2, 5020, 9))),
        "out/139c0003.sep/0000fffc.mo0": b"listed",
        "out/139c0003.flo": f"^{root}/out/139c0003.sep/0000fffc.mo0\n".encode(),
        "out/139c0034.pnt/00000002.sep/0000ffff.tu1": b"not an archive",
        "out/139c0001.sep/139c0005.sep/0000fffb.mo0": b"not walked",
    })
    assert lost(build, root) == [
        "Found: 0000FFFE.MO0 for 5020/1, creating Flo, done",
        "Found: 5F3A2B1C.SU0 for 5020/1, creating Flo, done",
        "Found: 0000FFFD.MO0 for 5020/9, creating Flo, done",
        "Found: 0000FFFF.TU1 for 5020/52.2, creating Flo, done",
    ]
    assert kelva.read_bytes(root / "out/139c0001.flo") == (
        f"^{root}/out/139c0001.sep/0000fffe.mo0\n^{root}/out/139c0001.sep/{STAMP}\n").encode()
    assert kelva.read_bytes(root / "out/139c0009.flo") == f"^{root}/out/139c0002.sep/0000fffd.mo0\n".encode()
    assert kelva.read_bytes(root / "out/139c0034.pnt/00000002.flo") == (
        f"^{root}/out/139c0034.pnt/00000002.sep/0000ffff.tu1\n").encode()
    after = kelva.read_tree(root)
    assert lost(build, root) == []
    assert kelva.read_tree(root) == after
