"""LOST with a mailer and a tosser working on the same outbound at the same
time."""

import re
import subprocess
import sys
from pathlib import Path

import kelva

MAIN_NET, MAIN_NODE = 100, 5


def bundle_name(net, node, day, index):
    return f"{(MAIN_NET - net) & 0xFFFF:04x}{(MAIN_NODE - node) & 0xFFFF:04x}.{day}{index}"


def start_tosser(out, seconds, seed, bases):
    return subprocess.Popen([sys.executable, str(Path(__file__).parent / "standin_tosser.py"), str(out), str(seconds),
                             str(seed), str(MAIN_NET), str(MAIN_NODE), *bases])


def check_no_line_twice(out, where=""):
    for flow in out.glob("*.flo"):
        lines = kelva.read_bytes(flow).splitlines()
        assert len(lines) == len(set(lines)), f"{where}{flow.name}: a line twice"


def test_lost_beside_a_mailer(build, root):
    out = root / "out"
    files = {}
    bases = []
    lost = set()
    for link in range(400):
        net, node = 200 + link // 50, 1 + link % 50
        base = f"{net:04x}{node:04x}"
        bases.append(base)
        listed = []
        for index, day in enumerate(["mo", "tu", "we", "th", "fr", "sa", "su", "mo"]):
            name = bundle_name(net, node, day, index)
            files[f"out/{name}"] = b"bundle"
            if index % 2 == 0:
                listed.append(f"#{out}/{name}\r\n")
            else:
                lost.add(name)
        files[f"out/{base}.flo"] = "".join(listed).encode()
    kelva.make_tree(root, files)

    log = root / "mailer.log"
    mailer = subprocess.Popen([sys.executable, str(Path(__file__).parent / "standin_mailer.py"), str(out), "20",
                               str(log), "7", *bases])
    # The tosser works on destinations of its own, beside the mailer's.
    tossed = [f"{300 + link // 50:04x}{1 + link % 50:04x}" for link in range(40)]
    tosser = start_tosser(out, 20, 8, tossed)
    try:
        result = kelva.run(build, ["out", "LOST(2:100/5)"], cwd=root)
    finally:
        mailer.terminate()
        tosser.terminate()
        mailer.wait(timeout=30)
        tosser.wait(timeout=30)
    assert not any(base in line for base in tossed for line in result.lines if line.endswith("done"))
    check_no_line_twice(out)

    assert result.code == 0
    assert result.lines[-1] == "Done"
    line_forms = [
        re.compile(re.escape(f"#{out}/") + r"[0-9a-f]{8}\.[a-z]{2}[0-9]"),
        re.compile(re.escape(f"^{out}/") + r"mail[0-9]{6}\.pkt"),
    ]
    for flow in out.glob("*.flo"):
        data = kelva.read_bytes(flow)
        assert data == b"" or data.endswith(b"\n"), flow.name
        for line in data.decode().splitlines():
            assert any(form.fullmatch(line) for form in line_forms), f"{flow.name}: torn line {line!r}"
        assert not list(out.glob("*.bsy"))

    deleted = set(log.read_text().split()[1::2]) if log.exists() else set()
    done = [re.fullmatch(r"Found: (\S+) for \S+, creating Flo, done", line) for line in result.lines]
    done = [m.group(1) for m in done if m]
    assert done, "LOST attached nothing"
    for shown in done:
        name = shown.lower()
        base = name[:8]
        net = (MAIN_NET - int(base[:4], 16)) & 0xFFFF
        node = (MAIN_NODE - int(base[4:], 16)) & 0xFFFF
        dest = f"{net:04x}{node:04x}"
        flow = out / f"{dest}.flo"
        if dest in deleted:
            continue
        assert f"#{out}/{name}".encode() in kelva.read_bytes(flow).splitlines(), f"{name} is not in {flow.name}"


# LOST again and again beside a tosser that packs bundles and lists them,
# and takes sent ones out again, each under the destination's flag. Every
# bundle that LOST sees is the tosser's, listed whenever the flag is free:
# LOST may find one busy, but never attach one. Without the search under
# the flag, a bundle that the tosser listed after LOST's search was
# attached a second time.
def test_lost_runs_beside_a_tosser_attach_nothing(build, root):
    out = root / "out"
    out.mkdir()
    bases = [f"{200 + link // 4:04x}{1 + link % 4:04x}" for link in range(8)]
    # The tosser's own bound only keeps it from outliving a test that was
    # killed; the test stops it. A thousand sanitized runs on a busy
    # machine took longer than ten minutes.
    tosser = start_tosser(out, 3600, 3, bases)
    attached = []
    try:
        # Without the search under the flag, a run attached a bundle within
        # 77 runs (12 typically) in each of 40 tries; rarer interleavings
        # want the longer soak (KELVA_SOAK).
        for run in range(kelva.soak_count(300, 50)):
            result = kelva.run(build, ["out", "LOST(2:100/5)"], cwd=root)
            assert result.code == 0 and result.lines[-1] == "Done", result.text
            attached += [line for line in result.lines if not line.endswith("busy") and line.startswith("Found")]
            check_no_line_twice(out, f"run {run}: ")
        assert tosser.poll() is None, "the tosser stopped early"
    finally:
        tosser.terminate()
        tosser.wait(timeout=30)
    assert attached == []
