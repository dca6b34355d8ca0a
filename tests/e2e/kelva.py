"""Runs the real KELVA programs as a user would, on real directories."""

import io
import os
import pty
import select
import shutil
import struct
import subprocess
import tempfile
import time
import zipfile
from dataclasses import dataclass
from pathlib import Path

BIN_DIR = Path(os.environ.get("KELVA_BIN_DIR", Path(__file__).resolve().parents[2] / "build"))
SOURCE_DIR = Path(os.environ.get("KELVA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILDS = ("kelva", "kelva-2")
# The sanitizers reserve more address space than any limit a test can set.
SANITIZED = os.environ.get("KELVA_SANITIZED") == "1"
# KELVA_SOAK multiplies the repetitions of the soak tests (1 by default): a
# stage of its own that hunts rare interleavings sets more.
SOAK = float(os.environ.get("KELVA_SOAK", "1"))
SYSTEM = {"kelva": "DOS", "kelva-2": "OS/2"}
USAGE_NAME = {"kelva": "KELVA", "kelva-2": "KELVA-2"}
PRLIMIT = shutil.which("prlimit") or "/usr/bin/prlimit"


def soak_count(plain, sanitized):
    """How often a soak test repeats its run: the count for the plain
    programs, or the smaller one for the sanitized programs (each run costs
    five times as much there, and their runs look for memory faults on the
    paths that the plain runs find), times KELVA_SOAK."""
    return max(1, round((sanitized if SANITIZED else plain) * SOAK))


def footer_line(build):
    """The last line of a report, right-aligned in 66 columns."""
    footer = b"\x10 KELVA for " + SYSTEM[build].encode() + b", v1.01 \x11"
    return b" " * (66 - len(footer)) + footer

# A fixed, old time for every file of a fixture unless the case says otherwise.
FIXED_TIME = 1767268800  # 2026-01-01 12:00:00 UTC


def fixture_time(name):
    """The time a fixture's file gets: FIXED_TIME, but the current time for
    a busy flag, which stands for a mailer's session going on (an old one
    is stale)."""
    return time.time() if str(name).lower().endswith((".bsy", ".csy")) else FIXED_TIME


@dataclass
class Run:
    code: int
    stdout: bytes
    stderr: bytes

    @property
    def text(self):
        return self.stderr.decode("utf-8")

    @property
    def lines(self):
        return self.text.splitlines()


def base_env(extra=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "TZ": "UTC"}
    env.update(extra or {})
    return env


def binary(build):
    return str(BIN_DIR / build)


def run(build, args, cwd, env=None, address_space=None, stdout=subprocess.PIPE, timeout=120):
    """Runs a build with standard error through a pipe (plain mode)."""
    argv = [binary(build), *args]
    if address_space is not None:
        # prlimit sets the limit and then runs the program in its place.
        # Python could set it in a pre-exec hook, but then it forks and
        # runs Python in the child, which costs several times the program's
        # own start; without one it starts a program by vfork.
        argv = [PRLIMIT, f"--as={address_space}:{address_space}", "--", *argv]
    result = subprocess.run(
        argv,
        cwd=cwd,
        env=base_env(env),
        stdin=subprocess.DEVNULL,
        stdout=stdout,
        stderr=subprocess.PIPE,
        timeout=timeout,
    )
    return Run(result.returncode, result.stdout or b"", result.stderr)


def run_pty(build, args, cwd, env=None, stdout_pty=False, timeout=60):
    """Runs a build with standard error on a pseudo-terminal (terminal mode).

    Standard output goes to a pipe, or to the same terminal when asked."""
    master, slave = pty.openpty()
    process = subprocess.Popen(
        [binary(build), *args],
        cwd=cwd,
        env=base_env({"TERM": "xterm", **(env or {})}),
        stdin=subprocess.DEVNULL,
        stdout=slave if stdout_pty else subprocess.PIPE,
        stderr=slave,
    )
    os.close(slave)
    output = read_terminal(process, master, timeout)
    stdout = process.stdout.read() if process.stdout else b""
    code = process.wait(timeout=10)
    return Run(code, stdout, output)


def read_terminal(process, master, timeout=60):
    """Everything the process writes to its pseudo-terminal until it ends
    (or the time is up); closes the terminal's master side."""
    output = bytearray()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        elif process.poll() is not None:
            break
    os.close(master)
    return bytes(output)


def short_temp_dir():
    """A short directory under /tmp, so that paths stay within the DOS
    build's 79 characters."""
    return Path(tempfile.mkdtemp(prefix="k", dir="/tmp"))


def make_tree(root, files):
    """Creates files ({"out/a.flo": b"..."}) and directories ("out/x.pnt/": None)."""
    root = Path(root)
    for name, content in files.items():
        path = root / name
        if name.endswith("/"):
            path.mkdir(parents=True, exist_ok=True)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        os.utime(path, (fixture_time(name), fixture_time(name)))


def read_tree(root):
    """Every file below root with its bytes; directories as "name/": None."""
    root = Path(root)
    tree = {}
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root).as_posix()
        if path.is_symlink():
            tree[relative] = ("link", os.readlink(path))
        elif path.is_dir():
            tree[relative + "/"] = None
        else:
            tree[relative] = path.read_bytes()
    return tree


def copy_tree(source, target):
    shutil.copytree(source, target, symlinks=True, dirs_exist_ok=True)


def open_to_all(root):
    """Lets an unprivileged user into every file of root; skips the test
    when it cannot drop to one."""
    if os.getuid() != 0:
        import pytest

        pytest.skip("needs root to drop to an unprivileged user")
    for path in [Path(root), *Path(root).rglob("*")]:
        if not path.is_symlink():
            path.chmod(0o777 if path.is_dir() else 0o666)


def run_as_nobody(build, root, args):
    """Runs a build as an unprivileged user, so that permissions hold."""
    result = subprocess.run([binary(build), *args], cwd=root, env=base_env(), stdin=subprocess.DEVNULL,
                            capture_output=True, user=65534, group=65534, timeout=60)
    return Run(result.returncode, result.stdout, result.stderr)


def packet(zone, net, node, point=0, size=120):
    """A mail packet's first size bytes: a header naming the destination."""
    header = bytearray(max(size, 58))
    struct.pack_into("<HHHH", header, 0, 0, node, 0, 0)
    struct.pack_into("<H", header, 22, net)
    struct.pack_into("<H", header, 36, zone)
    struct.pack_into("<H", header, 52, point)
    return bytes(header[:size])


def bundle(*entries, compression=zipfile.ZIP_DEFLATED):
    """A ZIP of (name, bytes) entries."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", compression) as archive:
        for name, content in entries:
            archive.writestr(name, content)
    return data.getvalue()
