"""VIEW for monitoring: the JSON and Prometheus reports, checked against
the figures of the framed report of the same outbound, and reports of
every format written whole or not at all."""

import calendar
import ctypes
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import threading
import time

import pytest

import kelva
import test_view
from test_view import MAIN, T2020, T2021, T2022

FAULT_BUILDS = {"kelva": "kelva-fault", "kelva-2": "kelva-2-fault"}


def size_figure(text):
    """The bytes that a size column of the framed report shows."""
    text = text.strip()
    return {"-": 0, "*": 60}[text] if text in ("-", "*") else int(text.replace(",", ""))


def framed_rows(report):
    """(address, netmail, arcmail, files) of each row of the three sections,
    and the figures of each "Total nodes" line."""
    sections, rows = [], []
    for line in report.split(b"\r\n"):
        if not line.startswith(b"\xba "):
            continue
        cells = [cell.decode() for cell in re.split(b"[\xb3\xba]", line)[1:-1]]
        if cells[0].strip() == "Address":
            continue
        figures = [size_figure(cell) for cell in cells[1:]]
        if cells[0].startswith(" Total nodes:"):
            sections.append((rows, [int(cells[0].split(":")[1])] + figures))
            rows = []
        else:
            rows.append((cells[0].strip(), *figures))
    return sections


def prom_samples(text):
    """{(metric, labels): value} of a Prometheus text; labels as a tuple.
    Fails on two samples of the same metric and labels: Prometheus refuses
    such a file, and promtool's lint lets it pass."""
    samples = {}
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        match = re.fullmatch(r"(\w+)(?:\{(.*)\})? (\S+)", line)
        assert match, line
        labels = tuple(sorted(re.findall(r'(\w+)="([^"]*)"', match.group(2) or "")))
        assert (match.group(1), labels) not in samples, f"a second series {line}"
        samples[(match.group(1), labels)] = int(match.group(3))
    return samples


def link_samples(samples):
    """{address: (netmail, arcmail, files)} and {address: oldest} of the samples."""
    sizes, oldest = {}, {}
    for (metric, labels), value in samples.items():
        labels = dict(labels)
        if metric == "kelva_link_bytes":
            sizes.setdefault(labels["address"], {})[labels["kind"]] = value
        elif metric == "kelva_link_oldest_timestamp_seconds":
            oldest[labels["address"]] = value
    return {a: (k["netmail"], k["arcmail"], k["files"]) for a, k in sizes.items()}, oldest


def view_all(build, root, names, group="", env=None):
    """One run with a VIEW for each report name."""
    commands = [f"VIEW({MAIN},{name},,{group})" for name in names]
    return kelva.run(build, [f"{root}/out", *commands], cwd=root, env=env)


def test_both_formats_hold_the_figures_of_the_framed_report(build, root):
    test_view.mixed_outbound(root)
    before = int(time.time())
    # A zone east of UTC: "oldest" is local time, "oldestUnix" the instant.
    result = view_all(build, root, ["rep.txt", "rep.json", "REP.PROM"], env={"TZ": kelva.EAST_OF_UTC})
    after = int(time.time())
    assert result.code == test_view.SHORT_PACKET_EXIT
    assert [line for line in result.lines if line.startswith("Writing: ")] == [
        "Writing: rep.txt", "Writing: rep.json", "Writing: REP.PROM"]
    assert result.lines[-1] == "Done"

    (first, first_totals), _, (ages, _) = framed_rows(kelva.read_bytes(root / "rep.txt"))
    assert len(first) == 3

    raw = kelva.read_bytes(root / "rep.json")
    assert b"\r" not in raw and raw.endswith(b"}\n")
    report = json.loads(raw.decode("utf-8"))
    assert list(report) == ["program", "version", "outbound", "mainAddress", "group", "generated", "scanSuccess",
                            "links", "totals"]
    assert report["program"] == build
    assert report["version"] == "1.01"
    assert report["outbound"] == f"{root}/out/"
    assert report["mainAddress"] == MAIN
    assert report["group"] == "*:*/*.*"
    assert report["scanSuccess"] is True
    generated = calendar.timegm(time.strptime(report["generated"], "%Y-%m-%dT%H:%M:%SZ"))
    assert before <= generated <= after
    assert [(link["address"], link["netmail"], link["arcmail"], link["files"]) for link in report["links"]] == first
    totals = report["totals"]
    assert [totals["links"], totals["netmail"], totals["arcmail"], totals["files"]] == first_totals
    oldest = {link["address"]: (link["oldest"], link["oldestUnix"]) for link in report["links"]}
    assert oldest == {
        "2:200/110": ("2021-01-01T15:00:00", T2021),
        "2:200/110.10": ("2022-01-01T15:00:00", T2022),
        "2:300/7": ("2020-01-01T15:00:00", T2020),
    }
    # The age section is the links by their oldest file.
    assert [row[0] for row in ages] == sorted(oldest, key=lambda address: oldest[address][1])

    samples = prom_samples((root / "REP.PROM").read_text())
    sizes, prom_oldest = link_samples(samples)
    assert sizes == {address: tuple(figures) for address, *figures in first}
    assert prom_oldest == {address: unix for address, (_, unix) in oldest.items()}
    assert samples[("kelva_links", ())] == 3
    assert samples[("kelva_scan_success", ())] == 1
    assert before <= samples[("kelva_report_timestamp_seconds", ())] <= after


