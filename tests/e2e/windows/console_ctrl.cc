// Runs a program on this process's console and, after a given time, sends
// Ctrl-C to the console, as a user's key press does; exits with the
// program's exit code.
//
//     console_ctrl.exe MILLISECONDS PROGRAM [ARGUMENT...]
//
// The program shares this process's console, and the standard streams
// given to it. Wine gives a console that takes control events to a program
// whose standard input is a terminal; a made one (AllocConsole) needs a
// desktop window, which Wine without a display gives only after a timeout.
// The event reaches every process of the console, this one too, which
// takes it as handled and goes on waiting.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

BOOL WINAPI Handled(DWORD) {
  return TRUE;
}

// One argument as CreateProcessW's command line takes it back apart.
std::wstring Quoted(const wchar_t* argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t* c = argument; *c != L'\0'; ++c) {
    if (*c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(*c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += *c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 125;
  SetConsoleCtrlHandler(Handled, TRUE);
  std::wstring line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += L' ';
    line += Quoted(argv[i]);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return 126;
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(wcstoul(argv[1], nullptr, 10))) == WAIT_TIMEOUT) {
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
      TerminateProcess(process.hProcess, 127);
      return 127;
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
