// Process services on Windows.
#include "host/windows_api.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/paths.h"
#include "host/process.h"
#include "host/process_windows.h"
#include "host/utf16_windows.h"

namespace {

// What any way out undoes: the flag file and the temporary file. The
// console-control handler runs on a thread of its own, so both are kept
// under a lock, which the handler keeps until the process has ended.
std::mutex HeldLock;

struct HeldFlag {
  bool held = false;
  std::wstring path;
  HANDLE handle = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION made{};
};
HeldFlag Flag;

bool TemporaryHeld = false;
std::wstring TemporaryPath;

const char* ExitSequence = "";

bool SameFile(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other) {
  return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
         one.nFileIndexLow == other.nFileIndexLow;
}

// Removes the held flag where the name still leads to it: a flag that
// another program put in its place after ours went is theirs. The name is
// opened (a link in its place not followed), compared, and marked for
// deletion through that same handle, so that nothing comes between the
// comparison and the removal. Called with the lock held.
DWORD RemoveHeldFlag() {
  DWORD failure = ERROR_SUCCESS;
  HANDLE named = CreateFileW(SystemPath(Flag.path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    failure = GetLastError();
  } else {
    BY_HANDLE_FILE_INFORMATION now{};
    if (!GetFileInformationByHandle(named, &now)) {
      failure = GetLastError();
    } else if (SameFile(now, Flag.made)) {
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = TRUE;
      if (!SetFileInformationByHandle(named, FileDispositionInfo, &disposition, sizeof disposition)) {
        failure = GetLastError();
      }
    }
    CloseHandle(named);
  }
  CloseHandle(Flag.handle);
  Flag = HeldFlag{};
  return failure;
}

DWORD DropTemporaryHeld() {
  if (!TemporaryHeld) return ERROR_SUCCESS;
  TemporaryHeld = false;
  return DeleteFileW(SystemPath(TemporaryPath).c_str()) ? ERROR_SUCCESS : GetLastError();
}

// Called with the lock held.
void UndoOnExit() {
  if (Flag.held) RemoveHeldFlag();
  DropTemporaryHeld();
  if (ExitSequence[0] != '\0') {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), ExitSequence, static_cast<DWORD>(strlen(ExitSequence)), &written,
              nullptr);
  }
}

// Ctrl-C, Ctrl-Break and the console's closing end the program as an
// interrupt does, after undoing what an exit undoes. The lock stays taken:
// the main thread stops at its next hold or drop until the process ends.
BOOL WINAPI OnConsoleControl(DWORD control) {
  switch (control) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      HeldLock.lock();
      UndoOnExit();
      ExitProcess(STATUS_CONTROL_C_EXIT);
    default:
      return FALSE;
  }
}

// Windows file times count 100-nanosecond steps from 1601.
constexpr int64_t UnixEpochAsFileTime = 116444736000000000;

}  // namespace

void HostStartUp() {
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void HostExit(int code) {
  {
    std::lock_guard<std::mutex> lock(HeldLock);
    UndoOnExit();
  }
  exit(code);
}

int64_t HostFreeMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return INT64_MAX;
  uint64_t available = status.ullAvailPhys < status.ullAvailVirtual ? status.ullAvailPhys : status.ullAvailVirtual;
  return available > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(available);
}

std::string HostCurrentDirectory() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return "/";
  std::wstring directory(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, directory.data());
  if (length == 0 || length >= needed) return "/";
  directory.resize(length);
  return ProgramPath(directory);
}

std::string HostEnvironmentValue(const std::string& name) {
  const std::wstring wideName = WideOf(name);
  const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return std::string();
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  if (length >= needed) return std::string();
  value.resize(length);
  return Utf8Of(value);
}

// Windows has no file-creation mask: a new file may be read and written.
uint32_t HostNewFilePermissions() {
  return 0666;
}

int HostProcessId() {
  return static_cast<int>(GetCurrentProcessId());
}

// The program runs as the user who starts it: no other is taken on.
bool HostIsSuperuser() {
  return false;
}

HostError HostBecomeUser(uint32_t, uint32_t) {
  return HostOk;
}

int64_t HostUnixTime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const int64_t steps = static_cast<int64_t>((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
  return (steps - UnixEpochAsFileTime) / 10000000;
}

namespace {

// A hidden name for a flag's draft beside it: ".kelva-" and six letters
// and digits, from the process id, a count and the clock.
std::wstring DraftPath(const std::wstring& path) {
  static uint64_t drafts = 0;
  uint64_t seed = GetTickCount64() ^ (uint64_t{GetCurrentProcessId()} << 32) ^ (++drafts * 0x9E3779B97F4A7C15u);
  const std::string letters = UniqueNameLetters(seed);
  return path.substr(0, path.find_last_of(L"/\\") + 1) + L".kelva-" + std::wstring(letters.begin(), letters.end());
}

}  // namespace

HostError HostTakeHeldFlag(const std::wstring& path, const std::string& content, void*& handle) {
  handle = nullptr;
  std::lock_guard<std::mutex> lock(HeldLock);
  if (Flag.held) return HostExists;
  // Others may read the flag and remove it (the removal here reopens it),
  // and the draft is moved to the flag's name while open; nobody else
  // writes to it.
  // The paths are made before the draft is, so that nothing that may run
  // out of memory comes between its creation and its removal.
  const std::wstring flag = SystemPath(path);
  std::wstring draft;
  HANDLE made = INVALID_HANDLE_VALUE;
  DWORD failure = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && made == INVALID_HANDLE_VALUE && failure == ERROR_FILE_EXISTS; ++attempt) {
    draft = SystemPath(DraftPath(path));
    made = CreateFileW(draft.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) failure = GetLastError();
  }
  if (made == INVALID_HANDLE_VALUE) return HostErrorFromSystem(static_cast<int>(failure));
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD written = 0;
  failure = ERROR_SUCCESS;
  if (!WriteFile(made, content.data(), static_cast<DWORD>(content.size()), &written, nullptr)) {
    failure = GetLastError();
  } else if (written != content.size()) {
    failure = ERROR_DISK_FULL;
  } else if (!GetFileInformationByHandle(made, &info)) {
    failure = GetLastError();
  } else if (!MoveFileExW(draft.c_str(), flag.c_str(), 0)) {
    // Nothing is replaced: the move fails where the flag is there.
    failure = GetLastError();
  }
  if (failure != ERROR_SUCCESS) {
    // The draft goes again.
    CloseHandle(made);
    DeleteFileW(draft.c_str());
    return HostErrorFromSystem(static_cast<int>(failure));
  }
  Flag.path = path;
  Flag.handle = made;
  Flag.made = info;
  Flag.held = true;
  handle = made;
  return HostOk;
}

HostError HostDropHeldFlag() {
  std::lock_guard<std::mutex> lock(HeldLock);
  if (!Flag.held) return HostOk;
  return HostErrorFromSystem(static_cast<int>(RemoveHeldFlag()));
}

void HostHoldTemporary(const std::string& path) {
  std::lock_guard<std::mutex> lock(HeldLock);
  TemporaryPath = NativePath(path);
  TemporaryHeld = true;
}

void HostReleaseTemporary() {
  std::lock_guard<std::mutex> lock(HeldLock);
  TemporaryHeld = false;
}

HostError HostDropTemporary() {
  std::lock_guard<std::mutex> lock(HeldLock);
  return HostErrorFromSystem(static_cast<int>(DropTemporaryHeld()));
}

void HostSetExitSequence(const char* sequence) {
  std::lock_guard<std::mutex> lock(HeldLock);
  ExitSequence = sequence;
}