def test_group_selects_part_of_the_links(build, root):
    test_view.mixed_outbound(root)
    result = view_all(build, root, ["rep.txt", "rep.json", "rep.prom"], group="2:200/110.*")
    assert result.code == test_view.SHORT_PACKET_EXIT
    (first, first_totals), _, _ = framed_rows(kelva.read_bytes(root / "rep.txt"))
    assert [row[0] for row in first] == ["2:200/110", "2:200/110.10"]
    report = json.loads(kelva.read_bytes(root / "rep.json"))
    assert report["group"] == "2:200/110.*"
    assert [(link["address"], link["netmail"], link["arcmail"], link["files"]) for link in report["links"]] == first
    assert list(report["totals"].values()) == first_totals
    samples = prom_samples((root / "rep.prom").read_text())
    assert link_samples(samples)[0] == {address: tuple(figures) for address, *figures in first}
    assert samples[("kelva_links", ())] == 2


def test_undated_links_and_an_empty_report(build, root):
    kelva.make_tree(root, {
        "out/00C8006E.FLO": b"",                              # nothing named
        "out/00C8006F.FLO": f"{root}/f/GONE.ZIP\r\n".encode(),  # only a missing file
        "f/A.ZIP": b"z" * 70,
        "out/00C80070.FLO": f"{root}/f/A.ZIP\r\n".encode(),
    })
    result = view_all(build, root, ["rep.json", "rep.prom"])
    assert result.code == 0
    links = json.loads(kelva.read_bytes(root / "rep.json"))["links"]
    assert [(link["address"], link["oldest"], link["oldestUnix"]) for link in links] == [
        ("2:200/110", None, None), ("2:200/111", None, None), ("2:200/112", "2026-01-01T12:00:00", kelva.FIXED_TIME)]
    samples = prom_samples((root / "rep.prom").read_text())
    sizes, oldest = link_samples(samples)
    assert sizes == {"2:200/110": (0, 0, 0), "2:200/111": (0, 0, 0), "2:200/112": (0, 0, 70)}
    assert oldest == {"2:200/112": kelva.FIXED_TIME}

    nothing = kelva.run(build, [f"{root}/out", f"VIEW({MAIN},none.json,,1:1/1)", f"VIEW({MAIN},none.prom,,1:1/1)"],
                        cwd=root)
    assert nothing.code == 0
    empty = json.loads(kelva.read_bytes(root / "none.json"))
    assert empty["links"] == [] and empty["totals"] == {"links": 0, "netmail": 0, "arcmail": 0, "files": 0}
    samples = prom_samples((root / "none.prom").read_text())
    assert set(samples) == {("kelva_links", ()), ("kelva_scan_success", ()), ("kelva_report_timestamp_seconds", ())}
    promtool_check(root / "none.prom")


