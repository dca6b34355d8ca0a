#!/usr/bin/env python3
"""Checks the program's sources against its layers.

    python3 tools/check_layers.py [source root]           the include lines
    python3 tools/check_layers.py --calls [source root]   the calls

Each folder has a rank; a file may include headers of its own folder and
of folders of a lower rank only:

    app 5 > report 4 > outbound 3 > console 2 > fido 1, text 1 > host 0

fido may include text, but text includes nothing of fido.

A module is the header x.h of a folder and the sources that implement it:
x.cc, or x_<variant>.cc where no x_<variant>.h exists (files_posix.cc,
build_dos.cc). Module A depends on module B when a file of A includes B's
header. Any cycle of such dependencies fails the check as well, so that
every module can be understood, built and tested on top of those below it.

With --calls, two rules on what the code calls:

- Only app/ ends the program. No other folder calls exit, _exit, _Exit,
  quick_exit, abort or terminate (plain, std:: or ::), nor the program's
  own ways out ProgramExit, ProgramStop and HostExit. host/ implements
  exiting (HostExit, the signal handler), so it may call the C library's
  exits; it still may not call the program's own ones.
- Only host/ reaches the system: no other folder calls the C library's
  file, directory, change-notice, stdio-stream, signal, clock, time-zone,
  calendar or environment routines (HOST_CALLS below), names the C++
  file streams, std::filesystem or the standard console streams
  (HOST_NAMES), or includes a header that holds nothing else
  (HOST_HEADERS, and every <sys/...> header). memmem is a GNU extension
  that the other systems' C libraries lack, so it is host/'s as well, and
  so are gmtime_r and localtime_r (POSIX, not ISO C++) and mktime (the
  time zone). libarchive reads bundles through callbacks on the host's
  files, never by a descriptor or a name of its own
  (archive_read_open_fd, archive_read_open_filename). The Windows host's
  Win32 routines and <windows.h> are host/'s too; ReadFile and WriteFile
  are left off that list, as the program has routines of its own of those
  names. Headers such as
  <cstdio>, <cstdlib>, <cstring> and <ctime> also hold plain routines
  (snprintf, strtol, memcmp, strftime) and stay allowed: their system
  routines are caught by name.

The matcher is a small scanner, not a compiler. It blanks comments and
string and character literals out, then takes each watched name that
stands as a word: a routine when "(" follows it, a type or object by
itself. It skips a name after "." or "->" (a member: fs.Open, x.read)
or after a qualifier other than std:: or :: (Host::close,
std::ranges::remove), and a routine's name right after another name that
is no keyword such as return or else, which declares it rather than
calling it ("void HostExit(int code)"). Names are matched whole and in
their case, so ReadFile( or HostOpen( are not read(. A constructor's
member initialiser of a watched name (": read(0)") is taken for a call;
std::remove(first, last, value) is taken for the C routine that removes
a file: use std::erase or std::ranges::remove.

Tests (*_test.cc, tests/), fuzz targets and benchmarks are not looked at:
they may reach into any layer. Exits 1 and names every offending file and
line, 0 when the tree is clean.
"""

import re
import sys
from collections import defaultdict
from pathlib import Path

RANKS = {"host": 0, "text": 1, "fido": 1, "console": 2, "outbound": 3, "report": 4, "app": 5}
# Pairs (from, to) that the ranks allow but the layers do not.
FORBIDDEN = {("text", "fido")}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def sources(root):
    """The checked sources under root, as paths relative to it."""
    for folder in RANKS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".cc", ".h") and not path.name.endswith("_test.cc"):
                yield path.relative_to(root)


def includes(root, path):
    """(line number, included path) of every quoted include of a file."""
    for number, line in enumerate((root / path).read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1)


def module_of(path, headers):
    """The module (folder/stem) that a source or header belongs to."""
    folder, stem = path.parent.as_posix(), path.stem
    if path.suffix == ".cc" and f"{folder}/{stem}.h" not in headers and "_" in stem:
        base = stem.rsplit("_", 1)[0]
        if f"{folder}/{base}.h" in headers:
            stem = base
    return f"{folder}/{stem}"


