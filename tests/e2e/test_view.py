"""VIEW end to end: small outbounds built by hand, the whole report
compared byte for byte with sections written out from hand-counted sizes.
Every case keeps its totals and date-times apart, so that no row order
depends on the order in which the file system lists a directory."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import kelva
from kelva import packet

MAIN = "2:5020/1"

# Date-times that keep the links apart in the age section.
T2020 = 1577880000  # 2020-01-01 12:00:00 UTC
T2021 = 1609502400  # 2021-01-01 12:00:00 UTC
T2022 = 1641038400  # 2022-01-01 12:00:00 UTC


# The fixed lines of a section, character by character.
def frame(left, fill, joint, right):
    return left + fill * 22 + (joint + fill * 13) * 3 + right


TOP = frame(b"\xc9", b"\xcd", b"\xd1", b"\xbb")
SEPARATOR = frame(b"\xc7", b"\xc4", b"\xc5", b"\xb6")
BOTTOM = frame(b"\xc8", b"\xcd", b"\xcf", b"\xbc")
HEADS = (b"\xba" + b" " * 8 + b"Address" + b" " * 7 + b"\xb3   Netmail   \xb3   Arcmail   \xb3    Files    \xba")
TITLES = (
    b" " * 19 + b"\x10 Link outbound statistics \x11" + b" " * 19,
    b" " * 25 + b"\x10 Top 10 sizes \x11" + b" " * 25,
    b" " * 25 + b"\x10 Top 10 ages \x11" + b" " * 26,
)


def footer(build):
    text = b"\x10 KELVA for " + kelva.SYSTEM[build].encode() + b", v1.01 \x11"
    return b" " * (66 - len(text)) + text


def numbers(netmail, arcmail, files):
    return b"\xb3" + b"\xb3".join(s.encode().rjust(13) for s in (netmail, arcmail, files)) + b"\xba"


def row(address, netmail="- ", arcmail="- ", files="- "):
    return b"\xba " + address.encode().ljust(21) + numbers(netmail, arcmail, files)


def totals(nodes, netmail="- ", arcmail="- ", files="- "):
    return b"\xba Total nodes:" + str(nodes).encode().rjust(8) + b" " + numbers(netmail, arcmail, files)


def section(number, rows, total, footer_line=b""):
    lines = [TITLES[number], b"", TOP, HEADS, SEPARATOR, *rows]
    if rows:
        lines.append(SEPARATOR)
    lines += [total, BOTTOM, footer_line]
    return b"".join(line + b"\r\n" for line in lines)


def report(build, first, sizes, ages):
    """Each argument: (rows, totals line) of one section."""
    return section(0, *first) + section(1, *sizes) + section(2, *ages, footer(build))


def set_times(root, times):
    for name, stamp in times.items():
        os.utime(Path(root) / name, (stamp, stamp))


def view(build, root, *args, **kwargs):
    return kelva.run(build, [f"{root}/out", "VIEW(" + ",".join((MAIN, *args)) + ")"], cwd=root, **kwargs)


# ---------------------------------------------------------------------------
# The mixed outbound: flow files with markers, a point directory, decoys,
# a packet named for one link and addressed to another, a short packet.

# The short packet of the mixed outbound cannot be read: every VIEW of it
# says so and ends with the exit status of a run in which something failed.
SHORT_PACKET_EXIT = 8


def mixed_outbound(root):
    f = f"{root}/f"
    kelva.make_tree(root, {
        "f/0000FFFF.MO1": b"a" * 1000,   # ArcMail
        "f/00000001.OUT": b"n" * 200,    # netmail
        "f/X.PKT": b"n" * 50,            # netmail
        "f/REPORT.TXT": b"r" * 300,      # other file
        "f/A.ZIP": b"z" * 60,            # other file
        "out/00C8006E.FLO": (f"#{f}/0000FFFF.MO1\r\n^{f}/00000001.OUT\r\n{f}/REPORT.TXT\r\n"
                             f"~{f}/REPORT.TXT\r\n{f}/MISSING.ZIP\r\n{f}/X.PKT\r\n").encode(),
        # Point directory in lower case; two flavours go into one link.
        "out/00c8006e.pnt/0000000A.HLO": f"{f}/A.ZIP\r\n".encode(),
        "out/00c8006e.pnt/0000000a.flo": f"^{f}/A.ZIP\n".encode(),
        # Decoys: no point directories, and a file named like one.
        "out/ABC.PNT/00010001.FLO": f"{f}/REPORT.TXT\r\n".encode(),
        "out/00C8006E.PNX/00010002.FLO": f"{f}/REPORT.TXT\r\n".encode(),
        "out/00640007.PNT": f"{f}/REPORT.TXT\r\n".encode(),
        "out/README.TXT": b"nothing to count\r\n",
        # Named for 2:200/110, addressed to 2:300/7.
        "out/00C8006E.OUT": packet(2, 300, 7, 0, 500),
        "out/SHORT.PKT": b"s" * 40,
    })
    set_times(root, {
        "out/00C8006E.OUT": T2020,
        "f/0000FFFF.MO1": T2021, "f/00000001.OUT": T2021, "f/X.PKT": T2021, "f/REPORT.TXT": T2021,
        "f/A.ZIP": T2022,
    })


# 2:200/110: netmail 200 + 50, ArcMail 1000, files 300 (the "~" line and
# the missing file count nothing). 2:200/110.10: A.ZIP twice. 2:300/7: the
# whole 500-byte packet. Addresses A < B < C; sizes A > C > B; ages C < A < B.
ROW_A = row("2:200/110", "250 ", "1,000 ", "300 ")
ROW_B = row("2:200/110.10", files="120 ")
ROW_C = row("2:300/7", netmail="500 ")
MIXED_TOTALS = totals(3, "750 ", "1,000 ", "420 ")


def mixed_report(build):
    return report(build, ([ROW_A, ROW_B, ROW_C], MIXED_TOTALS), ([ROW_A, ROW_C, ROW_B], MIXED_TOTALS),
                  ([ROW_C, ROW_A, ROW_B], MIXED_TOTALS))


def test_whole_report_of_a_mixed_outbound(build, root):
    mixed_outbound(root)
    result = view(build, root, f"{root}/rep.txt")
    assert result.code == SHORT_PACKET_EXIT
    assert kelva.read_bytes(root / "rep.txt") == mixed_report(build)
    assert result.stdout == b""
    lines = result.lines
    assert lines[-2:] == [f"Writing: {root}/rep.txt", "Done"]
    # The short packet is told on a line of its own; nothing else is.
    assert [line for line in lines if "Can't" in line or "can't" in line] == [f"Can't read: {root}/out/SHORT.PKT"]
    assert lines.index(f"Can't read: {root}/out/SHORT.PKT") < lines.index(f"Writing: {root}/rep.txt")


def test_report_to_standard_output_through_a_pipe(build, root):
    mixed_outbound(root)
    result = view(build, root)
    assert result.code == SHORT_PACKET_EXIT
    assert result.stdout == mixed_report(build)
    assert "Writing: " in result.lines


def test_report_to_standard_output_on_a_terminal_is_utf8(build, root):
    kelva.make_tree(root, {"out/00C8006E.FLO": b""})
    result = kelva.run_pty(build, [f"{root}/out", f"VIEW({MAIN})"], cwd=root, stdout_pty=True)
    assert result.code == 0
    assert "╔══════════════════════╤" in result.text
    assert "\x10 Top 10 ages \x11" not in result.text
    assert "► Top 10 ages ◄" in result.text


def test_empty_outbound_gives_three_empty_sections(build, root):
    (root / "out").mkdir()
    empty = ([], totals(0))
    result = view(build, root, "rep.txt")
    assert result.code == 0
    assert kelva.read_bytes(root / "rep.txt") == report(build, empty, empty, empty)


def test_packet_directory_is_scanned_only_with_two_arguments(build, root):
    kelva.make_tree(root, {
        "f/A.ZIP": b"z" * 60,
        "out/00C8006E.FLO": f"{root}/f/A.ZIP\r\n".encode(),
        "tm/0001ABCD.PKT": packet(2, 400, 1, 0, 58),
        # The same link as the flow file: one record for both.
        "tm/0002ABCD.PKT": packet(2, 200, 110, 0, 70),
    })
    set_times(root, {"tm/0001ABCD.PKT": T2020, "f/A.ZIP": T2021, "tm/0002ABCD.PKT": T2022})

    only_outbound = view(build, root, "r1.txt")
    assert only_outbound.code == 0
    alone = [row("2:200/110", files="* ")], totals(1, files="* ")
    assert kelva.read_bytes(root / "r1.txt") == report(build, alone, alone, alone)

    both = view(build, root, "r2.txt", f"{root}/tm")
    assert both.code == 0
    mine = row("2:200/110", netmail="70 ", files="* ")
    tmail = row("2:400/1", netmail="58 ")
    total = totals(2, "128 ", "- ", "* ")
    assert kelva.read_bytes(root / "r2.txt") == report(build, ([mine, tmail], total), ([mine, tmail], total),
                                                    ([tmail, mine], total))


def test_packet_directory_of_a_zone_outbound_keeps_the_main_zone(build, root):
    """Given a zone outbound (out.007), its own flow files are of zone 7;
    the packet directory's flow files are of the main zone, and its packets
    of the zone that their header names."""
    kelva.make_tree(root, {
        "f/A.ZIP": b"z" * 60,
        "out.007/00C8006E.FLO": f"{root}/f/A.ZIP\r\n".encode(),
        "tm/01900001.FLO": f"{root}/f/A.ZIP\r\n".encode(),
        "tm/0001ABCD.PKT": packet(3, 400, 2, 0, 58),
    })
    result = kelva.run(build, [f"{root}/out.007", f"VIEW({MAIN},rep.txt,{root}/tm)"], cwd=root)
    assert result.code == 0, result.text
    rows = re.findall(rb"^\xba (\d+:\S+)", kelva.read_bytes(root / "rep.txt"), re.M)
    assert sorted(set(rows)) == [b"2:400/1", b"3:400/2", b"7:200/110"]


@pytest.mark.parametrize("group", ["", "ALL", "all", "*:*/*.*"])
def test_group_default_shows_every_link(build, root, group):
    mixed_outbound(root)
    result = view(build, root, "rep.txt", "", group)
    assert result.code == SHORT_PACKET_EXIT
    assert kelva.read_bytes(root / "rep.txt") == mixed_report(build)


def test_group_selects_the_rows_of_every_section(build, root):
    mixed_outbound(root)
    cases = {
        "2:300/*": [ROW_C],
        "2:200/110.*": [ROW_A, ROW_B],  # the point mask takes the node and its point
        "2:200/110": [ROW_A],           # no point part: point 0 only
    }
    for group, rows in cases.items():
        result = view(build, root, "rep.txt", "", group)
        assert result.code == SHORT_PACKET_EXIT
        text = kelva.read_bytes(root / "rep.txt")
        for number in range(3):
            assert TITLES[number] in text
        for line in (ROW_A, ROW_B, ROW_C):
            assert text.count(line) == (3 if line in rows else 0), group
        assert text.count(totals(len(rows), *group_sums(rows))) == 3, group


def group_sums(rows):
    sums = {
        (ROW_C,): ("500 ", "- ", "- "),
        (ROW_A, ROW_B): ("250 ", "1,000 ", "420 "),
        (ROW_A,): ("250 ", "1,000 ", "300 "),
    }
    return sums[tuple(rows)]


@pytest.mark.parametrize("group", ["!2:300/7", "~2:300/7", "!*:*/*.*"])
def test_group_of_only_an_exclusion_shows_no_rows(build, root, group):
    # An argument ends at a blank, so a group on the command line holds one
    # mask; an exclusion alone removes from nothing.
    mixed_outbound(root)
    result = view(build, root, "rep.txt", "", group)
    assert result.code == SHORT_PACKET_EXIT
    empty = ([], totals(0))
    assert kelva.read_bytes(root / "rep.txt") == report(build, empty, empty, empty)


def test_more_than_512_links_are_all_listed(build, root):
    links = 600
    files = {}
    for node in range(1, links + 1):
        files[f"f/{node:04X}.DAT"] = b"d" * node
        files[f"out/0001{node:04X}.FLO"] = f"{root}/f/{node:04X}.DAT\r\n".encode()
    kelva.make_tree(root, files)
    # Node n is the n-th oldest: the age section shows nodes 1 to 10.
    set_times(root, {f"f/{node:04X}.DAT": T2020 + 10 * node for node in range(1, links + 1)})

    result = view(build, root, "rep.txt")
    assert result.code == 0

    def node_row(node):
        return row(f"2:1/{node}", files="* " if node == 60 else f"{node:,} ")

    total = totals(links, files=f"{links * (links + 1) // 2:,} ")
    first = [node_row(node) for node in range(1, links + 1)], total
    sizes = [node_row(node) for node in range(links, links - 10, -1)], totals(10, files=f"{sum(range(591, 601)):,} ")
    ages = [node_row(node) for node in range(1, 11)], totals(10, files="55 ")
    assert kelva.read_bytes(root / "rep.txt") == report(build, first, sizes, ages)


def test_report_in_a_missing_directory_cannot_be_created(build, root):
    mixed_outbound(root)
    result = view(build, root, f"{root}/nowhere/rep.txt")
    assert result.code == SHORT_PACKET_EXIT
    assert result.lines[-3:] == [f"Writing: {root}/nowhere/rep.txt",
                                "can't create report file (No such file or directory)", "Done"]
    assert not (root / "nowhere").exists()


def test_directory_as_report_name_cannot_be_created(build, root):
    mixed_outbound(root)
    result = view(build, root, f"{root}/f")
    assert result.code == SHORT_PACKET_EXIT
    assert result.lines[-3:] == [f"Writing: {root}/f",
                                f"can't create report file ({kelva.why('Is a directory', 'Permission denied')})", "Done"]


def test_full_device_stops_with_the_write_error(build, root):
    mixed_outbound(root)
    to_file = view(build, root, "/dev/full")
    assert to_file.code == 101
    assert to_file.lines[-2:] == ["Can't write: /dev/full", "Runtime error 101"]
    assert "Done" not in to_file.lines

    # Standard output is no file of its own: only the stop is told.
    with open("/dev/full", "wb") as full:
        to_stdout = view(build, root, stdout=full)
    assert to_stdout.code == 101
    assert to_stdout.lines[-1] == "Runtime error 101"
    assert not any(line.startswith("Can't write") for line in to_stdout.lines)


def test_a_second_view_replaces_the_report_of_the_first(build, root):
    mixed_outbound(root)
    (root / "rep.txt").write_bytes(b"x" * 100000)
    result = kelva.run(build, [f"{root}/out", f"VIEW({MAIN},rep.txt,,2:300/*)", f"VIEW({MAIN},rep.txt)"], cwd=root)
    assert result.code == SHORT_PACKET_EXIT
    assert kelva.read_bytes(root / "rep.txt") == mixed_report(build)


@kelva.posix_only("strace")
@pytest.mark.skipif(shutil.which("strace") is None or kelva.SANITIZED, reason="needs strace, unsanitized programs")
def test_view_looks_at_each_entry_once_and_starts_no_notices(build, root):
    """The walk's stat of a bundle answers its flow-file line too, and a
    directory that a line names outside the outbound is listed, not
    watched."""
    kelva.make_tree(root, {
        "out/0000fffe.mo0": b"a" * 10,
        "out/0000fffe.tu1": b"b" * 20,
        "files/echo.zip": b"c" * 30,
        "out/00640007.flo": f"#{root}/out/0000fffe.mo0\r\n^{root}/out/0000FFFE.TU1\r\n{root}/files/echo.zip\r\n"
                            f"{root}/files/ECHO.ZIP\r\n".encode(),
    })
    trace = root / "trace.txt"
    result = subprocess.run(["strace", "-f", "-o", str(trace), "-e", "trace=newfstatat,statx,stat,lstat,inotify_add_watch",
                             kelva.binary(build), "out", f"VIEW({MAIN})"], cwd=root, env=kelva.base_env(),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr
    calls = trace.read_text()
    assert "inotify_add_watch" not in calls
    for name in ("0000fffe.mo0", "0000fffe.tu1", "echo.zip"):
        assert len(re.findall(rf'"[^"]*{re.escape(name)}"', calls)) == 1, (name, calls)
