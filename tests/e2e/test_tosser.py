"""LOST and CHECK beside a real tosser: crashmail on node A (2:5020/52)
packs A's mail for node B (2:5020/1) into ZIP bundles in A's outbound and
lists them in B's flow file, binkd A sends them to binkd B, and crashmail
on B tosses what arrived into *.msg areas. Every message written on A must
arrive on B exactly once, whatever LOST did in between.

crashmail names a bundle by a time stamp (6b3bd30f.su0), lists it with
'^' (delete after sending) in the flow file of the flavour set for the link
(.flo by default, .clo with CRASH), and adds later mail to the same bundle
while it is not sent, listing it again only where no line names it yet. A
packet that it cannot add because the link's busy flag is there waits in
the packet directory as a .pkttmp file for its next run.
"""

import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import kelva
from test_binkd import make_nodes, poll, require, start_server, stop

pytestmark = kelva.posix_only("binkd")

CRASHMAIL = shutil.which("crashmail") or "/usr/bin/crashmail"
CRASHWRITE = shutil.which("crashwrite") or "/usr/bin/crashwrite"
ZIP = "/usr/bin/zip"
UNZIP = "/usr/bin/unzip"
A = "2:5020/52"
B = "2:5020/1"


def prefs(home, aka, inbound, outbound, nodes, export=()):
    """A crashmail configuration for a node whose files lie below home,
    with its links (nodes) and the links that get the echomail area TEST
    (export); duplicates are tossed like any message, so that a bundle
    delivered twice shows as messages twice."""
    for directory in ("mail", "pkt", "cmtmp", "msg/net", "msg/bad", "msg/test"):
        (home / directory).mkdir(parents=True, exist_ok=True)
    path = home / "crashmail.prefs"
    path.write_text("\n".join([
        'SYSOP "Sysop"',
        f'LOGFILE "{home}/crashmail.log"',
        "LOGLEVEL 6",
        "DEFAULTZONE 2",
        f'STATSFILE "{home}/crashmail.stats"',
        "DUPEMODE IGNORE",
        # Mail for a link goes into its last bundle while that is under
        # 100 KiB and not sent.
        "MAXBUNDLESIZE 100",
        f'INBOUND "{inbound}"',
        f'OUTBOUND "{outbound}"',
        f'PACKETDIR "{outbound}"',
        f'TEMPDIR "{home}/cmtmp"',
        f'CREATEPKTDIR "{home}/pkt"',
        f'PACKER "ZIP" "{ZIP} -jq %a %f" "{UNZIP} -jqo %a" "PK"',
        f"AKA {aka}",
        *nodes,
        f'NETMAIL "NETMAIL" {aka} MSG "{home}/msg/net"',
        f'AREA "BAD" {aka} MSG "{home}/msg/bad"',
        f'AREA "TEST" {aka} MSG "{home}/msg/test"',
        *(f"EXPORT {link}" for link in export),
    ]) + "\n")
    return path


def make_tossers(a, b, flavour=""):
    """crashmail for A, which packs netmail and echomail for B into ZIP
    bundles of that flavour, and for B, which tosses binkd's inbound."""
    for program in (CRASHMAIL, CRASHWRITE, ZIP, UNZIP):
        require(Path(program).exists(), f"{program} is not installed")
    a_prefs = prefs(a.home, A, a.home / "mail", a.outbound, [
        f'NODE {B} "ZIP" "" PACKNETMAIL {flavour}',
        f'ROUTE "{B}" "{B}" {A}',
    ], export=[B])
    b_prefs = prefs(b.home, B, b.inbound, b.outbound, [f'NODE {A} "ZIP" ""'], export=[A])
    return a_prefs, b_prefs


def crashmail(settings, *args):
    result = subprocess.run([CRASHMAIL, "SETTINGS", str(settings), *args], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=20)
    log = settings.parent / "crashmail.log"
    assert result.returncode == 0, result.stdout.decode(errors="replace") + log.read_text(errors="replace")


