"""The Windows package: the zip that cpack makes in the Windows build
directory, what it holds, and kelvaw.exe out of it under Wine on the
sample, run as its README tells a sysop to run it."""

import os
import re
import shutil
import subprocess
import zipfile
from pathlib import Path

import pytest

import kelva

PROGRAM = kelva.BIN_DIR / "kelvaw.exe"
pytestmark = pytest.mark.skipif(not PROGRAM.exists(),
                                reason="needs the Windows build (tools/test.sh --windows runs it)")

OBJDUMP = shutil.which("x86_64-w64-mingw32-objdump") or "/usr/bin/x86_64-w64-mingw32-objdump"
WINE = shutil.which("wine") or "/usr/bin/wine"
WINEPATH = shutil.which("winepath") or "/usr/bin/winepath"
# The DLLs that come with Windows itself; any other would have to lie
# beside the program.
SYSTEM_DLLS = {"kernel32.dll", "advapi32.dll", "msvcrt.dll", "ucrtbase.dll", "ntdll.dll", "user32.dll",
               "shell32.dll", "ws2_32.dll", "bcrypt.dll"}
TEXTS = ("kelva.txt", "LICENSE.txt", "README.txt")
TITLES = (b"Link outbound statistics", b"Top 10 sizes", b"Top 10 ages")
# What the README's examples name, and what the test gives in their place.
PROGRAM_PATH = "C:\\kelva\\kelvaw.exe"
CONFIG_PATH = "C:\\binkd\\binkd.cfg"
TEXTFILE_INPUTS = "C:\\PROGRA~1\\windows_exporter\\textfile_inputs"


def version():
    """The version that CMake gave the package."""
    config = (kelva.BIN_DIR / "CPackConfig.cmake").read_text()
    return re.search(r'^set\(CPACK_PACKAGE_VERSION "([^"]+)"\)$', config, re.M).group(1)


def built_zip(directory):
    cpack = subprocess.run(["cpack", "-G", "ZIP", "--config", str(kelva.BIN_DIR / "CPackConfig.cmake"), "-B",
                            str(directory)], capture_output=True, text=True, timeout=300)
    assert cpack.returncode == 0, cpack.stdout + cpack.stderr
    [package] = Path(directory).glob("*.zip")
    return package


def unpacked(tmp_path):
    """The package's folder, unpacked."""
    package = built_zip(tmp_path / "zip")
    with zipfile.ZipFile(package) as archive:
        archive.extractall(tmp_path / "unpacked")
    return tmp_path / "unpacked" / package.stem


def wine_env():
    env = kelva.base_env({"WINEDEBUG": "-all"})
    env.update({name: os.environ[name] for name in ("WINEPREFIX", "HOME") if name in os.environ})
    return env


def windows_path(path, short=False):
    """A Linux path as the Windows build sees it under Wine (drive Z:), or
    its short (8.3) form."""
    result = subprocess.run([WINEPATH, "-w", str(path)], env=wine_env(), capture_output=True, text=True,
                            check=True, timeout=60)
    native = result.stdout.strip()
    if short:
        result = subprocess.run([WINEPATH, "-s", native], env=wine_env(), capture_output=True, text=True,
                                check=True, timeout=60)
        native = result.stdout.strip()
    return native


def run_wine(program, args, cwd):
    result = subprocess.run([WINE, str(program), *args], cwd=cwd, env=wine_env(), stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120)
    return kelva.Run(result.returncode, result.stdout, result.stderr)


def sample_copy(root):
    """The sample in root, its flow files naming their files as a Windows
    tosser writes them: the full Windows path, with backslashes."""
    kelva.copy_tree(kelva.SOURCE_DIR / "sample", root)
    native = windows_path(root).encode()
    for path in Path(root).rglob("*"):
        if path.is_file() and b"@SAMPLE@" in path.read_bytes():
            lines = path.read_bytes().replace(b"@SAMPLE@", native).split(b"\n")
            path.write_bytes(b"\n".join(line.replace(b"/", b"\\") for line in lines))
    # The busy flag stands for a session going on: fresh, not stale.
    for flag in Path(root).rglob("*.bsy"):
        flag.touch()
    return Path(root) / "outbound"


def report_rows(data):
    """The rows of a report's sections: address, netmail, ArcMail, files."""
    text = data.decode("cp437")
    return [tuple(cell.strip() for cell in line.strip("\u2551").split("\u2502")) for line in text.splitlines()
            if line.startswith("\u2551 ") and "Address" not in line and "Total nodes:" not in line]


def crlf_text(data):
    """The text of a file whose every line ends in CR LF, in ASCII."""
    assert b"\r\n" in data
    assert b"\n" not in data.replace(b"\r\n", b"") and b"\r" not in data.replace(b"\r\n", b"")
    assert all(byte < 128 and (byte >= 32 or byte in b"\r\n") for byte in data), "not plain ASCII text"
    return data.decode("ascii").replace("\r\n", "\n")


