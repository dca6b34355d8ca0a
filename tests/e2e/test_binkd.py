"""LOST beside the real binkd.

Two binkd nodes talk over the loopback: node A (2:5020/52, the main address
that LOST gets) polls node B (2:5020/1, with the AKAs 1:5020/1 and
2:5020/1.3). What LOST attaches in A's outbound must be what binkd sends to
B, once and byte for byte, and cuts or deletes after sending as the line's
marker asks; a link that binkd has in a session must be left alone.

binkd keeps the mail for a zone other than its domain's default in an
outbound of its own beside the main one (outb.001 for zone 1), and a
point's mail in its boss's point directory (outb/139c0001.pnt/00000003.flo
for 2:5020/1.3). In a session it takes a busy flag for every AKA that the
other side presents, in the directory where that AKA's mail lies, and sends
the mail of all of them. A point that is one of B's AKAs thus gets its mail
in the session with B; binkd has no other way to reach a point with no host
of its own.
"""

import grp
import os
import pwd
import shutil
import signal
import socket
import subprocess
import time
import zipfile
from dataclasses import dataclass
from pathlib import Path

import pytest

import kelva
from kelva import bundle, packet

pytestmark = kelva.posix_only("binkd")

BINKD = shutil.which("binkd") or "/usr/sbin/binkd"
ON_CI = os.environ.get("CI") == "true"
NOBODY = (pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid)
MAIN = "LOST(2:5020/52)"


def require(condition, reason):
    """Skips the test when the condition fails, except on CI, where the
    machine is set up for every test and a missing piece is a failure."""
    if condition:
        return
    if ON_CI:
        pytest.fail(reason)
    pytest.skip(reason)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@dataclass
class Node:
    home: Path

    @property
    def conf(self):
        return self.home / "binkd.conf"

    @property
    def outbound(self):
        return self.home / "outb"

    @property
    def zone1_outbound(self):
        return self.home / "outb.001"

    @property
    def inbound(self):
        return self.home / "inb"

    @property
    def log(self):
        return self.home / "binkd.log"


def make_node(home, addresses, lines):
    """A node's directories and configuration. No passwords: every session
    is non-secure, and binkd sends to a non-secure link unless told not to
    (send-if-pwd)."""
    node = Node(home)
    for directory in ("outb", "inb", "tmp"):
        (home / directory).mkdir(parents=True)
    node.conf.write_text("\n".join([
        f"log {node.log}",
        "loglevel 6",
        "conlog 0",
        f"domain fidonet {node.outbound} 2",
        f"address {addresses}",
        f'sysname "{home.name}"',
        'sysop "Sysop"',
        'location "Loopback"',
        "nodeinfo 115200,TCP,BINKP",
        f"inbound {node.inbound}",
        f"inbound-nonsecure {node.inbound}",
        f"temp-inbound {home / 'tmp'}",
        f"pid-file {home / 'binkd.pid'}",
        # After a session the poller looks at its queue again at once
        # instead of a minute later, and quits when it is empty.
        "rescan-delay 1",
        *lines,
    ]) + "\n")
    return node


def make_nodes(root, *a_lines):
    """Node A and node B, B listening on a free port of the loopback."""
    require(Path(BINKD).exists(), f"{BINKD} is not installed")
    port = free_port()
    a = make_node(root / "a", "2:5020/52@fidonet", [
        f"node 2:5020/1@fidonet 127.0.0.1:{port} -",
        # No host: binkd never calls these, but sends their mail in the
        # session with B, which presents them as its AKAs.
        "node 1:5020/1@fidonet - -",
        "node 2:5020/1.3@fidonet - -",
        *a_lines,
    ])
    b = make_node(root / "b", "2:5020/1@fidonet 1:5020/1@fidonet 2:5020/1.3@fidonet", [
        f"listen 127.0.0.1:{port}",
        "node 2:5020/52@fidonet - -",
    ])
    return a, b


def logs(*nodes):
    """The nodes' binkd logs, for an assertion's message."""
    text = ""
    for node in nodes:
        log = node.log.read_text(errors="replace") if node.log.exists() else "(no log)\n"
        text += f"\n--- {node.log}\n{log}"
    return text


