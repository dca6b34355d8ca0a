"""The whole node in one run: binkd's configuration in place of the
outbound, every domain's outbound with its zone outbounds, the address and
the stale age that the configuration gives. binkd itself reads each
configuration first, so that none is one that binkd would refuse."""
import json
import os
import shutil
import subprocess
import time

import pytest

import kelva
from kelva import bundle, packet

STAMP = "5f3a2b1c.su0"
BINKD = shutil.which("binkd") or "/usr/sbin/binkd"


def config(root, lines):
    """binkd.cfg in root: the lines binkd insists on, then these."""
    text = "\n".join(['sysname "test"', 'location "here"', 'sysop "me"', "nodeinfo 1,TCP,BINKP", *lines]) + "\n"
    (root / "binkd.cfg").write_text(text)
    if os.path.exists(BINKD):
        checked = subprocess.run([BINKD, "-d", "binkd.cfg"], cwd=root, capture_output=True, text=True, timeout=30)
        assert "domain" in checked.stdout, f"binkd refuses the configuration:\n{checked.stdout}{checked.stderr}"
    return "binkd.cfg"


def test_missing_outbound_of_a_domain_of_the_node_fails_the_run(build, root):
    """A domain whose outbound is not there, where the node has an address
    of its zone: the mailer was set up with a wrong path, and its mail has
    nowhere to wait. It is said, and the run exits 8."""
    kelva.make_tree(root, {"outb/.keep": b""})
    name = config(root, [f"domain fidonet {root}/outb 2", f"domain othernet {root}/gone 99",
                         "address 2:5020/52@fidonet 99:1/1@othernet"])
    result = kelva.run(build, [name, "CHECK()"], cwd=root)
    assert f"No outbound: {root}/gone/" in result.lines, result.text
    assert (result.code, result.lines[-1]) == (8, "Done"), result.text


def test_configuration_gives_the_outbounds_and_the_address(build, root):
    """Every domain's outbound and its zone outbounds are walked, each named
    on the console; an alias has none, and a domain whose outbound is not
    there holds no mail yet. LOST() takes the first address."""
    kelva.make_tree(root, {
        f"outb/{STAMP}": bundle(("x.pkt", packet(2, 5020, 1))),
        f"outb.003/{STAMP}": bundle(("x.pkt", packet(3, 5020, 3))),
        f"othernet/{STAMP}": bundle(("x.pkt", packet(99, 1, 7))),
        "nodes.inc": b"node 5020/1 127.0.0.1:1 - c boxes/1\n",
        "boxes/1/": None,
    })
    name = config(root, [f"domain fidonet {root}/outb 2", "domain fido alias-for fidonet",
                         f"domain othernet {root}/othernet 99", "domain gone gone 7",
                         "address 2:5020/52@fidonet 99:1/1@othernet", f"include {root}/nodes.inc"])
    result = kelva.run(build, [name, "LOST()"], cwd=root)
    assert result.code == 0, result.text
    assert result.lines[2:] == [
        f"Configuration: {root}/binkd.cfg", "Command: LOST() [- bytes used]", f"No outbound: {root}/gone/",
        f"Outbound: {root}/outb/", "Found: 5F3A2B1C.SU0 for 5020/1, creating Flo, done",
        f"Outbound: {root}/outb.003/", "Found: 5F3A2B1C.SU0 for 5020/3, creating Flo, done",
        f"Outbound: {root}/othernet/", "Found: 5F3A2B1C.SU0 for 1/7, creating Flo, done",
        "Done"]
    assert kelva.read_bytes(root / "othernet/00010007.flo") == f"^{root}/othernet/{STAMP}\n".encode()
    # VIEW with the address left empty too, its report given.
    result = kelva.run(build, [name, "VIEW(,r.txt)"], cwd=root)
    assert result.code == 0, result.text
    report = kelva.read_bytes(root / "r.txt")
    for address in (b"2:5020/1 ", b"3:5020/3 ", b"99:1/7 "):
        assert address in report


