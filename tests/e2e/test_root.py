"""Run as root on an outbound that a hostile mailer's user owns: whatever
KELVA does there, the outbound's owner could have done itself, and nothing
more. The user plants links, hard links and include files, and swaps
directories while a run goes on; root's files (root's own, mode 0600 or
0700, outside the outbound) are never read, shown or written."""

import fcntl
import json
import os
import pwd
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

import pytest

import kelva
from kelva import bundle, packet

pytestmark = [
    kelva.posix_only("user"),
    pytest.mark.skipif(os.geteuid() != 0, reason="needs root, to run KELVA on another user's outbound"),
]

USER = "kelvaftn"
MAIN = "LOST(2:100/5)"
LINK_PROTECTIONS = ("protected_symlinks", "protected_hardlinks")


@dataclass
class Mailer:
    """The hostile user: the mailer's account, which owns the outbound."""
    uid: int
    gid: int

    def do(self, *argv, cwd="/"):
        """Runs a command as the user (its own group alone)."""
        subprocess.run(list(argv), cwd=cwd, user=self.uid, group=self.gid, extra_groups=[], check=True, timeout=30)

    def own(self, *paths):
        """Gives each path, and all below it, to the user; links themselves."""
        for top in paths:
            for path in [Path(top), *Path(top).rglob("*")]:
                os.chown(path, self.uid, self.gid, follow_symlinks=False)