def test_zip_holds_the_program_alone_and_its_texts(tmp_path):
    release = version()
    package = built_zip(tmp_path / "zip")
    assert package.name == f"kelva-{release}-win64.zip"
    with zipfile.ZipFile(package) as archive:
        names = sorted(info.filename for info in archive.infolist() if not info.is_dir())
        archive.extractall(tmp_path / "unpacked")
    folder = f"kelva-{release}-win64/"
    assert names == sorted(folder + name for name in ("kelvaw.exe", *TEXTS))
    program = tmp_path / "unpacked" / folder / "kelvaw.exe"

    # No DLL beside it, and it needs none but Windows' own.
    headers = subprocess.run([OBJDUMP, "-p", "-h", str(program)], capture_output=True, text=True, check=True).stdout
    assert "file format pei-x86-64" in headers
    imports = {name.lower() for name in re.findall(r"^\s*DLL Name: (\S+)$", headers, re.M)}
    assert "kernel32.dll" in imports, headers
    assert imports <= SYSTEM_DLLS, imports - SYSTEM_DLLS
    # Stripped: no debugging sections.
    assert ".debug_" not in headers

    texts = {name: crlf_text((tmp_path / "unpacked" / folder / name).read_bytes()) for name in TEXTS}
    assert texts["LICENSE.txt"] == (kelva.SOURCE_DIR / "LICENSE").read_text()
    # The manual as mandoc renders it, without the overstrike of bold and
    # underlined letters.
    rendered = subprocess.run(["mandoc", "-T", "ascii", str(kelva.SOURCE_DIR / "doc" / "kelva.1")],
                              capture_output=True, text=True, check=True).stdout
    assert texts["kelva.txt"] == re.sub(".\b", "", rendered)
    for section in ("\nNAME\n", "\nEXAMPLES\n", "\nEXIT STATUS\n"):
        assert section in texts["kelva.txt"]
    readme = texts["README.txt"]
    assert readme.startswith(f"KELVA {release} for Windows\n")
    assert "C:\\Program Files\\windows_exporter\\textfile_inputs" in readme
    assert "domain fidonet d:\\\\fido\\\\outbound\\\\fidonet 2" in readme

    # The version of the package is the program's.
    run = run_wine(program, [], tmp_path)
    assert f"KELVA for Windows, v{release} ".encode() in run.stderr + run.stdout


def test_program_from_the_zip_works_on_the_sample(root, tmp_path):
    """Lines with backslashes, as a Windows tosser writes them, list their
    bundles: only the two bundles that the sample leaves unlisted are
    attached, and the busy link is left alone."""
    program = unpacked(tmp_path) / "kelvaw.exe"
    outbound = sample_copy(root)
    result = run_wine(program, ["outbound", "LOST(2:5020/52)", "VIEW(2:5020/52,,tmail,all)"], root)
    lines = result.text.splitlines()
    assert (result.code, lines[-1]) == (0, "Done"), lines
    assert f"Outbound: {windows_path(outbound)}\\".replace("\\", "/") in lines
    found = [line for line in lines if line.startswith("Found: ")]
    assert found == [
        "Found: 00000033.TU1 for 5020/1, creating Flo, done",
        "Found: 0000FFFD.MO1 for 5020/52.3, creating Flo, done",
        "Found: FFF60033.TH0 for 5030/1, busy",
    ]
    # The line goes to the flow file that already lists the destination's
    # other bundle, after the tosser's lines.
    flow = (outbound / "139c0001.flo").read_bytes()
    assert flow.endswith(b"\r\n#" + f"{windows_path(outbound)}\\00000033.tu1\r\n".replace("\\", "/").encode()), flow
    for title in TITLES:
        assert title in result.stdout
    # What the lines name is counted: the files and bundles by their
    # Windows paths.
    rows = report_rows(result.stdout)
    assert rows[:5] == [
        ("2:463/68", "800", "-", "-"),
        ("2:5020/1", "1,500", "16,666", "20,480"),
        ("2:5020/52.3", "640", "7,900", "-"),
        ("2:5020/200", "-", "-", "300"),
        ("2:5030/1", "-", "30,000", "-"),
    ]
    assert [row[0] for row in rows[5:10]] == ["2:5020/1", "2:5030/1", "2:5020/52.3", "2:463/68", "2:5020/200"]


def scheduled_commands(readme):
    """The command of each task that the README's schtasks lines create."""
    return re.findall(r'^\s*schtasks /create .*/tr "([^"]+)"\s*$', readme, re.M)


def test_readme_tasks_run(root, tmp_path):
    """The README's tasks, with binkd's configuration written as it says
    and windows_exporter's directory under the test's one: LOST attaches,
    VIEW writes a .prom file that promtool accepts, given the directory by
    its short name."""
    folder = unpacked(tmp_path)
    readme = (folder / "README.txt").read_text()
    commands = scheduled_commands(readme)
    assert len(commands) == 2, commands
    outbound = sample_copy(root)
    # binkd's configuration takes a backslash as an escape: doubled.
    (root / "binkd.cfg").write_bytes(
        f"domain fidonet {windows_path(outbound)} 2\r\naddress 2:5020/52@fidonet\r\n".replace("\\", "\\\\").encode())
    inputs = root / "Program Files" / "windows_exporter" / "textfile_inputs"
    inputs.mkdir(parents=True)
    short = windows_path(inputs, short=True)
    assert " " not in short and "~" in short, short

    said = []
    for command in commands:
        assert command.startswith(PROGRAM_PATH + " " + CONFIG_PATH + " "), command
        args = command.replace(TEXTFILE_INPUTS, short).split(" ")[2:]
        assert all("C:\\" not in arg for arg in args), command
        result = run_wine(folder / "kelvaw.exe", [windows_path(root / "binkd.cfg"), *args], root)
        assert (result.code, result.lines[-1]) == (0, "Done"), result.lines
        said += result.lines
    assert "LOST()" in commands[0] and "VIEW(," in commands[1]
    assert "Found: 00000033.TU1 for 5020/1, creating Flo, done" in said
    prom = inputs / "kelva.prom"
    assert [path.name for path in inputs.iterdir()] == ["kelva.prom"]
    promtool = subprocess.run(["promtool", "check", "metrics"], input=prom.read_text(), capture_output=True,
                              text=True, timeout=60)
    assert promtool.returncode == 0, promtool.stdout + promtool.stderr
    assert re.search(r'^kelva_link_bytes\{address="2:5020/1",zone="2",kind="netmail"\} 1500$', prom.read_text(), re.M)