def test_kill_old_bsy_is_the_stale_age(build, root):
    """A busy flag two hours old is a session going on by default, and
    stale where binkd kills flags after an hour."""
    kelva.make_tree(root, {f"outb/{STAMP}": bundle(("x.pkt", packet(2, 5020, 1))), "outb/139c0001.bsy": b""})
    two_hours_ago = time.time() - 7200
    os.utime(root / "outb/139c0001.bsy", (two_hours_ago, two_hours_ago))
    result = kelva.run(build, [config(root, [f"domain fidonet {root}/outb 2", "address 2:5020/52"]), "LOST()"],
                       cwd=root)
    assert result.code == 0 and "Found: 5F3A2B1C.SU0 for 5020/1, busy" in result.lines, result.text
    config(root, [f"domain fidonet {root}/outb 2", "address 2:5020/52", "kill-old-bsy 1h"])
    result = kelva.run(build, ["binkd.cfg", "LOST()"], cwd=root)
    assert result.code == 8
    assert [line for line in result.lines if line.startswith("Found:")][0].startswith(
        "Found: 5F3A2B1C.SU0 for 5020/1, busy, flag of "), result.text


@pytest.mark.parametrize("line, where, message", [
    ("domain fidonet outb", "binkd.cfg, line 5", "domain: 3 or 4 arguments required"),
    ("include missing.inc", "binkd.cfg, line 5", "include missing.inc: not found"),
    ("kill-old-bsy soon", "binkd.cfg, line 5", "kill-old-bsy: a time such as 12h expected"),
])
def test_line_that_cannot_be_read_writes_nothing(build, root, line, where, message):
    """The file and the line are named, the run ends with status 8, and no
    command has run."""
    kelva.make_tree(root, {f"outb/{STAMP}": bundle(("x.pkt", packet(2, 5020, 1)))})
    text = ["sysop me", "domain fidonet outb 2", "address 2:5020/52", "# a comment", line]
    (root / "binkd.cfg").write_text("\n".join(text) + "\n")
    before = kelva.read_tree(root)
    result = kelva.run(build, ["binkd.cfg", "LOST()", "VIEW(,r.txt)"], cwd=root)
    assert result.code == 8
    assert result.lines[2:] == [f"Configuration: {root}/binkd.cfg", f"Bad configuration: {root}/{where}: {message}"]
    assert kelva.read_tree(root) == before


def test_empty_address_needs_a_configuration(build, root):
    (root / "out").mkdir()
    result = kelva.run(build, ["out", "LOST()"], cwd=root)
    assert result.code != 0 and any("invalid address" in line for line in result.lines), result.text


def binkd_poll(root):
    """binkd calls every link that it has mail for, once, and says whom."""
    result = subprocess.run([BINKD, "-p", "binkd.cfg"], cwd=root, capture_output=True, text=True, timeout=60)
    return result.stdout + result.stderr


@pytest.mark.skipif(not os.path.exists(BINKD), reason="needs binkd")
def test_link_state_as_binkd_leaves_it(build, root):
    """binkd calls a link whose port refuses: its try file counts the
    failure and keeps the message, and at the try limit binkd holds the
    link (.hld) and counts again. A link with only hold mail binkd never
    calls. The report for machines tells each, with the busy flags and the
    files of a link's outbound file box; promtool takes the Prometheus
    one."""
    kelva.make_tree(root, {
        "outb/139c0001.flo": f"{root}/f.txt\n".encode(),
        "outb/139c0002.hlo": f"{root}/f.txt\n".encode(),
        "f.txt": b"x" * 100,
        "box3/file.zip": b"y" * 50,
    })
    config(root, [f"domain fidonet {root}/outb 2", "address 2:5020/52@fidonet", "try 2", "hold 1h",
                  "kill-old-bsy 1h", "printq", "node 5020/1 127.0.0.1:1", "node 5020/2 127.0.0.1:1",
                  f"node 5020/3 127.0.0.1:1 - c {root}/box3"])
    log = binkd_poll(root)
    assert "connection to 2:5020/1@fidonet failed" in log and "connection to 2:5020/2" not in log, log

    def links():
        result = kelva.run(build, ["binkd.cfg", "VIEW(,r.json)"], cwd=root)
        assert result.code == 0, result.text
        return {link["address"]: link for link in json.loads((root / "r.json").read_text())["links"]}

    first = links()
    assert first["2:5020/1"]["tries"] == {"failed": 1, "succeeded": 0, "message": "Connection refused"}
    assert first["2:5020/1"]["holdUntil"] is None and first["2:5020/1"]["flavours"] == "f"
    assert (first["2:5020/2"]["flavours"], first["2:5020/2"]["holdOnly"]) == ("h", True)
    assert (first["2:5020/3"]["files"], first["2:5020/3"]["flavours"]) == (50, "c")

    binkd_poll(root)
    before = time.time()
    (root / "outb/139c0001.bsy").write_bytes(b"")
    os.utime(root / "outb/139c0001.bsy", (before - 7200, before - 7200))
    second = links()
    held = second["2:5020/1"]
    assert held["tries"]["failed"] == 0, held
    assert before + 3000 < held["holdUntilUnix"] < before + 3700, held
    assert held["busy"]["csy"] is None and held["busy"]["bsy"]["stale"] is True, held
    assert 7100 < held["busy"]["bsy"]["ageSeconds"] < 7300, held

    result = kelva.run(build, ["binkd.cfg", "VIEW(,kelva.prom)"], cwd=root)
    assert result.code == 0, result.text
    text = (root / "kelva.prom").read_text()
    assert 'kelva_link_hold_only{address="2:5020/2",zone="2"} 1' in text
    assert 'kelva_link_busy_flag_stale{address="2:5020/1",zone="2",flag="bsy"} 1' in text
    promtool = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True, text=True,
                              timeout=60)
    assert promtool.returncode == 0, promtool.stdout + promtool.stderr