def strongly_connected(graph):
    """The strongly connected components of a graph (Tarjan), each sorted."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(graph[node]):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            components.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return components


def shortest_path(graph, start, goal, allowed):
    """The shortest path from start to goal through allowed nodes."""
    previous, frontier = {start: None}, [start]
    while frontier:
        following = []
        for node in frontier:
            for target in sorted(graph[node]):
                if target in allowed and target not in previous:
                    previous[target] = node
                    following.append(target)
        frontier = following
    if goal not in previous:
        return None
    path, node = [], goal
    while node is not None:
        path.append(node)
        node = previous[node]
    return path[::-1]


def check(root):
    """The problems of the tree at root, as lines of text."""
    root = Path(root)
    files = list(sources(root))
    headers = {path.as_posix() for path in files if path.suffix == ".h"}
    problems = []
    graph = defaultdict(set)  # module -> modules whose headers it includes
    why = {}  # (module, module) -> the first include that makes the edge
    for path in files:
        folder = path.parts[0]
        module = module_of(path, headers)
        graph[module]
        for number, included in includes(root, path):
            target_folder = included.split("/", 1)[0]
            if target_folder not in RANKS:
                continue
            where = f"{path.as_posix()}:{number}"
            if RANKS[target_folder] > RANKS[folder] or (folder, target_folder) in FORBIDDEN:
                problems.append(f'{where}: {folder}/ may not include "{included}" ({target_folder}/ is above it)')
            target = module_of(Path(included), headers)
            if target != module:
                graph[module].add(target)
                why.setdefault((module, target), f'{where} includes "{included}"')

    seen = set()
    for component in strongly_connected(graph):
        if len(component) < 2:
            continue
        members = set(component)
        # One shortest cycle through every edge of the component, each
        # reported once.
        for source in component:
            for target in sorted(graph[source] & members):
                back = shortest_path(graph, target, source, members)
                cycle = [source] + back
                turn = cycle[:-1].index(min(cycle[:-1]))
                key = tuple(cycle[turn:-1] + cycle[:turn])
                if key in seen:
                    continue
                seen.add(key)
                steps = "; ".join(why[(a, b)] for a, b in zip(cycle, cycle[1:]))
                problems.append(f"include cycle {' -> '.join(cycle)}: {steps}")
    return problems


# The C library's ways out; host/ may call them, as it implements exiting.
LIBRARY_EXITS = {"exit", "_exit", "_Exit", "quick_exit", "abort", "terminate"}
# The program's own ways out: app/ alone calls them.
PROGRAM_EXITS = {"ProgramExit", "ProgramStop", "HostExit"}

# Routines of the system that only host/ calls, by what they reach.
HOST_CALLS = {
    "a file routine": """open openat creat close read write pread pwrite readv writev lseek fsync fdatasync
        ftruncate truncate fstat stat lstat fstatat statfs fstatfs statvfs fstatvfs unlink unlinkat rename
        renameat renameat2 symlink symlinkat readlink readlinkat realpath chmod fchmod fchmodat chown fchown
        lchown fchownat access faccessat utime utimes utimensat futimens dup dup2 dup3 fcntl ioctl isatty
        flock mkstemp""",
    "a directory routine": "mkdir mkdirat rmdir opendir fdopendir readdir closedir rewinddir dirfd scandir",
    "a change-notice routine": "inotify_init inotify_init1 inotify_add_watch inotify_rm_watch",
    "a stdio stream routine": """fopen freopen fdopen fclose fread fwrite fprintf vfprintf printf vprintf fputs
        puts fputc putc putchar fgets fgetc getc getchar ungetc fflush fseek fseeko ftell ftello rewind fileno
        setvbuf setbuf remove tmpfile perror""",
    "a signal routine": """signal sigaction sigprocmask pthread_sigmask raise kill killpg sigemptyset
        sigfillset sigaddset sigdelset sigsuspend sigwait""",
    "a clock, time zone or calendar routine": """time clock_gettime gettimeofday localtime localtime_r gmtime gmtime_r
        mktime timegm tzset""",
    "the process environment": "getenv secure_getenv setenv unsetenv putenv getcwd chdir fchdir getpid",
    "a GNU C library extension": "memmem",
    "a Win32 file, directory or console routine": """CreateFileW CreateFileA CloseHandle
        SetFilePointerEx SetEndOfFile GetFileType GetFileInformationByHandle GetFileInformationByHandleEx
        SetFileInformationByHandle GetFileAttributesW GetFileAttributesExW SetFileAttributesW FindFirstFileW
        FindFirstFileExW FindNextFileW FindClose CreateDirectoryW RemoveDirectoryW DeleteFileW MoveFileExW
        GetFullPathNameW GetStdHandle GetConsoleMode SetConsoleMode SetConsoleOutputCP WriteConsoleW""",
    "a Win32 process, clock or environment routine": """SetConsoleCtrlHandler ExitProcess GlobalMemoryStatusEx
        GetCurrentDirectoryW SetCurrentDirectoryW GetEnvironmentVariableW GetCurrentProcessId GetSystemTimeAsFileTime
        GetTickCount GetTickCount64 Sleep SwitchToThread localtime_s gmtime_s""",
    "libarchive opening a file by itself, not through callbacks": """archive_read_open_fd archive_read_open_filename
        archive_read_open_filenames archive_read_open_filename_w archive_read_open_file archive_read_open_FILE""",
}
# Types and objects that only host/ names, used or not as a call.
HOST_NAMES = {
    "the C++ file streams": """ifstream ofstream fstream filebuf basic_ifstream basic_ofstream basic_fstream
        basic_filebuf""",
    "std::filesystem": "filesystem",
    "the standard console streams": "cin cout cerr clog wcin wcout wcerr wclog",
}
# Headers that hold the system's files, directories and signals and little
# else; every <sys/...> header too.
HOST_HEADERS = {"fcntl.h", "unistd.h", "dirent.h", "signal.h", "csignal", "termios.h", "fstream", "filesystem",
                "windows.h"}

ROUTINE_GROUP = {name: group for group, names in HOST_CALLS.items() for name in names.split()}
NAME_GROUP = {name: group for group, names in HOST_NAMES.items() for name in names.split()}
ROUTINES = LIBRARY_EXITS | PROGRAM_EXITS | set(ROUTINE_GROUP)
# Words before a routine's name that leave it a call, not a declaration.
CALLING_WORDS = {"return", "else", "do", "case", "throw", "co_return", "co_yield", "co_await", "not", "and", "or",
                 "xor", "bitand", "bitor", "compl", "sizeof", "new", "delete"}
WORD = re.compile(r"[A-Za-z_]\w*")
NUMBER = re.compile(r"\.?\d(?:[eEpP][+-]|'\w|[\w.])*")
SYSTEM_INCLUDE = re.compile(r"^[ \t]*#[ \t]*include[ \t]*<([^>\n]+)>", re.MULTILINE)
# A raw string's prefix; other prefixes (u8"...") leave the quote to the
# plain literal that follows them.
RAW_PREFIXES = {"R", "LR", "uR", "UR", "u8R"}


def code_only(text):
    """The text with its comments and its string and character literals
    blanked out; line ends stay, so that lines and columns keep their
    numbers."""
    out, i, n = [], 0, len(text)

    def blank(start, end):
        out.append("".join(c if c == "\n" else " " for c in text[start:end]))
        return end

    def quoted(start):  # the end of the literal whose quote is at start
        quote, j = text[start], start + 1
        while j < n and text[j] != quote and text[j] != "\n":
            j += 2 if text[j] == "\\" else 1
        return min(j + 1, n)

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = blank(i, n if end < 0 else end)
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = blank(i, n if end < 0 else end + 2)
        elif c in "\"'":
            i = blank(i, quoted(i))
        elif c.isdigit() or (c == "." and text[i + 1:i + 2].isdigit()):
            end = NUMBER.match(text, i).end()  # digit separators: 1'000
            out.append(text[i:end])
            i = end
        elif c.isalpha() or c == "_":
            end = WORD.match(text, i).end()
            word, following = text[i:end], text[end:end + 1]
            if word in RAW_PREFIXES and following == '"':
                opening = text.find("(", end)
                delimiter = ")" + text[end + 1:opening] + '"'
                close = text.find(delimiter, opening) if opening >= 0 else -1
                i = blank(i, n if close < 0 else close + len(delimiter))
            else:
                out.append(word)
                i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def uses(code):
    """(offset, name) of every watched name that code uses as the C
    library's or the standard library's: not a member, not qualified by
    another namespace, and for a routine called, not declared."""
    for match in WORD.finditer(code):
        name = match.group()
        routine = name in ROUTINES
        if not routine and name not in NAME_GROUP:
            continue
        if routine and not code[match.end():].lstrip().startswith("("):
            continue
        before = code[:match.start()].rstrip()
        if before.endswith(".") or before.endswith("->"):
            continue
        if before.endswith("::"):
            before = before[:-2].rstrip()
            qualifier = re.search(r"[A-Za-z_]\w*$", before)
            if qualifier:
                if qualifier.group() != "std":
                    continue
                before = before[:qualifier.start()].rstrip()
        declared = re.search(r"[A-Za-z_]\w*$", before)
        if routine and declared and declared.group() not in CALLING_WORDS:
            continue
        yield match.start(), name


def check_calls(root):
    """The calls, names and system headers of the tree at root that break
    the two rules, as lines of text."""
    root = Path(root)
    problems = []
    for path in sources(root):
        folder = path.parts[0]
        code = code_only((root / path).read_text(errors="replace"))
        found = []  # (offset, message)
        for match in SYSTEM_INCLUDE.finditer(code):
            header = match.group(1).strip()
            if folder != "host" and (header in HOST_HEADERS or header.startswith("sys/")):
                found.append((match.start(1), f"{folder}/ may not include <{header}> (only host/ reaches the system)"))
        # A header's name (<filesystem>) is no use of the name.
        code = SYSTEM_INCLUDE.sub(lambda match: " " * len(match.group()), code)
        for offset, name in uses(code):
            if name in PROGRAM_EXITS or name in LIBRARY_EXITS:
                if folder == "app" or (folder == "host" and name in LIBRARY_EXITS):
                    continue
                why = "only app/ ends the program"
            elif folder == "host":
                continue
            else:
                why = f"{ROUTINE_GROUP.get(name) or NAME_GROUP[name]}: only host/ reaches the system"
            what = f"use {name}" if name in NAME_GROUP else f"call {name}()"
            found.append((offset, f"{folder}/ may not {what} ({why})"))
        for offset, message in sorted(found):
            problems.append(f"{path.as_posix()}:{code.count(chr(10), 0, offset) + 1}: {message}")
    return problems


def main(argv):
    calls = "--calls" in argv[1:]
    arguments = [argument for argument in argv[1:] if argument != "--calls"]
    root = Path(arguments[0]) if arguments else Path(__file__).resolve().parents[1]
    problems, title = (check_calls(root), "layer calls") if calls else (check(root), "include layers")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{title}: {len(problems)} problems; see tools/check_layers.py for the rules", file=sys.stderr)
        return 1
    print(f"{title}: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
