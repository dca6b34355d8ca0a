"""Program entry, command arguments and the console, as a user meets them."""

import os
import re
import subprocess

import pytest

import kelva

USAGE_TAIL = [
    "",
    "Usage:",
    "",
    None,  # the usage line names the build
    "",
    "Commands:",
    "",
    "  LOST(MainAKA[,Flavour])      - reattach lost bundles with defined flavour",
    "  VIEW(MainAKA[,Report.Txt][,T-Mail's packets][,Address Group])",
    "                               - view binkoutbound sizes",
    "  CHECK(MainAKA[,Report])      - find mail that will never be sent",
]


def usage_screen(build, message):
    tail = list(USAGE_TAIL)
    tail[3] = f"  {kelva.USAGE_NAME[build]} <Outbound> Command[(argument[,argument,...])] ..."
    return ["", "[\u221a] Error: " + message, *tail]


@pytest.mark.parametrize(
    "parameter, shown",
    [
        ("out", "{root}/out/"),
        ("out/", "{root}/out/"),
        ("./out//sub/../", "{root}/out/"),
        ("/", "/"),
        ("/var//spool/./ftn/../out", "/var/spool/out/"),
        ("Out.Dir", "{root}/Out.Dir/"),
        ("../..", "/"),
    ],
)
def test_outbound_path_is_shown_expanded(build, root, parameter, shown):
    result = kelva.run(build, [parameter], cwd=root, native=True)
    assert result.code == 0
    assert result.lines[2] == "Outbound: " + kelva.shown_path(shown.format(root=root))
    assert result.lines[3:] == ["Done"]


def test_banner_names_the_build(build, root):
    result = kelva.run(build, ["out"], cwd=root)
    assert result.lines[0] == f"KELVA for {kelva.SYSTEM[build]}, v1.01 \u2219 binkoutbound utility \u2219 20-Aug-97"


@pytest.mark.parametrize("args", [[], [""], ["", "LOST(2:5/1)"]])
def test_missing_outbound_shows_usage(build, root, args):
    result = kelva.run(build, args, cwd=root)
    assert result.code == 1
    assert result.lines[2:] == usage_screen(build, "required argument missing")


@pytest.mark.parametrize(
    "parameter, command_line, error",
    [
        # keywords in any case, anywhere; arguments from the sixth character
        ("lost(2:450/1)", "LOST(2:450/1) [- bytes used]", None),
        ("VIEW(2:450/1,report.txt)", "VIEW(2:450/1,REPORT.TXT) [14,336 bytes used]", None),
        ("LOST(2:450/1.5)", "LOST(2:450/1.5) [- bytes used]", None),
        ("LOST(2:450/1)VIEW(", "LOST(2:450/1)VIEW( [- bytes used]", None),
        ("  LOST(2:450/1)", "  LOST(2:450/1) [- bytes used]", "invalid address: T(2:450/1"),
        ("XLOST(2:450/1)", "XLOST(2:450/1) [- bytes used]", "invalid address: (2:450/1"),
        ("LOST(2:450/?)", "LOST(2:450/?) [- bytes used]", "invalid address: 2:450/?"),
        ("LOST(2:450/*)", "LOST(2:450/*) [- bytes used]", "invalid address: 2:450/*"),
        ("LOST(2:450/-5)", "LOST(2:450/-5) [- bytes used]", "invalid address: 2:450/-5"),
        ("LOST(450/1)", "LOST(450/1) [- bytes used]", "invalid address: 450/1"),
        ("LOST()", "LOST() [- bytes used]", "invalid address: "),
        ("VIEW(", "VIEW( [14,336 bytes used]", "invalid address: "),
        ("LOST(2:450/1@fidonet)", "LOST(2:450/1@FIDONET) [- bytes used]", None),
        ("LOST(2:65986/1)", "LOST(2:65986/1) [- bytes used]", "invalid address: 2:65986/1"),
    ],
)
def test_command_line_and_main_address(build, root, parameter, command_line, error):
    (root / "out").mkdir()
    result = kelva.run(build, ["out", parameter], cwd=root)
    assert result.lines[3] == "Command: " + command_line
    if error is None:
        assert result.code == 0
        assert result.lines[-1] == "Done"
    else:
        assert result.code == 1
        assert result.lines[4:] == usage_screen(build, error)


