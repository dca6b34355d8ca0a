"""LOST and VIEW beside a live tosser, under signals and limits, and over
files that are not what their names say."""

import os
import pty
import random
import re
import resource
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

import kelva

MAIN = "LOST(2:100/5)"
FAULT_BUILDS = {"kelva": "kelva-fault", "kelva-2": "kelva-2-fault"}
STRACE = shutil.which("strace")
needs_strace = pytest.mark.skipif(STRACE is None or kelva.SANITIZED, reason="needs strace, unsanitized programs")


def lost(build, root, **kwargs):
    return kelva.run(build, ["out", MAIN], cwd=root, **kwargs)


def found_lines(result):
    return [line for line in result.lines if line.startswith("Found: ")]


def run_measured(build, args, cwd, limits=(), timeout=120):
    """Runs a build as kelva.run does, with resource limits; answers the
    run and the peak resident memory of the program in bytes."""

    def apply_limits():
        for which, value in limits:
            resource.setrlimit(which, (value, value))

    with open(cwd / "stdout.bin", "w+b") as stdout, open(cwd / "stderr.bin", "w+b") as stderr:
        process = subprocess.Popen([kelva.binary(build), *args], cwd=cwd, env=kelva.base_env(),
                                   stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr, preexec_fn=apply_limits)
        deadline = time.monotonic() + timeout
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid == process.pid:
                break
            if time.monotonic() > deadline:
                process.kill()
                raise AssertionError("the run did not end")
            time.sleep(0.01)
        process.returncode = os.waitstatus_to_exitcode(status)
        stdout.seek(0)
        stderr.seek(0)
        result = kelva.Run(process.returncode, stdout.read(), stderr.read())
    (cwd / "stdout.bin").unlink()
    (cwd / "stderr.bin").unlink()
    return result, usage.ru_maxrss * 1024


