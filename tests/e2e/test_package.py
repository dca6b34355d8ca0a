"""The sysop's package: the manual page and the commands of its EXAMPLES,
and the Debian package as dpkg unpacks it."""

import gzip
import os
import re
import shlex
import subprocess
from pathlib import Path

import kelva

pytestmark = kelva.posix_only("linux")

MAN_PAGE = kelva.SOURCE_DIR / "doc" / "kelva.1"
SAMPLE = kelva.SOURCE_DIR / "sample"
TITLES = ("Link outbound statistics", "Top 10 sizes", "Top 10 ages")

# The paths that the examples use, and where a test run puts them instead.
SPOOL = "/var/spool/ftn/outb"
LOGS = "/var/log/"
COLLECTOR = "/var/lib/prometheus/node-exporter/"
CONFIG = "/etc/binkd/binkd.cfg"

# A crontab line: five time fields, then the command.
CRON_LINE = re.compile(r"^(?:\S+\s+){5}(kelva.*)$")


def sample_copy(root):
    """The sample tree in root; its flow files name their files under root
    (the sample keeps @SAMPLE@ in place of its own directory)."""
    kelva.copy_tree(SAMPLE, root)
    for path in Path(root).rglob("*"):
        if path.is_file() and not path.is_symlink():
            data = path.read_bytes()
            if b"@SAMPLE@" in data:
                path.write_bytes(data.replace(b"@SAMPLE@", str(root).encode()))
    return Path(root) / "outbound"


def rendered_page():
    """The page as a reader sees it, without the overstrike of bold text."""
    result = subprocess.run(["mandoc", "-T", "ascii", str(MAN_PAGE)], capture_output=True, text=True, check=True)
    return re.sub(".\b", "", result.stdout)


def example_commands():
    """Every command line of the EXAMPLES section, the time fields of a
    crontab line left out."""
    lines = rendered_page().splitlines()
    start = lines.index("EXAMPLES") + 1
    commands = []
    for line in lines[start:]:
        if line and not line[0].isspace():
            break  # the next section
        text = line.strip()
        cron = CRON_LINE.match(text)
        if cron:
            commands.append(cron.group(1))
        elif re.match(r"kelva(-2)? ", text):
            commands.append(text)
    return commands