def write_mail(a_prefs, subjects):
    """A's sysop writes a netmail to B and an echomail in TEST for each
    subject; A's crashmail tosses them and packs them for B. crashmail
    names the packets it packs by the second, and zip replaces an entry of
    the same name: a batch starts in a second of its own, a little into it,
    as the seconds that time() gives lag the clock by up to a tick."""
    time.sleep(1.05 - time.time() % 1)
    mail = a_prefs.parent / "mail"
    text = a_prefs.parent / "message.txt"
    text.write_text("Hello from A\n")
    for subject in subjects:
        common = ["DIR", str(mail), "FROMNAME", "Sysop", "TEXT", str(text), "SUBJECT"]
        subprocess.run([CRASHWRITE, *common, f"net {subject}", "FROMADDR", A, "TONAME", "Sysop", "TOADDR", B],
                       check=True, capture_output=True, timeout=20)
        subprocess.run([CRASHWRITE, *common, f"echo {subject}", "FROMADDR", "2:5020/99", "AREA", "TEST",
                        "ORIGIN", "A"], check=True, capture_output=True, timeout=20)
    crashmail(a_prefs, "TOSS", "NOSECURITY")
    return [f"{kind} {subject}" for subject in subjects for kind in ("net", "echo")]


def bundles(a):
    return sorted(p for p in a.outbound.iterdir() if p.suffix[1:3] in ("su", "mo", "tu", "we", "th", "fr", "sa"))


def deliver(a, b, b_prefs):
    """binkd A polls B, and B's crashmail tosses what arrived. Returns
    the subjects of the messages in B's areas, and those that went bad."""
    server = start_server(b)
    try:
        poll(a, b)
    finally:
        stop(server)
    crashmail(b_prefs, "TOSS")
    return received(b.home, "net", "test"), received(b.home, "bad")


def received(home, *areas):
    """The subjects of the *.msg messages in the areas (a subject field
    of 72 bytes after the 36 of each name)."""
    return sorted(msg.read_bytes()[72:144].split(b"\0")[0].decode()
                  for area in areas for msg in (home / "msg" / area).glob("*.msg"))


def kelva_run(a, command, outbound=None):
    return kelva.run("kelva-2", [str(outbound or a.outbound), command], cwd=a.home)


def lost(a, command=f"LOST({A})", outbound=None):
    result = kelva_run(a, command, outbound)
    assert result.code == 0 and result.lines[-1] == "Done", result.text
    return [line for line in result.lines if line.startswith("Found: ")]


def findings(result):
    """CHECK's finding lines: those between its "Command: " line and
    "Done" that carry a label."""
    start = next(i for i, line in enumerate(result.lines) if line.startswith("Command: "))
    return [line for line in result.lines[start + 1:] if ": " in line]


def test_lost_rescues_a_deleted_flow_file(root):
    a, b = make_nodes(root)
    a_prefs, b_prefs = make_tossers(a, b)
    sent = write_mail(a_prefs, ["1", "2", "3"])
    [packed] = bundles(a)
    flow = a.outbound / "139c0001.flo"
    assert flow.read_text() == f"^{packed}\n"
    flow.unlink()

    assert lost(a) == [f"Found: {packed.name.upper()} for 5020/1, creating Flo, done"]
    assert flow.read_text() == f"^{packed}\n"
    assert deliver(a, b, b_prefs) == (sorted(sent), [])
    assert lost(a) == []


def test_outbound_through_a_symbolic_link_attaches_nothing_listed(root):
    """KELVA is given a link to A's outbound, and crashmail's lines name the
    outbound itself: the bundle is listed all the same, and a second line
    for it would be one that binkd finds gone once the first has sent it."""
    a, b = make_nodes(root)
    a_prefs, b_prefs = make_tossers(a, b)
    sent = write_mail(a_prefs, ["1", "2"])
    link = a.home / "outlink"
    link.symlink_to(a.outbound)
    listed = (a.outbound / "139c0001.flo").read_bytes()

    assert lost(a, outbound=link) == []
    assert (a.outbound / "139c0001.flo").read_bytes() == listed
    assert deliver(a, b, b_prefs) == (sorted(sent), [])


