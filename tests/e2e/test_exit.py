"""What a run tells a cron wrapper: the exit status of a run in which
something failed, the directory that could not be searched, the file that
stopped a run, and the help and version screens."""

import pytest

import kelva

# A flow file, one packet and one lost bundle: everything readable.
CLEAN = {
    "out/00640007.flo": b"#/var/other/file.zip\r\n",
    "out/00640008.out": b"\xff" * 58,
    "out/0000fffe.mo0": b"lost",
}


# (what is wrong, the command, how to break the tree, the line that says it)
FAILURES = [
    ("attach error", "LOST(2:100/5)", lambda root: (root / "out").chmod(0o555),
     "Found: 0000FFFE.MO0 for 100/7, creating Flo, error (Permission denied)"),
    ("flow file unreadable", "VIEW(2:100/5,r.txt)", lambda root: (root / "out/00640007.flo").chmod(0),
     "can't open: {flow}"),
    ("packet unreadable", "VIEW(2:100/5,r.txt)", lambda root: (root / "out/00640008.out").chmod(0),
     "Can't open: {root}/out/{packet}"),
    ("report uncreatable", "VIEW(2:100/5,missing/r.txt)", lambda root: None,
     "can't create report file (No such file or directory)"),
    ("outbound missing for LOST", "LOST(2:100/5)", lambda root: (root / "out").rename(root / "gone"),
     "Can't search: {root}/out/ (No such file or directory)"),
    ("outbound missing for VIEW", "VIEW(2:100/5,r.txt)", lambda root: (root / "out").rename(root / "gone"),
     "Can't search: {root}/out/ (No such file or directory)"),
    ("outbound unsearchable", "LOST(2:100/5)", lambda root: (root / "out").chmod(0),
     "Can't search: {root}/out/ (Permission denied)"),
    ("point directory unsearchable for VIEW", "VIEW(2:100/5,r.txt)",
     lambda root: (root / "out/00640005.pnt").mkdir(mode=0), "Can't search: {root}/out/00640005.pnt/ (Permission denied)"),
    # Listed, but nothing in it can be reached: the outbound is said, not
    # taken for an empty one.
    ("outbound without search permission for VIEW", "VIEW(2:100/5,r.txt)",
     lambda root: (root / "out").chmod(0o444), "Can't search: {root}/out/ (Permission denied)"),
    ("packet directory missing", "VIEW(2:100/5,r.txt,tmail)", lambda root: None,
     "Can't search: tmail/ (No such file or directory)"),
    ("packet directory a file", "VIEW(2:100/5,r.txt,tmail)", lambda root: (root / "tmail").write_bytes(b""),
     "Can't search: tmail/ (Not a directory)"),
]


@pytest.mark.parametrize("what, command, breakage, line", FAILURES, ids=[f[0] for f in FAILURES])
def test_a_failure_goes_on_to_done_and_exits_8(build, root, what, command, breakage, line):
    kelva.make_tree(root, CLEAN)
    kelva.open_to_all(root)
    breakage(root)
    result = kelva.run_as_nobody(build, root, [f"{root}/out", command])
    # The DOS build names files as its directory search shows them.
    packet, flow = ("00640008.OUT", "00640007.FLO") if build == "kelva" else ("00640008.out", "00640007.flo")
    # A flow file's message ends the progress line of its link.
    assert any(shown.endswith(line.format(root=root, packet=packet, flow=flow)) for shown in result.lines), what
    assert result.lines[-1] == "Done"
    assert result.code == 8


@pytest.mark.parametrize("command", ["LOST(2:100/5)", "VIEW(2:100/5,r.txt)"])
def test_clean_runs_and_busy_links_exit_0(build, root, command):
    kelva.make_tree(root, {**CLEAN, "out/00640007.bsy": b"1\n"})
    result = kelva.run(build, ["out", command], cwd=root)
    assert "busy" in result.text or command.startswith("VIEW")
    assert result.lines[-1] == "Done"
    assert result.code == 0


def test_can_t_search_is_light_red_on_a_terminal(build, root):
    result = kelva.run_pty(build, [f"{root}/out", "LOST(2:100/5)"], cwd=root)
    assert f"\x1b[91mCan't search: {root}/out/ (No such file or directory)\r\n".encode() in result.stderr
    assert result.code == 8


@pytest.mark.parametrize(
    "command, line, code",
    [
        # A flow file that LOST must search but cannot read.
        ("LOST(2:100/5)", "Can't read: {root}/out/00640007.hlo", 5),
        ("VIEW(2:100/5,/dev/full)", "Can't write: /dev/full", 101),
    ],
)
def test_the_runtime_error_stop_names_the_file(build, root, command, line, code):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a", "out/00640007.hlo": b"#/old\r\n"})
    kelva.open_to_all(root)
    (root / "out/00640007.hlo").chmod(0o200)
    result = kelva.run_as_nobody(build, root, [f"{root}/out", command])
    assert result.lines[-2:] == [line.format(root=root), f"Runtime error {code}"]
    assert result.code == code


@pytest.mark.parametrize("parameter", ["--help", "-h", "-?", "/?"])
def test_help_shows_the_usage_screen_and_exits_0(build, root, parameter):
    result = kelva.run(build, [parameter], cwd=root)
    assert result.code == 0
    assert result.lines[0].startswith(f"KELVA for {kelva.SYSTEM[build]}, v1.01")
    assert result.lines[1].startswith("Lost ArcMail bundles")
    assert "Usage:" in result.lines
    assert not any("Error" in line for line in result.lines)
    assert result.lines[-1].strip() == "CHECK(MainAKA[,Report])      - find mail that will never be sent"


@pytest.mark.parametrize("parameter", ["--version", "-V"])
def test_version_shows_the_banner_and_exits_0(build, root, parameter):
    result = kelva.run(build, [parameter], cwd=root)
    assert result.code == 0
    assert result.lines == [f"KELVA for {kelva.SYSTEM[build]}, v1.01 \u2219 binkoutbound utility \u2219 20-Aug-97"]


def test_help_among_other_parameters_is_an_outbound(build, root):
    (root / "--help").mkdir()
    result = kelva.run(build, ["--help", "LOST(2:100/5)"], cwd=root)
    assert result.lines[2] == f"Outbound: {root}/--help/"
    assert result.code == 0


@pytest.mark.parametrize("address", ["2:100/5@fidonet", "2:100/5.0@fidonet"])
def test_main_address_with_a_domain(build, root, address):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"a"})
    result = kelva.run(build, ["out", f"LOST({address})"], cwd=root)
    assert "Found: 0000FFFE.MO0 for 100/7, creating Flo, done" in result.lines
    assert result.code == 0