@kelva.posix_only("names")
def test_names_that_are_not_utf8_are_escaped(build, root):
    # A Latin-1 e-acute alone is no UTF-8; a whole UTF-8 one stays.
    outbound = f"{root}/out\udce9-\u00e9"
    kelva.make_tree(root, {"f/A.ZIP": b"z" * 70})
    os.makedirs(outbound)
    (root / "f/flow").write_text(f"{root}/f/A.ZIP\r\n")
    os.rename(root / "f/flow", f"{outbound}/00C8006E.FLO")
    report = f"{root}/r\udce9p.json"
    result = kelva.run(build, [outbound, f"VIEW({MAIN},{report})"], cwd=root)
    assert result.code == 0
    raw = open(report, "rb").read()
    assert b'"outbound": "' + str(root).encode() + b'/out\\u00e9-\xc3\xa9/",' in raw
    checked = subprocess.run(["python3", "-m", "json.tool", report], capture_output=True)
    assert checked.returncode == 0, checked.stderr
    assert json.loads(raw)["outbound"] == f"{root}/out\u00e9-\u00e9/"


def promtool_check(path):
    promtool = shutil.which("promtool")
    if promtool is None:
        pytest.skip("promtool is not installed (Debian package prometheus)")
    checked = subprocess.run([promtool, "check", "metrics"], stdin=open(path, "rb"), capture_output=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert checked.stdout + checked.stderr == b""


def test_promtool_accepts_the_report(build, root):
    test_view.mixed_outbound(root)
    kelva.make_tree(root, {"out/00C80001.FLO": b""})
    result = view_all(build, root, ["kelva.prom"])
    assert result.code == test_view.SHORT_PACKET_EXIT
    prom_samples((root / "kelva.prom").read_text())
    promtool_check(root / "kelva.prom")


# (what cannot be searched, how to break the tree, the directory said)
SCAN_FAILURES = [
    ("outbound missing", lambda root: (root / "out").rename(root / "gone"), "out/"),
    ("point directory unreadable", lambda root: (root / "out/00c8006e.pnt").chmod(0), "out/00c8006e.pnt/"),
    ("zone outbound unreadable", lambda root: (root / "out.003").chmod(0), "out.003/"),
    ("parent unreadable", lambda root: root.chmod(0o311), ""),
]


@pytest.mark.parametrize("what, breakage, unsearched", SCAN_FAILURES, ids=[f[0] for f in SCAN_FAILURES])
def test_a_failed_scan_never_reads_as_an_empty_outbound(build, root, what, breakage, unsearched):
    """A VIEW that cannot search a directory that it must walk replaces the
    last good report with one that says so: in Prometheus
    kelva_scan_success 0 and no link series, nor a count of links; in JSON
    "scanSuccess": false. The run exits 8."""
    kelva.make_tree(root, {
        "f/A.ZIP": b"z" * 70,
        "out/00C8006E.FLO": f"{root}/f/A.ZIP\r\n".encode(),
        "out/00c8006e.pnt/0000000a.flo": f"{root}/f/A.ZIP\r\n".encode(),
        "out.003/00C8006F.FLO": f"{root}/f/A.ZIP\r\n".encode(),
        "rep/": None,
    })
    kelva.open_to_all(root)
    args = [f"{root}/out", f"VIEW({MAIN},{root}/rep/r.prom)", f"VIEW({MAIN},{root}/rep/r.json)"]
    good = kelva.run_as_nobody(build, root, args)
    assert good.code == 0, good.text
    samples = prom_samples((root / "rep/r.prom").read_text())
    assert (samples[("kelva_scan_success", ())], samples[("kelva_links", ())]) == (1, 3)
    assert json.loads(kelva.read_bytes(root / "rep/r.json"))["scanSuccess"] is True

    breakage(root)
    result = kelva.run_as_nobody(build, root, args)
    assert (result.code, result.lines[-1]) == (8, "Done"), result.text
    said = [line for line in result.lines if line.startswith(f"Can't search: {root}/{unsearched} (")]
    assert len(said) == 2, result.text
    text = (root / "rep/r.prom").read_text()
    assert set(prom_samples(text)) == {("kelva_scan_success", ()), ("kelva_report_timestamp_seconds", ())}
    assert prom_samples(text)[("kelva_scan_success", ())] == 0
    assert "kelva_link" not in text
    promtool_check(root / "rep/r.prom")
    assert json.loads(kelva.read_bytes(root / "rep/r.json"))["scanSuccess"] is False


# A flow file's name gives net and node as four hexadecimal digits each, a
# point's name its point: from 8000 on a part is 32768 or more, which the
# framed report shows as a wildcard. The reports for programs give each
# part as the number that the name holds, so every link is a series of its
# own.
def test_parts_from_32768_up_give_every_link_its_own_address(build, root):
    kelva.make_tree(root, {
        "f/A.ZIP": b"z" * 70,
        "out/a482d4f8.flo": f"{root}/f/A.ZIP\r\n".encode(),
        "out/b000c000.flo": b"",
        "out/80000002.flo": b"",
        "out/ffffffff.flo": b"",
        "out/00c8006e.flo": b"",
        "out/00c8006e.pnt/0000fffe.flo": b"",
    })
    result = view_all(build, root, ["rep.txt", "rep.json", "rep.prom"])
    assert result.code == 0

    (first, _), _, _ = framed_rows(kelva.read_bytes(root / "rep.txt"))
    assert sorted(row[0] for row in first) == sorted(
        ["2:*/2", "2:*/*", "2:*/*", "2:?/?", "2:200/110", "2:200/110.?"])

    links = json.loads(kelva.read_bytes(root / "rep.json"))["links"]
    addresses = [link["address"] for link in links]
    assert sorted(addresses) == sorted(
        ["2:32768/2", "2:42114/54520", "2:45056/49152", "2:65535/65535", "2:200/110", "2:200/110.65534"])
    # The same links in the same order as the framed report's rows.
    assert [(link["netmail"], link["arcmail"], link["files"]) for link in links] == [row[1:] for row in first]
    assert [link["files"] for link in links if link["address"] == "2:42114/54520"] == [70]

    samples = prom_samples((root / "rep.prom").read_text())
    sizes, oldest = link_samples(samples)
    assert sizes == {link["address"]: (link["netmail"], link["arcmail"], link["files"]) for link in links}
    assert oldest == {"2:42114/54520": kelva.FIXED_TIME}
    assert samples[("kelva_links", ())] == 6
    promtool_check(root / "rep.prom")


# ---------------------------------------------------------------------------
# Written whole or not at all.

def listing(directory):
    return sorted(os.listdir(directory))


@kelva.posix_only("files")
def test_new_report_mode_follows_the_umask_and_an_old_one_keeps_its_own(build, root):
    test_view.mixed_outbound(root)
    (root / "old.prom").write_bytes(b"old")
    (root / "old.prom").chmod(0o604)
    result = subprocess.run([kelva.binary(build), f"{root}/out", f"VIEW({MAIN},new.json)", f"VIEW({MAIN},old.prom)"],
                            cwd=root, env=kelva.base_env(), capture_output=True, preexec_fn=lambda: os.umask(0o027))
    assert result.returncode == test_view.SHORT_PACKET_EXIT
    assert stat.S_IMODE((root / "new.json").stat().st_mode) == 0o640
    assert stat.S_IMODE((root / "old.prom").stat().st_mode) == 0o604
    assert prom_samples((root / "old.prom").read_text())[("kelva_links", ())] == 3


def test_read_only_report_is_not_replaced(build, root):
    test_view.mixed_outbound(root)
    (root / "rep.prom").write_bytes(b"old")
    kelva.open_to_all(root)
    (root / "rep.prom").chmod(0o444)
    result = kelva.run_as_nobody(build, root, ["out", f"VIEW({MAIN},rep.prom)"])
    assert result.code == test_view.SHORT_PACKET_EXIT
    assert result.lines[-3:] == ["Writing: rep.prom", "can't create report file (Permission denied)", "Done"]
    assert kelva.read_bytes(root / "rep.prom") == b"old"
    assert "rep.prom" in listing(root) and not [name for name in listing(root) if name.startswith(".")]


@kelva.posix_only("files")
def test_link_is_followed_and_special_files_are_written_directly(build, root):
    test_view.mixed_outbound(root)
    (root / "keep").mkdir()
    (root / "keep/real.prom").write_bytes(b"old")
    (root / "rep.prom").symlink_to("keep/real.prom")
    (root / "full.json").symlink_to("/dev/full")
    os.mkfifo(root / "pipe.prom")
    got = []
    # The FIFO has its reader before the program opens it: one without a
    # reader is refused at once rather than waited for.
    fd = os.open(root / "pipe.prom", os.O_RDONLY | os.O_NONBLOCK)
    os.set_blocking(fd, True)

    def read_all():
        data = b""
        deadline = time.monotonic() + 30
        # Before the writer comes, a read finds no writer and ends at once.
        while time.monotonic() < deadline:
            chunk = os.read(fd, 65536)
            if chunk:
                data += chunk
            elif data:
                break
            else:
                time.sleep(0.01)
        got.append(data)

    reader = threading.Thread(target=read_all)
    reader.start()
    try:
        result = view_all(build, root, ["rep.prom", "pipe.prom"])
        reader.join(timeout=30)
    finally:
        os.close(fd)
    assert result.code == test_view.SHORT_PACKET_EXIT
    assert os.readlink(root / "rep.prom") == "keep/real.prom"
    assert kelva.read_bytes(root / "keep/real.prom").startswith(b"# HELP kelva_link_bytes")
    prom_samples((root / "keep/real.prom").read_text())
    assert listing(root / "keep") == ["real.prom"]
    assert stat.S_ISFIFO((root / "pipe.prom").stat().st_mode)
    assert got and got[0].startswith(b"# HELP kelva_link_bytes") and got[0].endswith(b"\n")
    prom_samples(got[0].decode())

    # No reader at all: no wait, and the report is not made.
    lonely = view_all(build, root, ["pipe.prom"])
    assert lonely.code == 8 and lonely.lines[-3:] == ["Writing: pipe.prom",
                                                       "can't create report file (No such device or address)", "Done"]

    full = view_all(build, root, ["full.json"])
    assert full.code == 101 and full.lines[-1] == "Runtime error 101"
    assert os.readlink(root / "full.json") == "/dev/full"
    assert not [name for name in listing(root) if name.startswith(".")]
    assert not [name for name in os.listdir("/dev") if name.startswith(".full")]


# /dev/stdout leads to the descriptor that the shell handed over: the
# report goes through it, into a pipe or into the very file opened there.
@kelva.posix_only("linux")
def test_standard_output_by_name_is_written_where_it_leads(build, root):
    test_view.mixed_outbound(root)
    piped = view_all(build, root, ["/dev/stdout"])
    assert piped.code == test_view.SHORT_PACKET_EXIT
    assert piped.lines[-2:] == ["Writing: /dev/stdout", "Done"]
    assert piped.stdout == test_view.mixed_report(build)

    (root / "kept").mkdir()
    with open(root / "kept/out.txt", "wb") as out:
        inode = os.fstat(out.fileno()).st_ino
        into_file = kelva.run(build, [f"{root}/out", f"VIEW({MAIN},/dev/stdout)"], cwd=root, stdout=out)
    assert into_file.code == test_view.SHORT_PACKET_EXIT
    assert (root / "kept/out.txt").stat().st_ino == inode
    assert kelva.read_bytes(root / "kept/out.txt") == test_view.mixed_report(build)
    assert listing(root / "kept") == ["out.txt"]


def fill(directory):
    """Fills the file system of directory to its last byte."""
    with open(directory / "filler", "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(b"f" * 4096)
        except OSError:
            pass
        try:
            while True:
                filler.write(b"f")
        except OSError:
            pass


@pytest.mark.parametrize("name", ["rep.txt", "rep.json", "rep.prom"])
def test_full_disk_stops_with_the_write_error_and_leaves_the_old_report(build, root, name):
    test_view.mixed_outbound(root)
    disk = root / "disk"
    disk.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,nr_inodes=64", "tmpfs", str(disk)],
                      capture_output=True).returncode != 0:
        pytest.skip("cannot mount a small tmpfs here")
    try:
        (disk / name).write_bytes(b"old report")
        # The report is only a few hundred bytes: the block of the old
        # report and of the new one must both be gone.
        fill(disk)
        result = kelva.run(build, [f"{root}/out", f"VIEW({MAIN},{disk}/{name})"], cwd=root)
        assert result.code == 101
        assert result.lines[-1] == "Runtime error 101"
        assert (disk / name).read_bytes() == b"old report"
        assert listing(disk) == ["filler", name]
    finally:
        subprocess.run(["umount", str(disk)], check=True)


@kelva.posix_only("prlimit")
def test_file_size_limit_stops_and_leaves_the_old_report(build, root):
    test_view.mixed_outbound(root)
    (root / "rep.json").write_bytes(b"old report")

    def limit():
        import resource
        resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))

    result = subprocess.run([kelva.binary(build), f"{root}/out", f"VIEW({MAIN},rep.json)"], cwd=root,
                            env=kelva.base_env(), capture_output=True, preexec_fn=limit)
    assert result.returncode == 101
    assert result.stderr.decode().splitlines()[-1] == "Runtime error 101"
    assert kelva.read_bytes(root / "rep.json") == b"old report"
    assert not [name for name in listing(root) if name.startswith(".")]


