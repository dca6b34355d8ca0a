"""LOST with a mailer working on the same outbound at the same time."""

import re
import subprocess
import sys
from pathlib import Path

import kelva

MAIN_NET, MAIN_NODE = 100, 5


def bundle_name(net, node, day, index):
    return f"{(MAIN_NET - net) & 0xFFFF:04x}{(MAIN_NODE - node) & 0xFFFF:04x}.{day}{index}"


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
    try:
        result = kelva.run(build, ["out", "LOST(2:100/5)"], cwd=root)
    finally:
        mailer.terminate()
        mailer.wait(timeout=30)

    assert result.code == 0
    assert result.lines[-1] == "Done"
    line_forms = [
        re.compile(re.escape(f"#{out}/") + r"[0-9a-f]{8}\.[a-z]{2}[0-9]"),
        re.compile(re.escape(f"^{out}/") + r"mail[0-9]{6}\.pkt"),
    ]
    for flow in out.glob("*.flo"):
        data = flow.read_bytes()
        assert data == b"" or data.endswith(b"\r\n"), flow.name
        for line in data.decode().split("\r\n")[:-1]:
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
        assert f"#{out}/{name}\r\n".encode() in flow.read_bytes(), f"{name} is not in {flow.name}"
