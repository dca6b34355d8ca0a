"""Runs the real KELVA programs as a user would, on real directories."""

import io
import os
import pty
import re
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
# KELVA_WINDOWS=1 (the windows build tree's entries set it) runs every test
# on the Windows build, kelvaw.exe under Wine, in place of the two Linux
# builds.
WINDOWS = os.environ.get("KELVA_WINDOWS") == "1"
BUILDS = ("kelvaw",) if WINDOWS else ("kelva", "kelva-2")
WINE = shutil.which("wine") or "/usr/bin/wine"
# The sanitizers reserve more address space than any limit a test can set.
SANITIZED = os.environ.get("KELVA_SANITIZED") == "1"
# KELVA_SOAK multiplies the repetitions of the soak tests (1 by default): a
# stage of its own that hunts rare interleavings sets more.
SOAK = float(os.environ.get("KELVA_SOAK", "1"))
SYSTEM = {"kelva": "DOS", "kelva-2": "OS/2", "kelvaw": "Windows"}
USAGE_NAME = {"kelva": "KELVA", "kelva-2": "KELVA-2", "kelvaw": "KELVAW"}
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
    if WINDOWS:
        # Wine's installation and server (one for the whole run), and Wine's
        # own messages kept out of the program's standard error.
        env.update({name: os.environ[name] for name in ("WINEPREFIX", "HOME") if name in os.environ})
        env["WINEDEBUG"] = "-all"
    env.update(extra or {})
    return env


def binary(build):
    return str(BIN_DIR / (build + ".exe" if build == "kelvaw" else build))


def command(build):
    """The command line that starts a build: the program itself, or Wine
    with the Windows build."""
    return [WINE, binary(build)] if build == "kelvaw" else [binary(build)]


# Wine shows the Linux file system as drive Z:, and the Windows build names
# every path with its drive, as a Windows user's flow files do. The tests'
# directories are under /tmp: on the Windows build, the paths of /tmp in
# the files that a test makes are written with the drive, and those in what
# the program writes are taken back to the Linux ones, so that one
# expectation serves every build.
LINUX_TEMP = b"/tmp/"
WINDOWS_TEMP = b"Z:/tmp/"


def as_linux_paths(data):
    return data.replace(WINDOWS_TEMP, LINUX_TEMP) if WINDOWS else data


def as_windows_paths(data):
    return re.sub(rb"(?<!Z:)/tmp/", WINDOWS_TEMP, data) if WINDOWS else data


def shown_path(path):
    """A full path as the build names it: with the drive on the Windows
    build."""
    return f"Z:{path}" if WINDOWS and str(path).startswith("/") else str(path)


def read_bytes(path):
    """A file's bytes, the paths in it as the Linux builds write them."""
    return as_linux_paths(Path(path).read_bytes())


# A time zone three hours east of UTC, as TZ gives it: the Windows C
# runtime reads only a zone name, then the offset.
EAST_OF_UTC = "KLV-3" if WINDOWS else "<+03>-3"


# Why a test does not run on the Windows build: what it needs that Wine's
# Windows does not have, or that only the Linux builds have.
NOT_ON_WINDOWS = {
    "pty": "needs a pseudo-terminal: a Windows console is no POSIX terminal",
    "signals": "needs POSIX signals (Ctrl-C is a console control event there)",
    "prlimit": "needs prlimit's address-space and file-size limits",
    "strace": "needs strace on the program's system calls",
    "user": "needs another user, and POSIX permission bits that hold for it",
    "files": "needs symbolic links, FIFOs or POSIX permission bits on the disk",
    "binkd": "needs binkd for Linux beside the outbound",
    "names": "needs file names that a Windows disk cannot hold (not UTF-8, or with control characters)",
    "case": "needs names that differ in letter case alone, which Windows takes for one name",
    "inotify": "watches the files through inotify, which sees Wine open them for a look at their attributes or a rename",
    "fault": "needs the fault-injecting programs, built for Linux only",
    "linux": "checks what only the Linux builds have: the Debian package, the manual's examples, /dev/stdout",
}


def why(posix, windows):
    """The reason that a failure line gives in parentheses: the system's own
    words on a POSIX host, the kind's on the Windows build."""
    return windows if WINDOWS else posix


def posix_only(need):
    """Skips a test on the Windows build, saying what it needs."""
    import pytest

    return pytest.mark.skipif(WINDOWS, reason=f"Windows build: {NOT_ON_WINDOWS[need]}")


def skip_on_windows(need):
    """Skips the running test on the Windows build (for a helper that every
    test of a kind calls)."""
    if WINDOWS:
        import pytest

        pytest.skip(f"Windows build: {NOT_ON_WINDOWS[need]}")


def run(build, args, cwd, env=None, address_space=None, stdout=subprocess.PIPE, timeout=120, native=False):
    """Runs a build with standard error through a pipe (plain mode); with
    native, its output keeps the paths as the Windows build wrote them."""
    argv = [*command(build), *args]
    if address_space is not None:
        skip_on_windows("prlimit")
        # prlimit sets the limit and then runs the program in its place.
        # Python could set it in a pre-exec hook, but then it forks and
        # runs Python in the child, which costs several times the program's
        # own start; without one it starts a program by vfork.
        argv = [PRLIMIT, f"--as={address_space}:{address_space}", "--", *argv]
    def once():
        return subprocess.run(
            argv,
            cwd=cwd,
            env=base_env(env),
            stdin=subprocess.DEVNULL,
            stdout=stdout,
            stderr=subprocess.PIPE,
            timeout=timeout,
        )

    result = once()
    # The program writes its banner before anything else: a run under Wine
    # that ended with a failure and wrote nothing at all never started the
    # program (it happened in a run of the Windows lane), and is made
    # once more.
    if build == "kelvaw" and result.returncode != 0 and not result.stdout and not result.stderr:
        result = once()
    if native:
        return Run(result.returncode, result.stdout or b"", result.stderr)
    return Run(result.returncode, as_linux_paths(result.stdout or b""), as_linux_paths(result.stderr))


def run_pty(build, args, cwd, env=None, stdout_pty=False, timeout=60):
    """Runs a build with standard error on a pseudo-terminal (terminal mode).

    Standard output goes to a pipe, or to the same terminal when asked."""
    skip_on_windows("pty")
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
        path.write_bytes(as_windows_paths(content))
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
            tree[relative] = read_bytes(path)
    return tree


def copy_tree(source, target):
    shutil.copytree(source, target, symlinks=True, dirs_exist_ok=True)


def open_to_all(root):
    """Lets an unprivileged user into every file of root; skips the test
    when it cannot drop to one."""
    skip_on_windows("user")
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