def test_zone_outbound_bundle_names_by_the_address_of_that_zone(build, root):
    """A bundle's name is the difference from the node's address in the
    zone of its outbound: binkd's configuration gives that address."""
    kelva.make_tree(root, {"outb/": None, "outb.001/00000005.mo0": b"not an archive"})
    config(root, [f"domain fidonet {root}/outb 2", "address 2:5020/52@fidonet 1:123/45@fidonet"])
    result = kelva.run(build, ["binkd.cfg", "LOST()"], cwd=root)
    assert result.code == 0 and "Found: 00000005.MO0 for 123/40, creating Flo, done" in result.lines, result.text
    assert kelva.read_bytes(root / "outb.001/007b0028.flo") == f"#{root}/outb.001/00000005.mo0\n".encode()


def test_mail_for_a_link_that_binkd_never_calls(build, root):
    """A link renumbered from 5020/2 to 5020/12: LOST attaches the bundle
    that the tosser made for the old address to the old address's flow
    file, and CHECK names that node, which no node line gives; binkd
    indeed calls 5020/12 and not 5020/2. A point's mail (the point calls)
    and hold mail are not named. Where a defnode line gives hosts, binkd
    calls every link, and no node is named."""
    kelva.make_tree(root, {
        f"outb/{STAMP}": bundle(("x.pkt", packet(2, 5020, 2))),
        "outb/139c000c.flo": f"{root}/f.txt\n".encode(),
        "outb/139c000c.pnt/00000001.flo": f"{root}/f.txt\n".encode(),
        "outb/139c0003.hlo": f"{root}/f.txt\n".encode(),
        "f.txt": b"x",
    })
    lines = [f"domain fidonet {root}/outb 2", "address 2:5020/52@fidonet", "printq", "node 5020/12 127.0.0.1:1"]
    name = config(root, lines)
    result = kelva.run(build, [name, "LOST()", "CHECK(,r.json)"], cwd=root)
    assert result.code == 8, result.text
    assert "Found: 5F3A2B1C.SU0 for 5020/2, creating Flo, done" in result.lines, result.text
    assert [line for line in result.lines if line.startswith(("No node line: ", "Hold only: "))] == [
        "Hold only: 2:5020/3",
        "No node line: 2:5020/2@fidonet, nor a defnode line with hosts: binkd never calls it"], result.text
    findings = json.loads((root / "r.json").read_text())["findings"]
    assert [(f["kind"], f["link"], f["path"]) for f in findings] == [
        ("hold-only", "2:5020/3", None), ("no-node-line", "2:5020/2", None)]
    if os.path.exists(BINKD):
        log = binkd_poll(root)
        assert "connection to 2:5020/12@fidonet failed" in log and "2:5020/2@" not in log, log

    config(root, lines + ["defnode -nr 127.0.0.1:1"])
    result = kelva.run(build, ["binkd.cfg", "CHECK()"], cwd=root)
    assert [line for line in result.lines if line.startswith(("No node line: ", "Hold only: "))] == [
        "Hold only: 2:5020/3"], result.text
    if os.path.exists(BINKD):
        assert "connection to 2:5020/2@fidonet failed" in binkd_poll(root)