# inotify, through the C library: which names of a directory are created,
# opened for writing, written, closed after writing or moved.
IN_MODIFY, IN_CLOSE_WRITE, IN_OPEN = 0x2, 0x8, 0x20
IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x40, 0x80, 0x100, 0x200


def directory_events(directory, action):
    libc = ctypes.CDLL(None, use_errno=True)
    queue = libc.inotify_init1(os.O_NONBLOCK)
    assert queue >= 0
    mask = IN_MODIFY | IN_CLOSE_WRITE | IN_OPEN | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE
    assert libc.inotify_add_watch(queue, str(directory).encode(), mask) >= 0
    try:
        action()
        data = b""
        while True:
            try:
                chunk = os.read(queue, 65536)
            except BlockingIOError:
                break
            data += chunk
    finally:
        os.close(queue)
    events = []
    at = 0
    while at < len(data):
        _, event_mask, _, length = struct.unpack_from("iIII", data, at)
        name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
        events.append((name, event_mask & mask))
        at += 16 + length
    return events


@kelva.posix_only("inotify")
@pytest.mark.parametrize("name", ["rep.txt", "rep.json", "rep.prom"])
def test_watch_sees_only_a_rename_onto_the_report(build, root, name):
    test_view.mixed_outbound(root)
    reports = root / "reports"
    reports.mkdir()
    (reports / name).write_bytes(b"old report")
    events = directory_events(reports, lambda: view_all(build, root, [f"{reports}/{name}"]))
    assert [mask for event, mask in events if event == name] == [IN_MOVED_TO]
    # The directory itself is opened once, to make the file and rename it there.
    assert [mask for event, mask in events if event == ""] == [IN_OPEN]
    temporary = {event for event, _ in events if event not in (name, "")}
    assert len(temporary) == 1 and re.fullmatch(re.escape(f".{name}.") + r"\w{6}", temporary.pop())
    assert listing(reports) == [name]
    assert (reports / name).read_bytes() != b"old report"
    if name.endswith(".prom"):
        prom_samples((reports / name).read_text())