def as_user(argv, user):
    """argv run as the given (uid, gid) with no other groups; setpriv
    executes it in its own place, so the process keeps the pid."""
    if user is None:
        return argv
    uid, gid = user
    return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", *argv]


def start(argv, user=None):
    """A binkd process in a process group of its own: binkd forks a process
    for each session, and stop() ends those with it."""
    return subprocess.Popen(as_user(argv, user), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def stop(process):
    """Ends a process that start() began, and the sessions it forked:
    SIGTERM first, for binkd to end them and remove its flags, then
    SIGKILL for what is left."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            break
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
    process.wait(timeout=5)


def start_server(b, user=None):
    """binkd B as a server in the foreground, once it listens."""
    server = start([BINKD, "-s", str(b.conf)], user)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if b.log.exists() and "servmgr listen on" in b.log.read_text(errors="replace"):
            return server
        if server.poll() is not None:
            break
        time.sleep(0.05)
    stop(server)
    pytest.fail(f"binkd B does not listen{logs(b)}")


def start_poll(a, user=None):
    """binkd A as a client that calls B once and quits when its queue is
    empty (-p); -P makes the poll (a .dlo file) that has it call."""
    return start([BINKD, "-p", "-P", "2:5020/1", str(a.conf)], user)


def finish(poller, a, b):
    try:
        poller.wait(timeout=20)
    except subprocess.TimeoutExpired:
        pytest.fail(f"binkd A did not finish its poll{logs(a, b)}")
    assert poller.returncode == 0, logs(a, b)


def poll(a, b, user=None):
    poller = start_poll(a, user)
    try:
        finish(poller, a, b)
    finally:
        stop(poller)


def lost(a):
    result = kelva.run("kelva-2", [str(a.outbound), MAIN], cwd=a.home)
    assert result.code == 0 and result.lines[-1] == "Done", result.text
    return sorted(line for line in result.lines if line.startswith("Found: "))


# Lost bundles in A's outbound for B and its AKAs, each with its packet's
# destination and what binkd does with it after sending: an address
# difference name is the tosser's again (#, cut to nothing), any other is
# deleted (^). The time-stamp names name no link of A by the name rule.
@dataclass
class Lost:
    path: str  # below A's outbound
    destination: tuple  # zone, net, node, point
    shown: str  # the destination on LOST's console
    cut: bool  # cut to nothing rather than deleted

    @property
    def name(self):
        return self.path.rsplit("/", 1)[-1]


NODE_BUNDLE = Lost("00000033.mo0", (2, 5020, 1, 0), "5020/1", True)
NODE_STAMP = Lost("5f3a2b1c.tu0", (2, 5020, 1, 0), "5020/1", False)
POINT_BUNDLE = Lost("139c0001.pnt/0000fffd.we0", (2, 5020, 1, 3), "5020/1.3", True)
POINT_STAMP = Lost("7c8d9e0f.sa0", (2, 5020, 1, 3), "5020/1.3", False)  # LOST makes the point directory
ZONE1_STAMP = Lost("6a7b8c9d.fr0", (1, 5020, 1, 0), "1:5020/1", False)  # LOST makes outb.001
ALL_LOST = [NODE_BUNDLE, NODE_STAMP, POINT_BUNDLE, POINT_STAMP, ZONE1_STAMP]


def put_bundles(a, losts, padding=0):
    """Writes the bundles, each a ZIP with a packet for its destination;
    padding adds that many incompressible bytes to each. Returns the bytes
    of each bundle by name."""
    sent = {}
    for index, item in enumerate(losts):
        content = packet(*item.destination) + os.urandom(padding) + bytes([index])
        data = bundle((f"{item.name[:8]}.pkt", content), compression=zipfile.ZIP_STORED)
        path = a.outbound / item.path
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        sent[item.name] = data
    return sent


def found(losts, verdict="creating Flo, done"):
    return sorted(f"Found: {item.name.upper()} for {item.shown}, {verdict}" for item in losts)


def flow_files(a):
    return sorted(str(p.relative_to(a.home)) for p in a.home.glob("outb*/**/*.?lo"))


def check_delivered(a, b, sent, losts):
    """B got every bundle once and byte for byte; A's outbound keeps only
    the bundles cut to nothing and the directories."""
    got = {p.name: p.read_bytes() for p in b.inbound.iterdir()}
    assert sorted(got) == sorted(sent), logs(a, b)
    for name, data in sent.items():
        assert got[name] == data, f"{name} arrived changed{logs(a, b)}"
    expected = {item.path: b"" for item in losts if item.cut}
    if any(item.destination[3] for item in losts):
        expected["139c0001.pnt/"] = None
    assert kelva.read_tree(a.outbound) == expected, logs(a, b)
    assert kelva.read_tree(a.zone1_outbound) == {}, logs(a, b)


def test_lost_bundles_reach_the_link_through_binkd(root):
    a, b = make_nodes(root)
    sent = put_bundles(a, ALL_LOST)
    assert lost(a) == found(ALL_LOST)
    assert flow_files(a) == ["outb.001/139c0001.flo", "outb/139c0001.flo", "outb/139c0001.pnt/00000003.flo"]

    server = start_server(b)
    try:
        poll(a, b)
    finally:
        stop(server)
    check_delivered(a, b, sent, ALL_LOST)
    # Everything is sent: nothing is lost any more.
    assert lost(a) == []


def test_link_in_a_session_is_busy(root):
    """While binkd sends a large bundle to B, slowed down, it holds the
    busy flags of all of B's AKAs: LOST attaches nothing for any of them.
    Once the session is over, the next LOST and poll deliver the rest."""
    a, b = make_nodes(root, "limit-rate all 64k *")
    losts = [NODE_STAMP, POINT_STAMP, ZONE1_STAMP]
    sent = put_bundles(a, losts)
    # The session's large bundle, listed: about four seconds at 64 KiB/s.
    sent.update(put_bundles(a, [NODE_BUNDLE], padding=256 * 1024))
    listed = f"#{a.outbound}/{NODE_BUNDLE.name}\n".encode()
    (a.outbound / "139c0001.flo").write_bytes(listed)

    server = start_server(b)
    poller = None
    try:
        poller = start_poll(a)
        # binkd takes the flags one after the other once B has told its AKAs.
        flags = [a.outbound / "139c0001.bsy", a.zone1_outbound / "139c0001.bsy",
                 a.outbound / "139c0001.pnt/00000003.bsy"]
        deadline = time.monotonic() + 10
        while not all(f.exists() for f in flags) and time.monotonic() < deadline and poller.poll() is None:
            time.sleep(0.02)
        assert all(f.exists() for f in flags), f"binkd A took no busy flags{logs(a, b)}"

        assert lost(a) == found(losts, "busy")
        assert kelva.read_bytes(a.outbound / "139c0001.flo") == listed
        # The poll's .dlo goes at some moment of the session.
        assert [f for f in flow_files(a) if not f.endswith(".dlo")] == ["outb/139c0001.flo"]
        assert all(f.exists() for f in flags), "LOST took binkd's busy flag away"

        finish(poller, a, b)

        assert lost(a) == found(losts)
        poll(a, b)
    finally:
        if poller:
            stop(poller)
        stop(server)
    check_delivered(a, b, sent, [*losts, NODE_BUNDLE])


def test_lost_as_root_beside_binkd_as_nobody(root):
    """A tosser and binkd commonly run as one user that owns the outbound,
    and LOST from root's crontab: what LOST makes there must belong to the
    outbound's owner, or binkd cannot take its busy flags there or change
    the flow files."""
    require(os.getuid() == 0, "needs root to run binkd as nobody")
    a, b = make_nodes(root)
    losts = [NODE_BUNDLE, NODE_STAMP, POINT_STAMP, ZONE1_STAMP]
    sent = put_bundles(a, losts)
    root.chmod(0o755)  # for nobody to reach the nodes' directories
    for path in [a.home, b.home, *a.home.rglob("*"), *b.home.rglob("*")]:
        os.chown(path, *NOBODY)

    assert lost(a) == found(losts)
    made = ["outb/139c0001.flo", "outb/139c0001.pnt", "outb/139c0001.pnt/00000003.flo", "outb.001",
            "outb.001/139c0001.flo"]
    owners = {name: (st.st_uid, st.st_gid) for name in made for st in [os.stat(a.home / name)]}

    server = start_server(b, NOBODY)
    try:
        poll(a, b, NOBODY)
    finally:
        stop(server)
    check_delivered(a, b, sent, losts)
    assert owners == {name: NOBODY for name in made}