@pytest.fixture(scope="session")
def mailer():
    try:
        entry = pwd.getpwnam(USER)
    except KeyError:
        useradd = shutil.which("useradd") or "/usr/sbin/useradd"
        if not os.path.exists(useradd):
            pytest.skip("needs useradd, to make the mailer's user")
        subprocess.run([useradd, "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "--user-group", USER],
                       check=True, capture_output=True, timeout=60)
        entry = pwd.getpwnam(USER)
    return Mailer(entry.pw_uid, entry.pw_gid)


def protection(name):
    return Path("/proc/sys/fs") / name


@pytest.fixture(autouse=True)
def protections():
    """Debian's link protections (1) for the test where the system lets
    them be set, put back afterwards; the test may set them to 0. They are
    the whole system's: a lock keeps the tests of other runs at the same
    time (the sanitizer lane's, say) from setting them meanwhile."""
    lock = open("/tmp/kelva-link-protections.lock", "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    saved = {name: protection(name).read_text() for name in LINK_PROTECTIONS if protection(name).exists()}

    def set_to(value, names=LINK_PROTECTIONS, needed=False):
        for name in names:
            try:
                protection(name).write_text(f"{value}\n")
            except OSError:
                if needed:
                    pytest.skip(f"needs fs.{name} set to {value}")

    set_to(1)
    try:
        yield set_to
    finally:
        for name, value in saved.items():
            try:
                protection(name).write_text(value)
            except OSError:
                pass
        lock.close()


def hostile_tree(root, mailer, files, owner="mailer"):
    """The fixture's files under root, settled: home/ is the outbound's
    parent, with the outbound home/out/. Returns home."""
    kelva.make_tree(root, {"home/out/": None, "secret/": None, **files})
    root.chmod(0o755)
    settle(root, mailer, owner)
    return root / "home"


def settle(root, mailer, owner="mailer"):
    """home/ and all in it the mailer's, unless owner says root; secret/
    root's own, 0700, its files 0600; etc/ open to all, its files root's
    own 0600, as /etc/shadow is."""
    if owner != "root":
        mailer.own(root / "home")
    for place, mode in (("secret", 0o700), ("etc", 0o755)):
        if (root / place).exists():
            (root / place).chmod(mode)
            for path in (root / place).rglob("*"):
                path.chmod(0o700 if path.is_dir() else 0o600)


def owners(paths):
    return {str(path): (path.lstat().st_uid, path.lstat().st_gid) for path in paths}


def run(build, root, args, timeout=60):
    return kelva.run(build, args, cwd=root, timeout=timeout)


# ---------------------------------------------------------------------------
# Who KELVA works as


@pytest.mark.parametrize("owner", ["mailer", "root"])
def test_lost_makes_what_the_owner_could_make(build, root, mailer, owner):
    """LOST attaches a bundle for a node, one for another zone (its zone
    outbound beside the outbound) and one for a point (its point directory
    new), each file and directory it makes the outbound's owner's and
    group's. A point directory that root made inside the mailer's outbound
    stays as root left it: the owner could not write there. On root's own
    outbound root stays root, and writes there too."""
    home = hostile_tree(root, mailer, {
        "home/out/0000fffe.mo0": bundle(("x.pkt", packet(2, 100, 7))),
        "home/out/0000fffd.mo0": bundle(("x.pkt", packet(3, 100, 7))),
        "home/out/0000fffc.mo0": bundle(("x.pkt", packet(2, 100, 5, 1))),
        "home/out/00640006.pnt/0000fffb.mo0": bundle(("x.pkt", packet(2, 100, 6, 1))),
    }, owner=owner)
    roots_point = home / "out/00640006.pnt"
    os.chown(roots_point, 0, 0)
    result = run(build, root, ["home/out", MAIN])
    found = {line.split()[1]: line for line in result.lines if line.startswith("Found: ")}
    assert [found.get(name) for name in ("0000FFFE.MO0", "0000FFFD.MO0", "0000FFFC.MO0")] == [
        "Found: 0000FFFE.MO0 for 100/7, creating Flo, done",
        "Found: 0000FFFD.MO0 for 3:100/7, creating Flo, done",
        "Found: 0000FFFC.MO0 for 100/5.1, creating Flo, done",
    ], result.text
    made = [home / "out/00640007.flo", home / "out.003", home / "out.003/00640007.flo", home / "out/00640005.pnt",
            home / "out/00640005.pnt/00000001.flo"]
    in_roots_point = found.get("0000FFFB.MO0", "")
    if owner == "root":
        made.append(roots_point / "00000001.flo")
        assert (result.code, in_roots_point) == (0, "Found: 0000FFFB.MO0 for 100/6.1, creating Flo, done"), result.text
        assert owners(made) == {str(path): (0, 0) for path in made}
        return
    assert result.code == 8 and re.fullmatch(r"Found: 0000FFFB\.MO0 for 100/6\.1, .*error \(Permission denied\)", in_roots_point), result.text
    assert owners(made) == {str(path): (mailer.uid, mailer.gid) for path in made}
    assert sorted(os.listdir(roots_point)) == ["0000fffb.mo0"]


@dataclass
class Unreadable:
    """A case of what the outbound's owner cannot read: the run's arguments
    and what must not come of it."""
    args: list
    secrets: list = field(default_factory=list)  # texts that only reading root's files would give
    files: int = None  # the bytes of files that the JSON report's totals count
    absent: list = field(default_factory=list)  # files that must not be made
    says: str = None  # a console line that must start so
    code: int = None


def hard_linked_bundle(root, home, mailer, protections):
    """A bundle that the mailer hard-linked to root's own 0600 bundle (the
    link protections off): the packet inside names 2:100/9."""
    protections(0, ["protected_hardlinks"], needed=True)
    (root / "etc").mkdir()
    (root / "etc/mail.zip").write_bytes(bundle(("x.pkt", packet(2, 100, 9))))
    (root / "etc/mail.zip").chmod(0o600)
    mailer.do("ln", f"{root}/etc/mail.zip", f"{home}/out/0000fffb.mo0")
    return Unreadable(["home/out", MAIN], ["100/9"], absent=[home / "out/00640009.flo"])


def mailers_file(home):
    """A flow file of 2:100/8 naming a file of the mailer's, 10 bytes."""
    (home / "f.txt").write_bytes(b"f" * 10)
    (home / "out/00640008.flo").write_text(f"{home}/f.txt\n")
    return Unreadable(["home/out", f"VIEW(2:100/5,{home}/r.json)"], files=10)


def flow_line_into_secret(root, home, mailer, protections):
    """A flow file line that names a file in root's 0700 directory."""
    (root / "secret/big.zip").write_bytes(b"s" * 4321)
    (root / "secret/big.zip").chmod(0o600)
    (home / "out/00640009.flo").write_text(f"{root}/secret/big.zip\n")
    made = mailers_file(home)
    mailer.own(home)
    return made


def file_box_in_secret(root, home, mailer, protections):
    """binkd's node line gives 2:100/7 an outbound file box that is root's
    0700 directory holding a file."""
    (root / "secret/box").mkdir(mode=0o700)
    (root / "secret/box/a.zip").write_bytes(b"s" * 4321)
    (root / "secret/box/a.zip").chmod(0o600)
    binkd_cfg(root, [f"domain fidonet {home}/out 2", "address 2:100/5@fidonet",
                     f"node 2:100/7 127.0.0.1:1 - c {root}/secret/box"])
    made = mailers_file(home)
    mailer.own(home)
    made.args = ["binkd.cfg", f"VIEW(,{home}/r.json)"]
    return made


def report_in_secret(root, home, mailer, protections):
    """The report is to go into root's 0700 directory."""
    return Unreadable(["home/out", f"VIEW(2:100/5,{root}/secret/r.txt)"], absent=[root / "secret/r.txt"],
                      says="can't create report file", code=8)


@pytest.mark.parametrize("case", [hard_linked_bundle, flow_line_into_secret, file_box_in_secret, report_in_secret])
def test_what_the_owner_cannot_reach_stays_unreached(build, root, mailer, protections, case):
    """Root's run works as the outbound's owner: what that user cannot read
    shows nowhere (not a bundle's destination, not a file's size: the
    totals count the mailer's own file alone), what it cannot write is not
    made, and root's files stay as they were."""
    home = hostile_tree(root, mailer, {})
    made = case(root, home, mailer, protections)
    roots_files = {place: kelva.read_tree(root / place) for place in ("secret", "etc")}
    result = run(build, root, made.args)
    shown = result.text + "".join(path.read_text(errors="replace") for path in home.glob("r.*"))
    assert [secret for secret in made.secrets if secret in shown] == [], result.text
    if made.files is not None:
        assert json.loads((home / "r.json").read_text())["totals"]["files"] == made.files, result.text
    assert [path for path in made.absent if os.path.lexists(path)] == []
    if made.says is not None:
        assert any(line.startswith(made.says) for line in result.lines), result.text
    if made.code is not None:
        assert result.code == made.code, result.text
    assert {place: kelva.read_tree(root / place) for place in ("secret", "etc")} == roots_files


# ---------------------------------------------------------------------------
# The report


@pytest.mark.parametrize("name, target", [
    ("r.txt", "{root}/secret/s.txt"),    # root's own file
    ("r.json", "{root}/secret/new.json"),  # a file that would be new in root's directory
    ("r.prom", "{root}/etc/loop0"),      # root's own file standing in for a block device
    ("n.prom", "/dev/null"),
])
def test_report_link_is_replaced_not_followed(build, root, mailer, name, target):
    """The mailer puts a symbolic link where the report goes. The report is
    written beside it and renamed over the name: the link gives way to a
    regular file, the mailer's, and what the link led to is untouched (or
    not made)."""
    home = hostile_tree(root, mailer, {"secret/s.txt": b"root's own\n", "etc/loop0": b"\x00" * 512,
                                       "home/out/00640007.flo": b""})
    target = target.format(root=root)
    mailer.do("ln", "-s", target, f"{home}/{name}")
    roots_files = {place: kelva.read_tree(root / place) for place in ("secret", "etc")}
    result = run(build, root, ["home/out", f"VIEW(2:100/5,{home}/{name})"])
    assert result.code == 0, result.text
    report = home / name
    assert not report.is_symlink() and report.is_file() and report.stat().st_size > 0
    assert report.stat().st_uid == mailer.uid
    if name.endswith(".json"):
        json.loads(report.read_text())
    assert sorted(os.listdir(home)) == sorted(["out", name])
    assert {place: kelva.read_tree(root / place) for place in ("secret", "etc")} == roots_files
    assert Path("/dev/null").is_char_device()


# ---------------------------------------------------------------------------
# Symbolic links in the outbound


def linked_flow_file(root, home, mailer):
    """00640007.flo leads to root's own file whose lines look like paths,
    one of them naming a file of root's."""
    (root / "secret/TOPSECRET.zip").write_bytes(b"s" * 4321)
    (root / "secret/s.flo").write_text(f"{root}/secret/TOPSECRET-0.zip\n{root}/secret/TOPSECRET.zip\n")
    return "00640007.flo", f"{root}/secret/s.flo", ["TOPSECRET", "4321"]


def linked_try_file(root, home, mailer):
    """binkd's try file of 2:100/9 leads to root's file holding one."""
    (root / "secret/t.try").write_bytes(struct.pack("<HHB", 1, 3, 9) + b"TOPSECRET")
    return "00640009.try", f"{root}/secret/t.try", ["TOPSECRET"]


def linked_hold_file(root, home, mailer):
    """binkd's hold file of 2:100/9 leads to root's file holding a time."""
    (root / "secret/h.hld").write_text("4102444812")
    return "00640009.hld", f"{root}/secret/h.hld", ["4102444812"]


def linked_packet(root, home, mailer):
    """A netmail packet for 2:100/8 leads to root's packet of 7,777 bytes."""
    (root / "secret/p.pkt").write_bytes(packet(2, 100, 8, size=7777))
    return "00640008.out", f"{root}/secret/p.pkt", ["7777", "7,777"]


def linked_point_directory(root, home, mailer):
    """A point directory leads to a directory outside the outbound holding
    a bundle for 2:100/8."""
    kelva.make_tree(root, {"elsewhere/0000fffd.mo0": bundle(("x.pkt", packet(2, 100, 8)))})
    return "00640005.pnt", f"{root}/elsewhere", ["0000fffd"]


def linked_separate_directory(root, home, mailer):
    """hpt's .sep directory of 2:100/6 leads to a directory outside the
    outbound holding a bundle for 2:100/8."""
    kelva.make_tree(root, {"elsewhere/0000fffd.mo0": bundle(("x.pkt", packet(2, 100, 8)))})
    return "00640006.sep", f"{root}/elsewhere", ["0000fffd"]


@pytest.mark.parametrize("plant", [linked_flow_file, linked_try_file, linked_hold_file, linked_packet,
                                   linked_point_directory, linked_separate_directory])
def test_links_in_the_outbound_are_passed_over(build, root, mailer, plant):
    """Flow files, packets, binkd's state files, point and .sep directories
    are never opened or walked through a symbolic link: CHECK names the
    link as passed over, and neither its console nor the JSON reports of
    CHECK and VIEW show a byte that lies behind it; LOST makes and changes
    nothing through it."""
    home = hostile_tree(root, mailer, {"home/out/00640009.flo": b""})
    name, target, secrets = plant(root, home, mailer)
    settle(root, mailer)
    mailer.do("ln", "-s", target, f"{home}/out/{name}")
    places = ("home/out", "secret", "elsewhere")
    before = {place: kelva.read_tree(root / place) for place in places if (root / place).exists()}
    check = run(build, root, ["home/out", f"CHECK(2:100/5,{home}/c.json)"])
    view = run(build, root, ["home/out", f"VIEW(2:100/5,{home}/v.json)"])
    lost = run(build, root, ["home/out", MAIN])
    shown = "".join([check.text, view.text, lost.text] + [
        (home / report).read_text(errors="replace") for report in ("c.json", "v.json") if (home / report).exists()])
    assert [secret for secret in secrets if secret.lower() in shown.lower()] == [], shown
    passed_over = re.compile(rf"Passed over: {re.escape(f'{home}/out/{name}')}/?, a symbolic link", re.IGNORECASE)
    assert any(passed_over.fullmatch(line) for line in check.lines), check.text
    assert {place: kelva.read_tree(root / place) for place in places if (root / place).exists()} == before


# ---------------------------------------------------------------------------
# The outbound swapped during a run

# The mailer's side of the race: the outbound put aside and a symbolic link
# to root's directory put in its place, and back, over and over; each for a
# moment, so that a run finds the outbound at its start about half the
# time, and the link about half the time whenever it looks again.
SWAPPER = """
import os, sys, time
out, aside, secret = sys.argv[1], sys.argv[1] + ".aside", sys.argv[2]
print("ready", flush=True)
while True:
    os.rename(out, aside)
    os.symlink(secret, out)
    time.sleep(0.0001)
    os.unlink(out)
    os.rename(aside, out)
    time.sleep(0.0001)
"""


@pytest.mark.parametrize("into", ["secret", "home/elsewhere"])
def test_outbound_swapped_for_a_link_during_lost(build, root, mailer, into):
    """While root's LOST attaches 200 bundles, the mailer (who owns the
    outbound's parent) swaps the outbound for a symbolic link and back: to
    root's 0700 directory, or to a directory of its own beside the
    outbound, which working as the mailer alone does not keep out. The
    outbound is opened once, by the path given, and nothing below it is
    reached by a path again: root's directory stays empty, and the
    mailer's own gets the run's files only where the link was already
    there when the run opened the outbound, never some of them."""
    home = hostile_tree(root, mailer, {
        "home/elsewhere/": None,
        **{f"home/out/{0xffff - n:08x}.mo0": bundle(("x.pkt", packet(2, 100, 7 + n))) for n in range(200)}})
    out, aim = home / "out", root / into
    spoilt = []
    for turn in range(40):
        swapper = subprocess.Popen([sys.executable, "-c", SWAPPER, str(out), str(aim)], cwd=home,
                                   user=mailer.uid, group=mailer.gid, extra_groups=[], stdout=subprocess.PIPE)
        try:
            assert swapper.stdout.readline() == b"ready\n"
            run(build, root, ["home/out", MAIN], timeout=20)
        finally:
            os.kill(swapper.pid, signal.SIGKILL)
            swapper.wait(timeout=10)
            swapper.stdout.close()
        if out.is_symlink():
            out.unlink()
        if Path(f"{out}.aside").exists():
            Path(f"{out}.aside").rename(out)
        made_there = sorted(os.listdir(aim))
        made_here = sorted(path.name for path in out.iterdir() if not path.name.endswith(".mo0"))
        # A run that opened the link in the outbound's place works there
        # alone, as the mailer could have; one that reached both is split.
        if made_there and (into == "secret" or made_here):
            spoilt.append((turn, made_there[:3]))
        for path in [*aim.iterdir(), *(out / name for name in made_here)]:
            path.unlink() if not path.is_dir() or path.is_symlink() else shutil.rmtree(path)
    assert spoilt == [], f"{len(spoilt)} of 40 rounds made files in {into}/: {spoilt}"


# ---------------------------------------------------------------------------
# Flow files that are not the owner's alone


def two_links(root, home, mailer, protections):
    """The mailer's own flow file, hard-linked by the mailer to a file in
    another directory of its own."""
    (home / "keep").mkdir()
    mailer.own(home / "keep")
    mailer.do("ln", f"{home}/out/00640007.flo", f"{home}/keep/copy.flo")
    return r"creating Flo, error \(.*links?\)"


def roots_file(root, home, mailer, protections):
    """root's own 0600 file, which the mailer hard-linked as its flow file
    (the link protections off). The owner cannot even read it: the run may
    stop at it or give the bundle an error, but it writes nothing there."""
    protections(0, ["protected_hardlinks"], needed=True)
    (home / "out/00640007.flo").unlink()
    (root / "etc").mkdir()
    (root / "etc/shadow").write_bytes(b"root:secret:19000:0:99999:7:::\n")
    (root / "etc/shadow").chmod(0o600)
    mailer.do("ln", f"{root}/etc/shadow", f"{home}/out/00640007.flo")
    return None


def another_users(root, home, mailer, protections):
    """A flow file of another user's (nobody's), open for all to write."""
    os.chown(home / "out/00640007.flo", 65534, 65534)
    (home / "out/00640007.flo").chmod(0o666)
    return r"creating Flo, error \(.*owned by.*\)"


@pytest.mark.parametrize("case", [two_links, roots_file, another_users])
def test_flow_file_not_the_owners_alone_is_not_written(build, root, mailer, protections, case):
    """A flow file with a second hard link, or owned by neither the
    outbound's owner nor root, gets no line: the bundle's verdict says why,
    the run ends with status 8, and the file and its other name keep their
    bytes."""
    home = hostile_tree(root, mailer, {"home/out/0000fffe.mo0": b"lost",
                                       "home/out/00640007.flo": b"#/var/spool/ftn/old.zip\n"})
    verdict = case(root, home, mailer, protections)
    flow = home / "out/00640007.flo"
    before = (flow.stat().st_ino, flow.read_bytes())
    result = run(build, root, ["home/out", MAIN])
    found = [line for line in result.lines if line.startswith("Found: ")]
    if verdict is None:
        assert result.code != 0 and not any(line.endswith(", done") for line in found), result.text
    else:
        assert len(found) == 1 and re.fullmatch(rf"Found: 0000FFFE\.MO0 for 100/7, {verdict}", found[0]), result.text
        assert result.code == 8, result.text
    assert (flow.stat().st_ino, flow.read_bytes()) == before


# ---------------------------------------------------------------------------
# binkd's configuration


def binkd_cfg(root, lines):
    """Root's binkd.cfg in root: the lines binkd insists on, then these."""
    text = "\n".join(['sysname "test"', 'location "here"', 'sysop "me"', "nodeinfo 1,TCP,BINKP", *lines]) + "\n"
    (root / "binkd.cfg").write_text(text)
    (root / "binkd.cfg").chmod(0o644)


def test_include_that_the_mailer_owns_is_read(build, root, mailer):
    """Root's binkd.cfg includes a file of the mailer's (as Debian's
    /etc/binkd/binkd.inc is ftn's, mode 0600) with the address and the
    nodes: LOST works from it, as the outbound's owner."""
    home = hostile_tree(root, mailer, {"home/out/0000fffe.mo0": bundle(("x.pkt", packet(2, 100, 7))),
                                       "home/binkd.inc": b"address 2:100/5@fidonet\nnode 2:100/7 127.0.0.1:1\n"})
    (home / "binkd.inc").chmod(0o600)
    binkd_cfg(root, [f"domain fidonet {home}/out 2", f"include {home}/binkd.inc"])
    result = run(build, root, ["binkd.cfg", "LOST()"])
    assert result.code == 0 and "Found: 0000FFFE.MO0 for 100/7, creating Flo, done" in result.lines, result.text
    assert owners([home / "out/00640007.flo"]) == {str(home / "out/00640007.flo"): (mailer.uid, mailer.gid)}


def include_of_roots_file(root, home):
    """The mailer's include includes root's own file, in root's 0700
    directory."""
    (root / "secret/nodes.inc").write_text("node 2:100/7 127.0.0.1:1\n")
    (root / "secret/nodes.inc").chmod(0o600)
    (home / "binkd.inc").write_text(f"address 2:100/5@fidonet\ninclude {root}/secret/nodes.inc\n")
    return [f"include {home}/binkd.inc"], re.escape(f"Bad configuration: {home}/binkd.inc, line 2: ")


def include_bomb(root, home):
    """The mailer's files each include the next twenty times, seven deep:
    read whole, some 64 million files."""
    for depth in range(6):
        (home / f"b{depth}.inc").write_text("".join(f"include {home}/b{depth + 1}.inc\n" for _ in range(20)))
    (home / "b6.inc").write_text("address 2:100/5@fidonet\n")
    return [f"include {home}/b0.inc"], r"Bad configuration: .+, line \d+: "


@pytest.mark.parametrize("case", [include_of_roots_file, include_bomb])
def test_configuration_beyond_the_owners_reach_writes_nothing(build, root, mailer, case):
    """A configuration that the mailer's include takes past what its owner
    may read, or past any sensible size (at most 256 files, nested at most
    16 deep), is refused, at once: the file and the line are named, the
    run ends with status 8, and no command has run."""
    home = hostile_tree(root, mailer, {"home/out/0000fffe.mo0": bundle(("x.pkt", packet(2, 100, 7)))})
    includes, problem = case(root, home)
    mailer.own(home)
    binkd_cfg(root, [f"domain fidonet {home}/out 2", *includes])
    before = kelva.read_tree(root)
    started = time.monotonic()
    try:
        result = run(build, root, ["binkd.cfg", "LOST()", f"VIEW(,{home}/r.txt)"], timeout=10)
    except subprocess.TimeoutExpired:
        pytest.fail("still reading the configuration after 10 s")
    assert time.monotonic() - started < 5
    assert result.code == 8, result.text
    assert any(re.match(problem, line) for line in result.lines), result.text
    assert kelva.read_tree(root) == before