def report_rows(data):
    """The addresses of a report's rows, from code page 437 or UTF-8."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("cp437")
    rows = []
    for line in text.splitlines():
        if line.startswith("\u2551 ") and "Address" not in line and "Total nodes:" not in line:
            rows.append(line[2:23].strip())
    return rows


def test_manual_page_is_clean():
    result = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", str(MAN_PAGE)], capture_output=True, text=True)
    assert (result.returncode, result.stdout + result.stderr) == (0, "")


def test_manual_page_examples_run(root):
    commands = example_commands()
    assert len(commands) >= 3, commands
    # The examples are for Linux: the DOS build would take a path of more
    # than 79 characters for a missing one.
    assert all(command.startswith("kelva-2 ") for command in commands), commands
    assert any("LOST(" in c for c in commands) and any("VIEW(" in c for c in commands)
    env = kelva.base_env({"PATH": f"{kelva.BIN_DIR}:{os.environ.get('PATH', '/usr/bin:/bin')}"})
    for number, command in enumerate(commands):
        work = root / f"example{number}"
        outbound = sample_copy(work)
        (work / "log").mkdir()
        (work / "collector").mkdir()
        # binkd's configuration, for the node of the sample.
        (work / "binkd.cfg").write_text(f"domain fidonet {outbound} 2\naddress 2:5020/52@fidonet\n")
        local = command.replace(SPOOL, str(outbound)).replace(LOGS, f"{work}/log/").replace(
            COLLECTOR, f"{work}/collector/").replace(CONFIG, f"{work}/binkd.cfg")
        assert "/var/" not in local and "/etc/" not in local, command
        result = subprocess.run(["bash", "-c", local], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=120)
        assert result.returncode == 0, (command, result.stderr)

        # The console: standard error, or the log that the example keeps.
        console = result.stderr.decode()
        log = re.search(r">>\s*(\S+)\s+2>&1", local)
        if log:
            console = Path(log.group(1)).read_text()
        assert console.splitlines()[-1] == "Done", (command, console)
        assert "Runtime error" not in console and "Error:" not in console, command

        if "LOST(" in command:
            assert re.search(r"^Found: \S+ for \S+, creating Flo, done$", console, re.M), console
        view = re.search(r"VIEW\(([^)]*)\)", local)
        if view:
            args = view.group(1).split(",") + ["", "", ""]
            # The report goes to the named file, or through standard output
            # into the file that the example's last redirection names.
            name = args[1] or re.findall(r">\s*(\S+)", local)[-1]
            report = Path(work, name).read_bytes()
            if name.endswith(".prom"):
                rows = re.findall(r'^kelva_link_bytes\{address="([^"]+)",zone="\d+",kind="netmail"\}', report.decode(), re.M)
            else:
                for title in TITLES:
                    assert title.encode() in report, (command, title)
                rows = report_rows(report)
            assert rows, command
            group = args[3]
            if group == "2:5020/*.*":
                assert all(row.startswith("2:5020/") for row in rows), rows
            elif group == "":
                assert "2:5030/1" in rows, rows


def built_package(tmp_path):
    cpack = subprocess.run(["cpack", "-G", "DEB", "--config", str(kelva.BIN_DIR / "CPackConfig.cmake"),
                            "-B", str(tmp_path / "deb")], capture_output=True, text=True, timeout=300)
    assert cpack.returncode == 0, cpack.stdout + cpack.stderr
    [package] = (tmp_path / "deb").glob("kelva_1.01_*.deb")
    return package


def test_debian_package_installs_working_programs(root, tmp_path):
    package = built_package(tmp_path)

    fields = subprocess.run(["dpkg-deb", "-f", str(package)], capture_output=True, text=True, check=True).stdout
    control = dict(line.split(": ", 1) for line in fields.splitlines() if ": " in line and not line[0].isspace())
    assert (control["Package"], control["Version"], control["Section"]) == ("kelva", "1.01", "net")
    for library in ("libc6", "libstdc++6", "libgcc-s1", "libarchive13"):
        assert library in control["Depends"], control["Depends"]

    installed = tmp_path / "installed"
    subprocess.run(["dpkg", "-x", str(package), str(installed)], check=True)
    manuals = installed / "usr/share/man/man1"
    page = manuals / "kelva.1.gz"
    assert gzip.decompress(page.read_bytes()) == MAN_PAGE.read_bytes()
    second = manuals / "kelva-2.1.gz"
    assert second.is_symlink() and second.resolve() == page.resolve()

    for build in kelva.BUILDS:
        program = installed / "usr/bin" / build
        assert os.access(program, os.X_OK), program
        work = root / build
        sample_copy(work)
        result = subprocess.run([str(program), "outbound", "LOST(2:5020/52)", "VIEW(2:5020/52,,tmail,all)"],
                                cwd=work, env=kelva.base_env(), stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120)
        lines = result.stderr.decode().splitlines()
        assert (result.returncode, lines[-1]) == (0, "Done"), lines
        assert "Found: 00000033.TU1 for 5020/1, creating Flo, done" in lines
        assert "Found: FFF60033.TH0 for 5030/1, busy" in lines
        for title in TITLES:
            assert title.encode() in result.stdout
        # The age section depends on the times of the copied files; the
        # first two sections do not.
        rows = report_rows(result.stdout)
        assert len(rows) == 15, rows
        assert rows[:10] == [
            "2:463/68", "2:5020/1", "2:5020/52.3", "2:5020/200", "2:5030/1",  # by address
            "2:5020/1", "2:5030/1", "2:5020/52.3", "2:463/68", "2:5020/200",  # by size
        ]


UNITS = ("kelva-lost.service", "kelva-lost.timer", "kelva-view.service", "kelva-view.timer")


def test_systemd_units_verify_and_run(root, tmp_path):
    """The package holds the units, not enabled; systemd-analyze verify
    finds nothing wrong in them; each service's command, with binkd's
    configuration and the textfile directory put under the test's
    directory, runs to Done and leaves what it is for: the lost bundle
    attached, a report that promtool accepts."""
    installed = tmp_path / "installed"
    subprocess.run(["dpkg", "-x", str(built_package(tmp_path)), str(installed)], check=True)
    units = installed / "usr/lib/systemd/system"
    assert sorted(path.name for path in units.iterdir()) == sorted(UNITS)
    assert not list(installed.rglob("*.wants")), "a unit is enabled"
    program = installed / "usr/bin/kelva-2"

    # verify looks for the programs where the units name them.
    checked = tmp_path / "checked"
    checked.mkdir()
    for name in UNITS:
        (checked / name).write_text((units / name).read_text().replace("/usr/bin/kelva-2", str(program)))
    verify = subprocess.run(["systemd-analyze", "verify", "--man=no", *[str(checked / name) for name in UNITS]],
                            capture_output=True, text=True, timeout=60)
    assert (verify.returncode, verify.stdout + verify.stderr) == (0, "")

    outbound = sample_copy(root)
    (root / "collector").mkdir()
    (root / "binkd.cfg").write_text(f"domain fidonet {outbound} 2\naddress 2:5020/52@fidonet\n")
    for name in ("kelva-lost.service", "kelva-view.service"):
        fields = dict(line.split("=", 1) for line in (units / name).read_text().splitlines()
                      if "=" in line and not line.startswith("#"))
        assert (fields["Type"], fields["User"], fields["ProtectSystem"]) == ("oneshot", "ftn", "strict")
        command = shlex.split(fields["ExecStart"].replace(CONFIG, f"{root}/binkd.cfg").replace(
            COLLECTOR, f"{root}/collector/"))
        assert command[0] == "/usr/bin/kelva-2"
        result = subprocess.run([str(program), *command[1:]], cwd=root, env=kelva.base_env(), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=120)
        assert (result.returncode, result.stderr.splitlines()[-1]) == (0, "Done"), result.stderr
        if name == "kelva-lost.service":
            assert "Found: 00000033.TU1 for 5020/1, creating Flo, done" in result.stderr.splitlines()
        # What it writes lies where the unit lets it write.
        writable = fields["ReadWritePaths"]
        assert writable in (os.path.dirname(SPOOL), COLLECTOR.rstrip("/")), writable
    promtool = subprocess.run(["promtool", "check", "metrics"], input=(root / "collector/kelva.prom").read_text(),
                              capture_output=True, text=True, timeout=60)
    assert promtool.returncode == 0, promtool.stdout + promtool.stderr