@pytest.mark.parametrize(
    "parameter",
    ["LOST", "BOGUS", "VIEW", "LOST[2:5/1]", "L0ST(2:5/1)", "\x1b[31mred"],
)
def test_invalid_command(build, root, parameter):
    result = kelva.run(build, ["out", parameter], cwd=root)
    assert result.code == 1
    assert result.lines[3:] == usage_screen(build, "invalid command")
    assert b"\x1b" not in result.stderr


def test_error_line_is_cut_but_the_rest_runs(build, root):
    address = "2:450/" + "9" * 300
    result = kelva.run(build, ["out", f"LOST({address})"], cwd=root)
    assert result.code == 1
    error_line = result.lines[5]
    assert error_line == ("[\u221a] Error: invalid address: " + address)[:255]


def test_control_characters_are_shown_not_obeyed(build, root):
    result = kelva.run(build, ["out", "LOST(2:5/1\x1b[2J\r\x08)"], cwd=root)
    assert result.code == 1
    assert b"\x1b" not in result.stderr and b"\r" not in result.stderr and b"\x08" not in result.stderr
    assert "Command: LOST(2:5/1\u2190[2J\u266a\u25d8) [- bytes used]" in result.lines


def lost_flavour_file(build, root, parameter):
    out = root / "out"
    kelva.make_tree(root, {"out/0000fffe.mo0": b"bundle"})
    result = kelva.run(build, ["out", parameter], cwd=root)
    assert result.code == 0, result.text
    created = sorted(p.name for p in out.iterdir() if p.name.endswith("lo"))
    return result, created


@pytest.mark.parametrize(
    "parameter, flow_file",
    [
        ("LOST(2:100/5)", "00640007.flo"),
        ("LOST(2:100/5,hold)", "00640007.hlo"),
        ("LOST(2:100/5,Crash)", "00640007.clo"),
        ("LOST(2:100/5,d)", "00640007.dlo"),
        ("LOST(2:100/5,i)", "00640007.ilo"),
        # No mailer reads .nlo: N, and so "normal", is normal mail.
        ("LOST(2:100/5,n)", "00640007.flo"),
        ("LOST(2:100/5,normal)", "00640007.flo"),
        ("LOST(2:100/5,x)", "00640007.flo"),
        ("LOST(2:100/5,)", "00640007.flo"),
        ("LOST(2:100/5,H,C)", "00640007.clo"),
        ("LOST(2:100/5,H,C,D,N)", "00640007.dlo"),
        ("LOST(2:100/5, hold)", "00640007.hlo"),
    ],
)
def test_flavour_comes_from_the_last_argument(build, root, parameter, flow_file):
    result, created = lost_flavour_file(build, root, parameter)
    assert created == [flow_file]
    assert f"Found: 0000FFFE.MO0 for 100/7, creating {flow_file[-3].upper()}lo, done" in result.lines


@pytest.mark.parametrize(
    "parameter, report, code",
    [
        ("VIEW(2:5/1,Report.Txt)", "Report.Txt", 0),
        ("VIEW(2:5/1, Report.Txt )", "Report.Txt", 0),
        # B, the packet directory, is missing.
        ("VIEW(2:5/1,A,B,C,D)", "A", 8),
    ],
)
def test_report_name_keeps_its_letters(build, root, parameter, report, code):
    (root / "out").mkdir()
    result = kelva.run(build, ["out", parameter], cwd=root)
    assert result.code == code
    assert f"Writing: {report}" in result.lines
    assert (root / report).exists()


@pytest.mark.parametrize("parameter", ["VIEW(2:450/1,", "VIEW(2:450/1", "VIEW(2:450/1,,"])
def test_arguments_end_where_the_parameter_ends(build, root, parameter):
    """Without its closing parenthesis, a command's arguments still end with
    the parameter: the console's note is never read as arguments."""
    (root / "out").mkdir()
    result = kelva.run(build, ["out", parameter], cwd=root)
    assert result.lines[3] == f"Command: {parameter} [14,336 bytes used]"
    assert (result.code, result.lines[-1]) == (0, "Done"), result.text
    assert "Writing: " in result.lines
    assert b"Link outbound statistics" in result.stdout
    assert sorted(p.name for p in root.iterdir()) == ["out"]


