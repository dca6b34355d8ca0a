"""CHECK as a sysop runs it: the console in colour, the exit status, the
report for programs, nothing changed, and two findings that binkd itself
confirms beside it."""

import grp
import json
import os
import pwd
import time

import pytest

import kelva
from test_binkd import BINKD, logs, make_nodes, poll, start_server, stop
from test_entry import colour


def poll_once(a, b):
    """A polls B once, B's binkd running meanwhile; A's log after it."""
    server = start_server(b)
    try:
        poll(a, b)
    finally:
        stop(server)
    return a.log.read_text(errors="replace")


def test_findings_in_colour_exit_eight_and_nothing_changed(build, root):
    kelva.make_tree(root, {
        "out/0000fffe.mo0": b"lost",
        "out/00640003.flo": f"#{root}/out/gone.mo1\r\n".encode(),
        "out/00640008.hut": b"x",
    })
    before = kelva.read_tree(root / "out")
    result = kelva.run_pty(build, ["out", "CHECK(2:100/5,check.json)"], cwd=root)
    screen = result.stderr.decode("utf-8").replace("\r\n", "\n")
    assert result.code == 8, screen
    assert (colour(12) + "Lost bundle: " + colour(7) +
            f"{root}/out/0000fffe.mo0 for 100/7, LOST adds #{root}/out/0000fffe.mo0 to {root}/out/00640007.flo\n"
            in screen), screen
    assert colour(12) + "Missing file: " + colour(7) + f"{root}/out/gone.mo1, line 1 of" in screen, screen
    assert colour(12) + "Hold only: " + colour(7) + "2:100/8\n" in screen, screen
    assert screen.rstrip("\x1b[0m\n").endswith("Done"), screen
    assert kelva.read_tree(root / "out") == before
    findings = json.loads((root / "check.json").read_text())["findings"]
    assert [(f["kind"], f["link"]) for f in findings] == [
        ("lost-bundle", "2:100/7"), ("missing-file", "2:100/3"), ("hold-only", "2:100/8")]


@kelva.posix_only("files")
def test_links_and_special_files_are_named_never_read(build, root):
    """A flow file, a state file or a point directory that is a symbolic
    link, and a FIFO under a packet's name: none is read, each is named."""
    kelva.make_tree(root, {
        "out/.keep": b"",
        "secret/lines.txt": b"/etc/private/one\r\n/etc/private/two\r\n",
        "points/00000001.flo": f"{root}/points/gone.zip\r\n".encode(),
    })
    os.symlink("../secret/lines.txt", root / "out/00640007.flo")
    os.symlink("../secret/lines.txt", root / "out/00640007.try")
    os.symlink("../points", root / "out/00640005.pnt")
    os.mkfifo(root / "out/00640008.out")
    result = kelva.run(build, ["out", "CHECK(2:100/5,check.json)"], cwd=root, timeout=20)
    assert result.code == 8, result.text
    out = f"{root}/out/"
    names = ["00640005.pnt", "00640007.flo", "00640007.try", "00640008.out"]
    assert [line for line in result.lines if line.startswith("Passed over: ")] == [
        f"Passed over: {out}{names[0]}, a symbolic link", f"Passed over: {out}{names[1]}, a symbolic link",
        f"Passed over: {out}{names[2]}, a symbolic link", f"Passed over: {out}{names[3]}, not a regular file"]
    assert "private" not in result.text and "gone.zip" not in result.text
    report = (root / "check.json").read_text()
    assert "private" not in report
    assert [f["kind"] for f in json.loads(report)["findings"]] == ["passed-over"] * 4