def operations(build, root, args):
    log = root / "operations.log"
    result = kelva.run(FAULT_BUILDS[build], args, cwd=root, env={"KELVA_FAULT_LOG": str(log)})
    assert result.code == test_view.SHORT_PACKET_EXIT, result.stderr
    kinds = [line.split()[1] for line in log.read_text().splitlines()]
    log.unlink()
    return kinds


# Every operation from the report's first on, failing or interrupted: the
# old report stays byte for byte unless a whole new one took its place,
# and no temporary file is left.
@kelva.posix_only("fault")
def test_failing_report_operations_leave_the_old_report(build, root):
    test_view.mixed_outbound(root)
    old = b'{"old": "report"}\n'
    (root / "rep.json").write_bytes(old)
    args = [f"{root}/out", f"VIEW({MAIN},rep.json)"]
    kinds = operations(build, root, args)
    assert kelva.read_bytes(root / "rep.json") != old
    clean = json.loads(kelva.read_bytes(root / "rep.json"))
    # From the opening of the report's directory to the rename onto the name.
    first = len(kinds) - 1 - kinds[::-1].index("create") - 3
    assert kinds[first:] == ["open", "stat", "stat", "create", "permissions", "write", "close", "rename", "close"]
    for n in range(first + 1, len(kinds) + 1):
        for fault in ["ENOENT", "EACCES", "EIO", "ENOSPC", "SIGTERM"]:
            (root / "rep.json").write_bytes(old)
            result = kelva.run(FAULT_BUILDS[build], args, cwd=root, env={"KELVA_FAULT": f"{n}:{fault}"})
            where = f"operation {n} ({kinds[n - 1]}) meeting {fault}"
            now = kelva.read_bytes(root / "rep.json")
            if now != old:
                assert json.loads(now)["links"] == clean["links"], where
            assert result.code in (8, 2, 5, 101, -15), where
            assert [name for name in listing(root) if name.startswith(".")] == [], where