@pytest.mark.skipif(kelva.SANITIZED, reason="sanitized programs cannot run under an address-space limit")
def test_view_is_skipped_without_memory(build, root):
    (root / "out").mkdir()

    def runs(limit_kib):
        """The run under the limit, and whether it wrote the report."""
        (root / "r.txt").unlink(missing_ok=True)
        result = kelva.run(build, ["out", "VIEW(2:5/1,r.txt)", "LOST(2:5/1)"], cwd=root,
                           address_space=limit_kib * 1024)
        return result, (root / "r.txt").exists()

    # The smallest limit, in steps of 32 KiB from 1 MiB, under which the
    # program runs, found by halving: the program cannot start under the
    # lower bound (or it is below 1 MiB) and runs under the upper one.
    low, high = 1024 - 32, 128 * 1024
    result, wrote = runs(high)
    assert result.code in (0, 8), "the program never ran under an address-space limit"
    while high - low > 32:
        middle = low + (high - low) // 64 * 32
        attempt = runs(middle)
        if attempt[0].code in (0, 8):
            high, (result, wrote) = middle, attempt
        else:
            low = middle
    # The smallest limit under which the program runs leaves it less than
    # the reserve: VIEW is skipped, LOST runs all the same, and the run has
    # failed.
    assert result.code == 8
    assert result.lines[3:] == [
        "Command: VIEW(2:5/1,R.TXT) [not enought memory]",
        "Command: LOST(2:5/1) [not enought memory]",
        "Done",
    ]
    assert not wrote


def test_console_write_failure_is_a_runtime_error(build, root):
    with open("/dev/full", "wb") as full:
        result = subprocess.run([*kelva.command(build), "out"], cwd=root, env=kelva.base_env(),
                                stderr=full, stdout=subprocess.PIPE, timeout=60)
    assert result.returncode == 101


SGR = {2: 32, 7: 39, 8: 90, 10: 92, 11: 96, 12: 91, 14: 93, 15: 97}


def colour(code):
    return f"\x1b[{SGR[code]}m"


def test_terminal_mode_colours_and_sequences(build, root):
    kelva.make_tree(root, {"out/0000fffe.mo0": b"x", "out/0000fffd.mo0": b"y", "out/00640008.bsy": b""})
    result = kelva.run_pty(build, ["out", "LOST(2:100/5)", "BOGUS"], cwd=root)
    screen = result.stderr.decode("utf-8").replace("\r\n", "\n")
    assert result.code == 1
    assert screen.startswith("\x1b[2J\x1b[H" + colour(14) + f"KELVA for {kelva.SYSTEM[build]}, v1.01 \u2219")
    assert colour(11) + "Lost ArcMail bundles" in screen
    assert colour(7) + "Outbound: " + colour(15) + f"{root}/out/\n" in screen
    assert colour(8) + "Command: LOST(2:100/5) [- bytes used]\n" in screen
    assert (colour(7) + "Found: 0000FFFE.MO0 for 100/7, " + colour(10) + "creating Flo, " + colour(10) + "done\n") in screen
    assert colour(7) + "Found: 0000FFFD.MO0 for 100/8, " + colour(12) + "busy\n" in screen
    assert colour(12) + "\n[\u221a] Error: invalid command\n" + colour(7) + "\nUsage:\n" in screen
    assert screen.endswith("- find mail that will never be sent\n\x1b[0m")


def test_terminal_mode_without_colour(build, root):
    result = kelva.run_pty(build, ["out"], cwd=root, env={"NO_COLOR": "1"})
    screen = result.stderr.decode("utf-8")
    assert result.code == 0
    assert re.findall(r"\x1b\[[0-9;]*[A-Za-z]", screen) == ["\x1b[2J", "\x1b[H", "\x1b[0m"]


def test_dumb_terminal_is_plain(build, root):
    result = kelva.run_pty(build, ["out"], cwd=root, env={"TERM": "dumb"})
    assert b"\x1b" not in result.stderr
    assert result.stderr.decode().replace("\r\n", "\n").endswith("Done\n")


def test_runtime_error_resets_the_terminal(build, root):
    (root / "out").mkdir()
    result = kelva.run_pty(build, ["out", "VIEW(2:5/1,/dev/full)"], cwd=root)
    screen = result.stderr.decode("utf-8").replace("\r\n", "\n")
    assert result.code == 101
    assert "Runtime error 101\n" in screen
    assert screen.endswith("\x1b[0m")