def test_a_line_naming_a_directory_is_unusable(build, root):
    """A flow-file line that names a directory (left so by a truncation, or
    a path cut short) gives the mailer nothing to send but an error,
    whatever its marker: CHECK names each such line."""
    kelva.make_tree(root, {
        "spool/ftn/.keep": b"",
        "out/00640007.flo": f"^{root}/spool/ftn\r\n#{root}/spool/ftn/\r\n{root}/spool\r\n".encode(),
    })
    result = kelva.run(build, ["out", "CHECK(2:100/5,check.json)"], cwd=root)
    assert result.code == 8, result.text
    flow = f"{root}/out/00640007.flo"
    start = result.lines.index(next(line for line in result.lines if line.startswith("Command: "))) + 1
    assert result.lines[start:] == [
        f"Unusable line: {root}/spool/ftn, line 1 of {flow}: a directory",
        f"Unusable line: {root}/spool/ftn/, line 2 of {flow}: a directory",
        f"Unusable line: {root}/spool, line 3 of {flow}: a directory",
        "Done"], result.text
    findings = json.loads(kelva.read_bytes(root / "check.json"))["findings"]
    assert [(f["kind"], f["link"], f["path"]) for f in findings] == [("unusable-line", "2:100/7", flow)] * 3


def test_an_outbound_whose_mail_will_go_exits_zero(build, root):
    kelva.make_tree(root, {
        "out/0000fffe.mo0": b"listed",
        "out/00640007.flo": f"#{root}/out/0000fffe.mo0\n".encode(),
    })
    result = kelva.run(build, ["out", "CHECK(2:100/5)"], cwd=root)
    assert result.code == 0 and result.lines[-1] == "Done", result.text
    assert not any(":" in line for line in result.lines[result.lines.index(
        next(line for line in result.lines if line.startswith("Command: "))) + 1:-1]), result.text


@kelva.posix_only("binkd")
@pytest.mark.skipif(not os.path.exists(BINKD), reason="needs binkd")
def test_binkd_confirms_a_missing_file_a_directory_and_a_link_it_never_calls(root):
    """A's flow file for B names a file that is not there and a directory,
    beside a file that is; A's mail for 2:5020/2 is hold mail only. CHECK
    finds all three; binkd then fails the missing file and the directory
    in its session with B, and calls B but never 2:5020/2."""
    a, b = make_nodes(root, "node 2:5020/2@fidonet 127.0.0.1:1 -")
    (root / "real.txt").write_bytes(b"real")
    (root / "spool").mkdir()
    (a.outbound / "139c0001.flo").write_text(f"{root}/missing.txt\n^{root}/spool\n{root}/real.txt\n")
    (a.outbound / "139c0002.hlo").write_text(f"{root}/real.txt\n")
    result = kelva.run("kelva-2", [str(a.conf), "CHECK()"], cwd=root)
    assert result.code == 8, result.text
    assert f"Missing file: {root}/missing.txt, line 1 of {a.outbound}/139c0001.flo" in result.lines, result.text
    assert f"Unusable line: {root}/spool, line 2 of {a.outbound}/139c0001.flo: a directory" in result.lines, result.text
    assert "Hold only: 2:5020/2" in result.lines, result.text

    log = poll_once(a, b)
    assert f"start_file_transfer: {root}/missing.txt: No such file or directory" in log, logs(a, b)
    assert f"start_file_transfer: {root}/spool: No such file or directory" in log, logs(a, b)
    assert "call to 2:5020/1@fidonet" in log and "call to 2:5020/2" not in log, logs(a, b)
    assert (b.inbound / "real.txt").read_bytes() == b"real", logs(a, b)


@kelva.posix_only("user")
@pytest.mark.skipif(os.geteuid() != 0, reason="needs root, to make files that binkd's user cannot read")
def test_root_sees_what_the_mailer_cannot_read(build, root):
    """Run as root, CHECK judges files as the outbound's owner, whom the
    mailer runs as: a file that root made for itself the mailer cannot
    send, though root could."""
    kelva.make_tree(root, {
        "out/00640007.flo": f"{root}/files/report.zip\n{root}/files/open.zip\n".encode(),
        "files/report.zip": b"x",
        "files/open.zip": b"y",
    })
    nobody = pwd.getpwnam("nobody").pw_uid
    nogroup = grp.getgrnam("nogroup").gr_gid
    for path in (root / "out", root / "out/00640007.flo", root / "files/open.zip"):
        os.chown(path, nobody, nogroup)
    root.chmod(0o755)  # for the mailer, and so for the run as the mailer's user, to reach the outbound
    (root / "files/report.zip").chmod(0o600)
    result = kelva.run(build, ["out", "CHECK(2:100/5)"], cwd=root)
    assert result.code == 8, result.text
    assert [line for line in result.lines if line.startswith("Out of reach: ")] == [
        f"Out of reach: {root}/files/report.zip, the mailer cannot read it"], result.text