def crash_bundle_lost(root):
    """A packs for B as crash mail; the .clo that lists the bundle is
    lost."""
    a, b = make_nodes(root)
    a_prefs, b_prefs = make_tossers(a, b, flavour="CRASH")
    sent = write_mail(a_prefs, ["1", "2"])
    [packed] = bundles(a)
    clo = a.outbound / "139c0001.clo"
    assert clo.read_text() == f"^{packed}\n"
    clo.unlink()
    return a, b, a_prefs, b_prefs, sent, packed


def test_lost_with_the_tossers_flavour_gets_no_second_listing(root):
    """LOST(...,C) attaches the bundle where crashmail lists it; crashmail's
    next run adds to the same bundle, finds it listed and lists it no
    more."""
    a, b, a_prefs, b_prefs, sent, packed = crash_bundle_lost(root)
    assert lost(a, f"LOST({A},C)") == [f"Found: {packed.name.upper()} for 5020/1, creating Clo, done"]
    sent += write_mail(a_prefs, ["3"])
    assert bundles(a) == [packed]
    assert sorted(p.name for p in a.outbound.glob("*.?lo")) == ["139c0001.clo"]
    assert (a.outbound / "139c0001.clo").read_text() == f"^{packed}\n"
    assert deliver(a, b, b_prefs) == (sorted(sent), [])


def test_check_names_a_bundle_listed_in_two_flavours(root):
    """LOST given the wrong flavour (F) attaches the crash bundle to a .flo;
    crashmail's next run adds to the bundle and lists it in its .clo again.
    CHECK, before the poll, names the bundle listed twice."""
    a, b, a_prefs, b_prefs, sent, packed = crash_bundle_lost(root)
    assert lost(a, f"LOST({A},F)") == [f"Found: {packed.name.upper()} for 5020/1, creating Flo, done"]
    write_mail(a_prefs, ["3"])
    assert bundles(a) == [packed]
    for name in ("139c0001.clo", "139c0001.flo"):
        assert (a.outbound / name).read_text() == f"^{packed}\n"

    result = kelva_run(a, f"CHECK({A})")
    assert result.code == 8, result.text
    assert any(line.startswith("Listed twice: ") for line in findings(result)), result.text


def test_check_names_packets_that_wait_behind_a_stale_flag(root):
    """A stale busy flag of B is there when crashmail packs: it leaves the
    packet as a .pkttmp file in A's outbound, and CHECK names it."""
    a, b = make_nodes(root)
    a_prefs, _ = make_tossers(a, b)
    flag = a.outbound / "139c0001.bsy"
    flag.touch()
    os.utime(flag, (kelva.FIXED_TIME, kelva.FIXED_TIME))
    write_mail(a_prefs, ["1"])
    [waiting] = a.outbound.glob("*.pkttmp")
    assert not bundles(a)

    result = kelva_run(a, f"CHECK({A})")
    assert result.code == 8, result.text
    assert any(str(waiting) in line for line in findings(result)), result.text


def test_lost_leaves_a_zip_bundle_cut_short(root):
    """A bundle cut before its ZIP central directory (a copy or a disk that
    failed part way) is not attached: B's unzip could not unpack it, and
    B's tosser would put it aside as bad."""
    a, b = make_nodes(root)
    a_prefs, b_prefs = make_tossers(a, b)
    write_mail(a_prefs, ["1", "2"])
    [packed] = bundles(a)
    (a.outbound / "139c0001.flo").unlink()
    data = packed.read_bytes()
    end = data.rindex(b"PK\x05\x06")
    packed.write_bytes(data[:int.from_bytes(data[end + 16:end + 20], "little")])

    result = kelva_run(a, f"LOST({A})")
    assert result.code == 8, result.text
    # Its packet is not read: the link is the one that its name tells.
    [found] = [line for line in result.lines if line.startswith("Found: ")]
    assert re.fullmatch(rf"Found: {re.escape(packed.name.upper())} for \S+, damaged archive, error", found), found
    assert not list(a.outbound.glob("*.?lo"))
    assert deliver(a, b, b_prefs) == ([], [])
    assert not list(b.inbound.glob("*.bad"))
