"""The layer check on small made-up trees: one clean, one that includes
upwards, one with a cycle inside a folder; and the calls check on one
source at a time."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

import check_layers  # noqa: E402

CLEAN = {
    "host/files_posix.h": "#pragma once\n",
    "host/files_posix.cc": '#include "host/files_posix.h"\n',
    "text/text.h": '#include "host/files_posix.h"\n',
    "fido/address.h": '#include "text/text.h"\n',
    "outbound/lost.cc": '#include "outbound/lost.h"\n#include "fido/address.h"\n',
    "outbound/lost.h": "#pragma once\n",
    "app/entry.cc": '#include "outbound/lost.h"\n',
    "app/entry_test.cc": '#include "app/entry.h"\n#include "tests/unit/x.h"\n',
    "tests/unit/stub.cc": '#include "app/entry.h"\n',
}
UPWARD = dict(CLEAN, **{"text/cp437.cc": '#include "text/text.h"\n\n#include "fido/address.h"\n'})
# build_dos.cc belongs to build.h, so build and text include each other.
CYCLE = dict(CLEAN, **{
    "app/build.h": '#include "text/text.h"\n',
    "app/build_dos.cc": '#include "app/build.h"\n',
    "text/text.cc": '#include "app/build.h"\n',
})


@pytest.mark.parametrize("tree, expected", [
    (CLEAN, []),
    (UPWARD, ['text/cp437.cc:3: text/ may not include "fido/address.h" (fido/ is above it)']),
    (CYCLE, ['text/text.cc:1: text/ may not include "app/build.h" (app/ is above it)',
             'include cycle app/build -> text/text -> app/build: app/build.h:1 includes "text/text.h"; '
             'text/text.cc:1 includes "app/build.h"']),
], ids=["clean", "upward", "cycle"])
def test_layers(tmp_path, tree, expected):
    for name, text in tree.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    assert check_layers.check(tmp_path) == expected
    assert check_layers.main(["check_layers.py", str(tmp_path)]) == (1 if expected else 0)


# The calls check: one file per case, and the problems it must give.
CALLS = [
    ("app may end the program", "app/entry.cc",
     "void Stop() {\n  ProgramExit(1);\n  ProgramStop(stop);\n  std::exit(2);\n  abort();\n}\n", []),
    ("exits below app", "outbound/lost.cc",
     "void ProgramExit(int code);\nvoid F() {\n  if (bad) ProgramStop(stop);\n  else std::exit(1);\n"
     "  ::abort();\n  return std::terminate();\n  _exit (3);\n}\n",
     ["outbound/lost.cc:3: outbound/ may not call ProgramStop() (only app/ ends the program)",
      "outbound/lost.cc:4: outbound/ may not call exit() (only app/ ends the program)",
      "outbound/lost.cc:5: outbound/ may not call abort() (only app/ ends the program)",
      "outbound/lost.cc:6: outbound/ may not call terminate() (only app/ ends the program)",
      "outbound/lost.cc:7: outbound/ may not call _exit() (only app/ ends the program)"]),
    # The console defines the way out but may not take the host's.
    ("console declares but may not exit", "console/console.cc",
     "[[noreturn]] void ProgramExit(int code);\nvoid ProgramExit(int code) {\n  HostExit(code);\n}\n",
     ["console/console.cc:3: console/ may not call HostExit() (only app/ ends the program)"]),
    ("host implements exiting", "host/process_posix.cc",
     "#include <signal.h>\n[[noreturn]] void HostExit(int code) {\n  exit(code);\n}\n"
     "void OnSignal(int s) {\n  signal(s, SIG_DFL);\n  raise(s);\n  _exit(1);\n  HostExit(1);\n}\n",
     ["host/process_posix.cc:9: host/ may not call HostExit() (only app/ ends the program)"]),
    ("system calls below host", "report/report_file.cc",
     "#include <cstdio>\n#include <fcntl.h>\n#include <sys/stat.h>\n# include <filesystem>\n"
     "int fd = ::open(name, O_RDONLY);\nFILE* f = std::fopen(name, \"r\");\nmemmem(a, n, b, m);\n"
     "gmtime_r(&t, &tm);\narchive_read_open_fd(reader, fd, 4096);\nstd::ifstream in(path);\n"
     "namespace fs = std::filesystem;\nsnprintf(text, sizeof text, \"%d\", n);\n",
     ["report/report_file.cc:2: report/ may not include <fcntl.h> (only host/ reaches the system)",
      "report/report_file.cc:3: report/ may not include <sys/stat.h> (only host/ reaches the system)",
      "report/report_file.cc:4: report/ may not include <filesystem> (only host/ reaches the system)",
      "report/report_file.cc:5: report/ may not call open() (a file routine: only host/ reaches the system)",
      "report/report_file.cc:6: report/ may not call fopen() (a stdio stream routine: only host/ reaches the system)",
      "report/report_file.cc:7: report/ may not call memmem() "
      "(a GNU C library extension: only host/ reaches the system)",
      "report/report_file.cc:8: report/ may not call gmtime_r() "
      "(a clock, time zone or calendar routine: only host/ reaches the system)",
      "report/report_file.cc:9: report/ may not call archive_read_open_fd() "
      "(libarchive opening a file by itself, not through callbacks: only host/ reaches the system)",
      "report/report_file.cc:10: report/ may not use ifstream (the C++ file streams: only host/ reaches the system)",
      "report/report_file.cc:11: report/ may not use filesystem (std::filesystem: only host/ reaches the system)"]),
    # Members, other namespaces, longer names and declarations are no calls
    # of the C library.
    ("look-alikes", "outbound/flow_cache.cc",
     "HostError ReadFile(const PString& path);\nvoid F(FileSystem& fs, Text* x) {\n  fs.Open(p);\n  x->read(b, n);\n"
     "  fs . close();\n  Host::close(fd);\n  ReadFile(p);\n  HostOpen(p);\n  reopen(p);\n  int stat = 0;\n"
     "  std::ranges::remove(v, 0);\n  entry.time = 0;\n}\nint Count(int open);\n",
     []),
    ("comments and literals", "text/text.cc",
     "// exit(1); open(p)\n/* #include <unistd.h>\n   abort(); */\nconst char* a = \"close(fd) \\\" exit(1)\";\n"
     "char q = '\"'; char s = '\\''; exit(1);\nconst char* r = R\"x(\nwrite(fd) \")\" exit(1)\n)x\";\n"
     "auto w = u8\"read(\";\nint n = 1'000'000; int m = 0x1'F;\n  abort();\n",
     ["text/text.cc:5: text/ may not call exit() (only app/ ends the program)",
      "text/text.cc:11: text/ may not call abort() (only app/ ends the program)"]),
    ("host may reach the system", "host/files_posix.cc",
     "#include <dirent.h>\n#include <unistd.h>\nint fd = open(p, O_RDONLY);\nDIR* d = fdopendir(fd);\n"
     "std::ofstream out(p);\nlocaltime_r(&t, &tm);\n",
     []),
    ("tests, fuzz targets and benchmarks are not looked at", "outbound/lost_test.cc",
     "#include <unistd.h>\nvoid F() {\n  exit(fopen(\"x\", \"r\") == nullptr);\n}\n", []),
]


@pytest.mark.parametrize("name, text, expected", [case[1:] for case in CALLS], ids=[case[0] for case in CALLS])
def test_calls(tmp_path, name, text, expected):
    (tmp_path / name).parent.mkdir(parents=True)
    (tmp_path / name).write_text(text)
    for other in ("tests/unit/stub.cc", "fuzz/stub_fuzz.cc", "bench/stub.cc"):
        (tmp_path / other).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / other).write_text("int main() { exit(open(\"x\", 0)); }\n")
    assert check_layers.check_calls(tmp_path) == expected
    assert check_layers.main(["check_layers.py", "--calls", str(tmp_path)]) == (1 if expected else 0)