def sparse_file(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


# --- signals and the busy flag ------------------------------------------


def start_on_pty(argv, cwd, env=None):
    master, slave = pty.openpty()
    process = subprocess.Popen(argv, cwd=cwd, env=kelva.base_env({"TERM": "xterm", **(env or {})}),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    return process, master


def finish_on_pty(process, master, timeout=60):
    screen = kelva.read_terminal(process, master, timeout)
    return process.wait(timeout=10), screen


def wait_for_operation(log, kind, count=1, timeout=20):
    """Waits until the fault build's operation log names count operations
    of the kind: the program is then at the last of them."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if log.exists() and len(re.findall(rf"^\d+ {kind}$", log.read_text(), re.M)) >= count:
            return
        time.sleep(0.005)
    raise AssertionError(f"no {kind} operation")


def fault_kinds(build, root, args):
    """The kinds of the operations of a clean run of the fault build."""
    log = root / "ops.log"
    kelva.run(FAULT_BUILDS[build], args, cwd=root, env={"KELVA_FAULT_LOG": str(log)})
    kinds = [line.split()[1] for line in log.read_text().splitlines()]
    log.unlink()
    return kinds


def check_whole_lines(root, before):
    """Every flow file holds its old bytes, or those and whole lines."""
    for path in (root / "out").rglob("*"):
        if not re.search(r"\.[a-z]lo$", path.name):
            continue
        old = before.get(path.relative_to(root).as_posix(), b"")
        data = path.read_bytes()
        assert data.startswith(old), path
        added = data[len(old):]
        assert added == b"" or re.fullmatch(rb"(#[^\r\n]+\r?\n)+", added), (path, added)


# LOST opens a lost bundle through the outbound's directory held open, by
# name, and makes its flag and flow files there: strace's path filter,
# given the directory without its separator, takes the calls made inside
# it (the bundle's open first, then the flag's create).
def inside_outbound(root):
    return ["-P", str(root / "out")]


# A signal that arrives as the flag is made ends the program with nothing
# left. strace holds back the return of the create of the flag's hidden
# draft (the signal comes once the draft is there, as its content is
# written), or of the link that gives the flag its name (the flag is
# there, holding the process id, and the draft still too). Without the
# signals held back across create-and-hold, a zero-byte flag stayed.
@kelva.posix_only("signals")
@needs_strace
@pytest.mark.parametrize("name", ["SIGTERM", "SIGHUP"])
@pytest.mark.parametrize("moment", ["draft", "link"])
def test_signal_as_the_flag_is_created(build, root, moment, name):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    log = root / "ops.log"
    flag = root / "out/00640007.bsy"
    call, when = ("openat", 2) if moment == "draft" else ("linkat", 1)
    argv = [STRACE, "-qq", "-o", "/dev/null", *inside_outbound(root), "-e", f"trace={call}",
            "-e", f"inject={call}:delay_exit=600000:when={when}", kelva.binary(FAULT_BUILDS[build]), "out", MAIN]
    process, master = start_on_pty(argv, root, {"KELVA_FAULT_LOG": str(log)})
    # The flag's create and the write of its content are counted as the
    # take begins.
    wait_for_operation(log, "write")
    time.sleep(0.2)
    # The program is strace's child: the signal goes to it, not to strace.
    child = int(Path(f"/proc/{process.pid}/task/{process.pid}/children").read_text().split()[0])
    drafts = [path.name for path in (root / "out").glob(".kelva-*")]
    assert len(drafts) == 1
    if moment == "draft":
        assert not flag.exists()
    else:
        assert flag.read_bytes() == f"{child}\n".encode()
    os.kill(child, getattr(signal, name))
    _, screen = finish_on_pty(process, master)
    assert screen.endswith(b"\x1b[0m")
    assert sorted(os.listdir(root / "out")) == ["0000fffe.mo0"]


# A flag that a mailer put in place of ours after ours went away is the
# mailer's, and stays when LOST drops its own.
@kelva.posix_only("strace")
@needs_strace
def test_a_flag_put_in_place_of_ours_stays(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    flag = root / "out/00640007.bsy"
    log = root / "ops.log"
    # The flow file's create (after the flag's create and the flow file's
    # open) is held back while the flag is swapped.
    argv = [STRACE, "-qq", "-o", "/dev/null", *inside_outbound(root), "-e", "trace=openat",
            "-e", "inject=openat:delay_enter=600000:when=4", kelva.binary(FAULT_BUILDS[build]), "out", MAIN]
    process = subprocess.Popen(argv, cwd=root, env=kelva.base_env({"KELVA_FAULT_LOG": str(log)}),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wait_for_operation(log, "create", count=2)
    time.sleep(0.2)
    flag.unlink()
    flag.write_bytes(b"mailer\n")
    process.communicate(timeout=30)
    assert process.returncode == 0
    assert flag.read_bytes() == b"mailer\n"


# SIGKILL cannot be caught: LOST killed outright while it holds a flag
# leaves the flag, holding its process id as a line, for the sysop to look
# for (ps -p "$(cat 00640007.bsy)") before removing it. Without the mend
# the flag was made empty and written after; killed in between, it stayed
# empty (kill -9 at random left one empty now and then).
@kelva.posix_only("fault")
def test_flag_left_by_sigkill_names_the_process(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    kinds = fault_kinds(build, root, ["out", MAIN])
    (root / "out/00640007.flo").unlink()
    # Just before the flag is given its owner: it is taken by then.
    at = kinds.index("owner") + 1
    process = subprocess.Popen([kelva.binary(FAULT_BUILDS[build]), "out", MAIN], cwd=root,
                               env=kelva.base_env({"KELVA_FAULT": f"{at}:SIGKILL"}), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert process.wait(timeout=30) == -signal.SIGKILL
    assert (root / "out/00640007.bsy").read_bytes() == f"{process.pid}\n".encode()
    assert sorted(os.listdir(root / "out")) == ["0000fffe.mo0", "00640007.bsy"]


# A flag that cannot be given the process id is not taken: under a
# file-size limit of nothing the write of the flag's content fails, and
# the bundle is an error, with neither the flag nor its draft left.
# Without the mend the flag was taken empty and the append stopped the
# run (Runtime error 101).
@kelva.posix_only("prlimit")
def test_flag_whose_content_cannot_be_written_is_an_error(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    # The console goes to a pipe, which the limit does not bound.
    argv = [kelva.PRLIMIT, "--fsize=0:0", "--", kelva.binary(build), "out", MAIN]
    run = subprocess.run(argv, cwd=root, env=kelva.base_env(), stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=60)
    result = kelva.Run(run.returncode, run.stdout, run.stderr)
    assert (result.code, result.lines[-1]) == (8, "Done"), result.text
    assert found_lines(result) == ["Found: 0000FFFE.MO0 for 100/7, creating Flo, error (File too large)"]
    assert sorted(os.listdir(root / "out")) == ["0000fffe.mo0"]


# On a file system without hard links (FAT, some network shares) the
# flag is made under its name and written at once, as the draft cannot be
# linked to it: the bundle is attached all the same, and no draft stays.
@kelva.posix_only("strace")
@needs_strace
def test_flag_on_a_file_system_without_links(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    argv = [STRACE, "-qq", "-o", "/dev/null", "-e", "trace=linkat", "-e", "inject=linkat:error=EPERM",
            kelva.binary(build), "out", MAIN]
    run = subprocess.run(argv, cwd=root, env=kelva.base_env(), capture_output=True, timeout=60)
    result = kelva.Run(run.returncode, run.stdout, run.stderr)
    assert result.code == 0, result.text
    assert found_lines(result) == ["Found: 0000FFFE.MO0 for 100/7, creating Flo, done"]
    assert sorted(os.listdir(root / "out")) == ["0000fffe.mo0", "00640007.flo"]


# LOST stopped at random moments while it attaches many bundles, each
# under its own flag: no flag stays, every flow file holds whole lines,
# and the terminal is reset. Without the mend about one run in six left a
# flag, which 60 runs miss once in 50,000 times (KELVA_SOAK for more).
@kelva.posix_only("signals")
def test_signals_at_random_moments(build, root):
    bundles = {f"out/{(100 - 200 - i // 50) & 0xFFFF:04x}{(5 - 1 - i % 50) & 0xFFFF:04x}.mo0": b"bundle"
               for i in range(300)}
    kelva.make_tree(root, bundles)
    start = time.monotonic()
    clean = lost(build, root)
    span = time.monotonic() - start
    assert len(found_lines(clean)) == 300
    rng = random.Random(12)
    for run in range(kelva.soak_count(60, 30)):
        for flow in (root / "out").glob("*.flo"):
            flow.unlink()
        name = ["SIGTERM", "SIGINT"][run % 2]
        process, master = start_on_pty([kelva.binary(build), "out", MAIN], root)
        time.sleep(rng.uniform(0.0, span))
        process.send_signal(getattr(signal, name))
        code, screen = finish_on_pty(process, master)
        where = f"run {run}, {name}"
        assert not list((root / "out").glob("*.bsy")), where
        assert code in (0, -getattr(signal, name)), where
        # Killed before it set up its handlers, it wrote nothing either.
        assert screen == b"" or screen.endswith(b"\x1b[0m"), where
        check_whole_lines(root, {})


# --- a tosser that lists the bundle meanwhile ----------------------------


# The tosser takes the flag, lists the bundle and gives the flag up after
# LOST found the bundle unlisted and before LOST took the flag: LOST must
# look again under the flag and leave the bundle alone.
@kelva.posix_only("strace")
@needs_strace
def test_tosser_lists_the_bundle_before_the_flag_is_taken(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.hlo": b"#/other\r\n"})
    flag = root / "out/00640007.bsy"
    log = root / "ops.log"
    argv = [STRACE, "-qq", "-o", "/dev/null", *inside_outbound(root), "-e", "trace=openat",
            "-e", "inject=openat:delay_enter=600000:when=3", kelva.binary(FAULT_BUILDS[build]), "out", MAIN]
    process = subprocess.Popen(argv, cwd=root, env=kelva.base_env({"KELVA_FAULT_LOG": str(log)}),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wait_for_operation(log, "create")
    # The tosser: the flag, the line, the flag gone.
    fd = os.open(flag, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
    os.close(fd)
    line = f"#{root}/out/0000fffe.mo0\r\n".encode()
    with open(root / "out/00640007.flo", "ab") as flow:
        flow.write(line)
    # Same size again as well: the kept text of the .hlo must not serve.
    (root / "out/00640007.hlo").write_bytes(b"#/other\r\n")
    flag.unlink()
    _, stderr = process.communicate(timeout=30)
    lines = stderr.decode().splitlines()
    assert process.returncode == 0
    assert not [line for line in lines if line.startswith("Found: ")]
    assert kelva.read_bytes(root / "out/00640007.flo") == line
    assert not flag.exists()


# --- limits and hostile files -------------------------------------------


# Under a file-size limit the append fails as a full disk does: the line is
# taken back, the flag goes, and the stop is a write fault. Without the
# mend SIGXFSZ killed the program mid-append (exit 153 from a shell).
@kelva.posix_only("prlimit")
def test_file_size_limit_is_a_write_fault(build, root):
    old = b"#/var/other/file.zip\r\n" * 40
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.flo": old})
    result, _ = run_measured(build, ["out", MAIN], root, limits=[(resource.RLIMIT_FSIZE, len(old) + 10)])
    assert result.code == 101, result.text
    assert result.lines[-1] == "Runtime error 101"
    assert kelva.read_bytes(root / "out/00640007.flo") == old
    assert not (root / "out/00640007.bsy").exists()


# A flow file that is a link to a file elsewhere gets nothing: neither its
# Ctrl-Z cut nor a line. Nor is it read: a link that lists the bundle
# lists nothing, and the bundle goes to a flow file of its own.
@kelva.posix_only("files")
def test_linked_flow_file_is_not_appended_to(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/0000fffd.mo0": b"b",
                           "victim.txt": b"secret\r\n\x1aafter the cut",
                           "listed.txt": f"#{root}/out/0000fffd.mo0\r\n".encode()})
    os.symlink("../victim.txt", root / "out/00640007.flo")
    os.symlink("../listed.txt", root / "out/00640008.hlo")
    dangling = root / "out/00640009.flo"
    os.symlink("../nowhere.txt", dangling)
    kelva.make_tree(root, {"out/0000fffc.mo0": b"c"})
    result = lost(build, root)
    assert result.code == 8
    assert sorted(found_lines(result)) == [
        "Found: 0000FFFC.MO0 for 100/9, creating Flo, error (flow file is a symbolic link)",
        "Found: 0000FFFD.MO0 for 100/8, creating Flo, done",
        "Found: 0000FFFE.MO0 for 100/7, creating Flo, error (flow file is a symbolic link)",
    ]
    assert kelva.read_bytes(root / "victim.txt") == b"secret\r\n\x1aafter the cut"
    assert kelva.read_bytes(root / "listed.txt") == f"#{root}/out/0000fffd.mo0\r\n".encode()
    assert not (root / "nowhere.txt").exists()


def not_a_file(kind, path):
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "directory":
        path.mkdir()
    else:
        os.symlink("/dev/zero", path)


# A FIFO or a device named like a flow file or a packet: nothing waits on
# it, nothing reads it without end. As a flow file to search it is empty,
# as the flow file to append to it is an error, as a packet it cannot be
# read, as a bundle it is passed over. Without the mend a FIFO hung both
# commands.
@pytest.mark.parametrize("kind", ["fifo", "directory", "device"])
def test_what_is_not_a_file(build, root, kind):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/0000fffd.mo0": b"b"})
    not_a_file(kind, root / "out/00640007.hlo")  # searched only
    not_a_file(kind, root / "out/00640008.flo")  # the append target of 0000FFFD.MO0
    not_a_file(kind, root / "out/00640006.out")  # a packet
    if kind != "directory":
        not_a_file(kind, root / "out/0000ffff.tu0")  # a bundle
    result = kelva.run(build, ["out", MAIN, f"VIEW(2:100/5,{root}/r.txt)"], cwd=root, timeout=20)
    assert result.code == 8
    # Wine follows the device's link itself, and calls a directory a file
    # that may not be written.
    why = {"fifo": "flow file is not a regular file", "directory": kelva.why("Is a directory", "Permission denied"),
           "device": kelva.why("flow file is a symbolic link", "flow file is not a regular file")}[kind]
    assert sorted(found_lines(result)) == [
        f"Found: 0000FFFD.MO0 for 100/8, creating Flo, error ({why})",
        "Found: 0000FFFE.MO0 for 100/7, creating Flo, done",
    ]
    if kind == "fifo":
        # The DOS build names the packet as its directory search shows it;
        # a symbolic link (the device's) is passed over, never read.
        shown = "00640006.OUT" if build == "kelva" else "00640006.out"
        assert f"Can't read: {root}/out/{shown}" in result.lines
    assert (root / "r.txt").exists()


# Memory stays small whatever a flow file holds: one line of a gigabyte
# stops the run as an unreadable flow file does, and one just within the
# limit is read through with little memory. Without the mend a 100 MB line
# took 296 MB in LOST and 589 MB in VIEW, and larger files aborted.
@pytest.mark.parametrize("command", ["LOST", "VIEW"])
@pytest.mark.parametrize("size, stops", [(1 << 30, True), (60 << 20, False), (5 << 40, True)],
                         ids=["1G", "60M", "5T"])
@kelva.posix_only("prlimit")
def test_memory_stays_bounded(build, root, command, size, stops):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    flow = root / "out/00640007.hlo"
    sparse_file(flow, size)
    args = ["out", MAIN if command == "LOST" else f"VIEW(2:100/5,{root}/r.txt)"]
    result, peak = run_measured(build, args, root)
    assert peak < 32 << 20, f"{peak} bytes"
    if stops:
        assert result.code == 100, result.text
        assert result.lines[-2:] == [f"Can't read: {flow}", "Runtime error 100"]
    else:
        assert result.code == 0, result.text
        assert result.lines[-1] == "Done"


# --- memory running out --------------------------------------------------


def start_floor(build, root):
    """The smallest address-space limit, in KiB and steps of 32 KiB, under
    which the build runs to "Done" on an empty outbound: what starting it
    takes (the libraries that it maps, most of it)."""
    (root / "empty").mkdir()

    def runs(limit_kib):
        result = kelva.run(build, ["empty", "LOST(2:100/5)"], cwd=root, address_space=limit_kib * 1024)
        return result.code == 0 and result.lines[-1:] == ["Done"]

    low, high = 1024, 256 * 1024
    assert runs(high), "the program never ran under an address-space limit"
    while high - low > 32:
        middle = low + (high - low) // 64 * 32
        low, high = (low, middle) if runs(middle) else (middle, high)
    (root / "empty").rmdir()
    return high


def many_names(root):
    # A lost bundle behind 20,000 other names: listing and sorting them
    # takes some 2 MiB.
    kelva.make_tree(root, {"out/0000fffe.mo0": b"lost"})
    for k in range(20000):
        (root / f"out/f{k:07d}.txt").touch()


def many_links(root):
    # 8,000 links: the scan takes some 4 MiB, the JSON report some 10.
    for k in range(8000):
        (root / f"out/{0x00640000 + k:08x}.flo").write_bytes(b"#/var/other/%d.zip\n" % k)


# Memory that runs out (here under an address-space limit, as ulimit -v
# sets it) is said, and the run exits 8 with nothing left behind: no busy
# flag, no temporary report. VIEW runs out as it makes the JSON report,
# after its temporary file was made. Without the mend std::bad_alloc
# aborted all three commands (exit 134, no message) and VIEW left its
# temporary report.
@pytest.mark.skipif(kelva.SANITIZED, reason="sanitized programs cannot run under an address-space limit")
@pytest.mark.parametrize("command, tree, margin_kib, before", [
    ("LOST(2:100/5)", many_names, 1024, "Command: LOST(2:100/5) [- bytes used]"),
    ("CHECK(2:100/5,c.json)", many_names, 1024, "Command: CHECK(2:100/5,C.JSON) [- bytes used]"),
    ("VIEW(2:100/5,r.json)", many_links, 6656, "Writing: r.json"),
], ids=["LOST", "CHECK", "VIEW"])
def test_memory_running_out_is_said(build, root, command, tree, margin_kib, before):
    floor = start_floor(build, root)
    (root / "out").mkdir()
    tree(root)
    names = sorted(root.rglob("*"))
    result = kelva.run(build, ["out", command], cwd=root, address_space=(floor + margin_kib) * 1024)
    assert (result.code, result.lines[-2:]) == (8, [before, "Not enough memory"]), result.text
    assert sorted(root.rglob("*")) == names


# Memory that runs out while LOST holds a flag and a flow file that it
# created for the line, or while VIEW writes its temporary report, on a
# terminal: the line is light red, the terminal is reset, and the flag,
# the new flow file and the temporary report go; the older report stays.
@kelva.posix_only("fault")
@pytest.mark.parametrize("command", ["LOST", "VIEW"])
def test_memory_running_out_at_a_moment(build, root, command):
    tree = {"out/0000fffe.mo0": b"a", "r.txt": b"older report"}
    kelva.make_tree(root, tree)
    args = ["out", MAIN if command == "LOST" else f"VIEW(2:100/5,{root}/r.txt)"]
    kinds = fault_kinds(build, root, args)
    if command == "LOST":
        # The line's write, after the flag's create and the flow file's.
        at = kinds.index("write", kinds.index("create", kinds.index("create") + 1)) + 1
    else:
        # The report's write, after its temporary file's create.
        at = kinds.index("write", len(kinds) - 1 - kinds[::-1].index("create")) + 1
    (root / "out/00640007.flo").unlink(missing_ok=True)
    kelva.make_tree(root, tree)
    files = kelva.read_tree(root)
    result = kelva.run_pty(FAULT_BUILDS[build], args, cwd=root, env={"KELVA_FAULT": f"{at}:ENOMEM"})
    assert result.code == 8
    assert result.stderr.endswith(b"\x1b[91mNot enough memory\r\n\x1b[0m"), result.stderr
    assert kelva.read_tree(root) == files


# A stored name with a control character can never be found in a flow
# file (CR and LF split the line, Ctrl-Z ends the text): it is an error,
# not a line appended again on every run.
@pytest.mark.parametrize("name", ["0000fffe\n.mo0", "0000fffe.mo\r", "0000fffe\x1a.mo0", "0000fffe.mo\t"],
                         ids=["lf", "cr", "ctrl-z", "tab"])
@kelva.posix_only("names")
def test_bundle_name_with_a_control_character(root, name):
    kelva.make_tree(root, {"out/.keep": b""})
    (root / "out" / name).write_bytes(b"a")
    for _ in range(2):
        result = lost("kelva-2", root)
        assert result.code == 8
        shown = name.upper().replace("\n", "?").replace("\r", "?").replace("\x1a", "?").replace("\t", "?")
        assert found_lines(result) == [f"Found: {shown} for 100/7, creating Flo, error"]
    assert not list((root / "out").glob("*.flo"))


# The search for the destination's flow files cannot list the directory (no
# handle left): whether the bundle is listed is not known, so it is an
# error and nothing is appended. Without the mend the listed bundle was
# attached a second time, or with the directory listed again under the
# flag passed over without a word. The bundle's packet names a point,
# whose directory the walk has not come to yet: its search lists it first.
@kelva.posix_only("strace")
@needs_strace
def test_failed_search_is_not_unlisted(build, root):
    listed = f"#{root}/out/0000fffe.mo0\r\n".encode()
    kelva.make_tree(root, {"out/0000fffe.mo0": kelva.bundle(("x.pkt", kelva.packet(2, 100, 7, 1))),
                           "out/00640007.pnt/00000001.hlo": listed})
    # The opens inside the outbound: the bundle's, the point directory's
    # to watch it, then the point directory's to list it.
    argv = [STRACE, "-qq", "-o", "/dev/null", *inside_outbound(root), "-e", "trace=openat",
            "-e", "inject=openat:error=EMFILE:when=3", kelva.binary(build), "out", MAIN]
    result = subprocess.run(argv, cwd=root, env=kelva.base_env(), capture_output=True, timeout=60)
    lines = result.stderr.decode().splitlines()
    assert [line for line in lines if line.startswith("Found: ")] == [
        "Found: 0000FFFE.MO0 for 100/7.1, creating Flo, error"], lines
    assert result.returncode == 8
    assert sorted(os.listdir(root / "out/00640007.pnt")) == ["00000001.hlo"]
    assert kelva.read_bytes(root / "out/00640007.pnt/00000001.hlo") == listed


# A flow file created for the append and then not written (full disk) goes
# again: no empty flow file is left behind.
@kelva.posix_only("fault")
def test_flow_file_created_and_not_written_goes_again(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    log = root / "ops.log"
    kelva.run(FAULT_BUILDS[build], ["out", MAIN], cwd=root, env={"KELVA_FAULT_LOG": str(log)})
    kinds = [line.split()[1] for line in log.read_text().splitlines()]
    write = kinds.index("write", kinds.index("create", kinds.index("create") + 1)) + 1
    (root / "out/00640007.flo").unlink()
    result = kelva.run(FAULT_BUILDS[build], ["out", MAIN], cwd=root, env={"KELVA_FAULT": f"{write}:ENOSPC"})
    assert result.code == 101, result.text
    assert not (root / "out/00640007.flo").exists()
    assert not (root / "out/00640007.bsy").exists()