def test_a_bundle_listed_twice_and_what_a_tosser_or_zip_left(build, root):
    """The bundle that a crash link's tosser listed beside LOST's normal
    line, crashmail's packets that it could not pack, and zip's temporary
    file after a full disk: each is named. crashmail's long names exist
    only for the builds that see long names."""
    out = root / "out"
    kelva.make_tree(root, {
        "out/0000fffe.mo0": b"bundle",
        "out/00640007.flo": f"#{out}/0000fffe.mo0\n".encode(),
        "out/00640007.clo": f"^{out}/0000fffe.mo0\n".encode(),
        "out/5f3a2b1d_Echomail_2_100_14_0.pkttmp": kelva.packet(2, 100, 14, size=200),
        "out/5f3a2b1e_Crash_2_100_15_0.pkttmp": b"",
        "out/ziAb12Cd": b"",
    })
    now = time.time()
    for name, age in (("5f3a2b1d_Echomail_2_100_14_0.pkttmp", 3 * 3600), ("5f3a2b1e_Crash_2_100_15_0.pkttmp", 600),
                      ("ziAb12Cd", 2 * 24 * 3600)):
        os.utime(out / name, (now - age, now - age))
    before = kelva.read_tree(out)
    result = kelva.run(build, ["out", "CHECK(2:100/5,check.json)"], cwd=root)
    assert result.code == 8, result.text
    found = [line for line in result.lines if line.split(": ")[0] in (
        "Listed twice", "Tosser's packet", "Temporary file")]
    expected = [
        f"Listed twice: {out}/0000fffe.mo0, line 1 of {out}/00640007.clo and line 1 of {out}/00640007.flo:"
        " the mailer sends it twice"]
    if build != "kelva":
        expected += [f"Tosser's packet: {out}/5f3a2b1d_Echomail_2_100_14_0.pkttmp for 2:100/14, 3 hours old",
                     f"Tosser's packet: {out}/5f3a2b1e_Crash_2_100_15_0.pkttmp, empty, 10 minutes old"]
    expected += [f"Temporary file: {out}/ziAb12Cd, empty, 2 days old"]
    assert found == expected, result.text
    assert kelva.read_tree(out) == before
    findings = json.loads(kelva.read_bytes(root / "check.json"))["findings"]
    assert [(f["kind"], f["link"]) for f in findings] == [("listed-twice", "2:100/7")] + (
        [] if build == "kelva" else [("tosser-packet", "2:100/14"), ("tosser-packet", None)]) + [
        ("temporary-file", None)]


@kelva.posix_only("binkd")
@pytest.mark.skipif(not os.path.exists(BINKD), reason="needs binkd")
def test_binkd_sends_a_bundle_listed_twice_twice(root):
    """A's flow files of two flavours for B list one bundle. CHECK names it;
    binkd then sends it twice in its session with B."""
    a, b = make_nodes(root)
    bundle = a.outbound / "0000fffe.mo0"
    bundle.write_bytes(b"bundle")
    (a.outbound / "139c0001.flo").write_text(f"{bundle}\n")
    (a.outbound / "139c0001.clo").write_text(f"{bundle}\n")
    result = kelva.run("kelva-2", [str(a.conf), "CHECK()"], cwd=root)
    assert result.code == 8, result.text
    assert [line for line in result.lines if line.startswith("Listed twice: ")] == [
        f"Listed twice: {bundle}, line 1 of {a.outbound}/139c0001.clo and line 1 of {a.outbound}/139c0001.flo:"
        " the mailer sends it twice"], result.text

    log = poll_once(a, b)
    assert log.count(f"sent: {bundle}") == 2, logs(a, b)
