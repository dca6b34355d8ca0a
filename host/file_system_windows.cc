// The file system on Windows: each operation one or a few of the wide
// (UTF-16) Win32 file routines. Paths arrive as the program holds them,
// UTF-8 with '/', and are turned into Windows paths at the calls.
//
// An open file's token is the index of a slot that keeps its HANDLE and
// its path. An open directory is opened with FILE_FLAG_BACKUP_SEMANTICS
// and held open, so that it cannot be removed or renamed meanwhile; a name
// "in" it is its kept path joined to the name.
#include "host/windows_api.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/paths.h"
#include "host/process.h"
#include "host/process_windows.h"
#include "host/utf16_windows.h"

namespace {

HostError LastError() {
  return HostErrorFromSystem(static_cast<int>(GetLastError()));
}

// Windows file times count 100-nanosecond steps from 1601.
constexpr int64_t UnixEpochAsFileTime = 116444736000000000;

int64_t UnixNanoseconds(const FILETIME& time) {
  const int64_t steps = static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  return (steps - UnixEpochAsFileTime) * 100;
}

FileFacts FactsOf(const BY_HANDLE_FILE_INFORMATION& info, bool linksFollowed) {
  FileFacts facts;
  const DWORD attributes = info.dwFileAttributes;
  if (!linksFollowed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    facts.kind = FileKind::Link;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    facts.kind = FileKind::Directory;
  } else {
    facts.kind = FileKind::Regular;
  }
  // Windows has one bit for all: read-only or not. The permission bits
  // say the same in POSIX terms.
  facts.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  const uint32_t search = facts.kind == FileKind::Directory ? 0111 : 0;
  facts.permissions = (facts.readOnly ? 0444u : 0644u) | search;
  facts.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  facts.modifiedNanoseconds = UnixNanoseconds(info.ftLastWriteTime);
  facts.identity = FileIdentity{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return facts;
}

// The facts of an open handle: a disk file's own, anything else (a
// console, a pipe, a device) Other.
HostError FactsOfHandle(HANDLE handle, bool linksFollowed, FileFacts& facts) {
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return LastError();
    facts = FileFacts{};
    return HostOk;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return LastError();
  facts = FactsOf(info, linksFollowed);
  return HostOk;
}

// The error of a failed call on path. Windows answers "path not found" both
// for a directory missing on the way and for a file on the way; POSIX
// tells them apart (ENOENT, ENOTDIR), and so does the program: the first
// directory that exists on the way says which it was.
HostError PathError(const std::wstring& path) {
  const DWORD failure = GetLastError();
  if (failure != ERROR_PATH_NOT_FOUND) return HostErrorFromSystem(static_cast<int>(failure));
  std::wstring above = path;
  for (;;) {
    const size_t separator = above.find_last_of(L'\\');
    if (separator == std::wstring::npos || separator == 0) return HostNotFound;
    above.resize(separator);
    const DWORD attributes = GetFileAttributesW(SystemPath(above).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostNotFound : HostPathNotFound;
    }
  }
}

// The attributes of an open file, from the query that tells only them and
// the times: GetFileInformationByHandle asks the volume for its serial
// number too, which under Wine takes a third of a millisecond each time.
bool AttributesOf(HANDLE handle, DWORD& attributes) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  attributes = basic.FileAttributes;
  return true;
}

bool IsReparsePoint(HANDLE handle) {
  DWORD attributes = 0;
  return AttributesOf(handle, attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsDirectoryHandle(HANDLE handle) {
  DWORD attributes = 0;
  return AttributesOf(handle, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A name in a directory. A path of the \\?\ kind is taken as written, so
// the separator is added only where the directory's path has none at its
// end ("C:\", "\\?\C:\out\"): "\\?\C:\out\\*" names nothing.
std::wstring Joined(const std::wstring& directory, const std::wstring& name) {
  if (directory.empty() || directory.back() == L'\\') return directory + name;
  return directory + L'\\' + name;
}

// Names are read by anyone; a reader lets others write and remove.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenHandle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return CreateFileW(SystemPath(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// Opens a directory for the operations below it; reparse says whether a
// link in its place is followed (or refused).
HostError OpenDirectoryHandle(const std::wstring& path, bool followLink, HANDLE& handle) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  handle = OpenHandle(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING, flags);
  if (handle == INVALID_HANDLE_VALUE) return PathError(path);
  if ((!followLink && IsReparsePoint(handle)) || !IsDirectoryHandle(handle)) {
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    return HostPathNotFound;
  }
  return HostOk;
}

class WindowsFileSystem final : public FileSystem {
 public:
  HostError ListDirectory(OpenFile directory, std::vector<std::string>& names) override {
    names.clear();
    const Slot* slot = SlotOf(directory);
    if (slot == nullptr || !slot->directory) return HostBadHandle;
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = Joined(slot->path, L"*");
    HANDLE search =
        FindFirstFileExW(SystemPath(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD failure = GetLastError();
      return failure == ERROR_FILE_NOT_FOUND || failure == ERROR_NO_MORE_FILES
                 ? HostOk
                 : HostErrorFromSystem(static_cast<int>(failure));
    }
    HostError error = HostOk;
    for (;;) {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(Utf8Of(name));
      if (!FindNextFileW(search, &found)) {
        if (GetLastError() != ERROR_NO_MORE_FILES) error = LastError();
        break;
      }
    }
    FindClose(search);
    return error;
  }

  HostError Stat(OpenFile at, const std::string& name, bool follow, FileFacts& facts) override {
    std::wstring path;
    if (HostError error = PathOf(at, name, path); error != HostOk) return error;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = OpenHandle(path, FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING, flags);
    if (handle == INVALID_HANDLE_VALUE) return PathError(path);
    HostError error = FactsOfHandle(handle, follow, facts);
    CloseHandle(handle);
    return error;
  }

  HostError Open(OpenFile at, const std::string& name, OpenMode mode, OpenFile& file) override {
    file = OpenFile{};
    std::wstring path;
    if (HostError error = PathOf(at, name, path); error != HostOk) return error;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool refuseLink = false;
    switch (mode) {
      case OpenMode::Read:
      case OpenMode::ReadNoFollow:
        // A directory opens too, as on POSIX; its reads fail.
        handle = OpenHandle(
            path, GENERIC_READ, ShareAll, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | (mode == OpenMode::ReadNoFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
        refuseLink = mode == OpenMode::ReadNoFollow;
        break;
      case OpenMode::Write:
        handle = OpenHandle(path, GENERIC_WRITE, ShareAll, OPEN_EXISTING, 0);
        // A plain file is emptied; a device is written as it is.
        if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK && !SetEndOfFile(handle)) {
          const HostError error = LastError();
          CloseHandle(handle);
          return error;
        }
        break;
      case OpenMode::Append:
        // Nobody else writes the file while it is appended to.
        handle = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT);
        refuseLink = true;
        break;
      case OpenMode::Create:
      case OpenMode::CreateNew:
        handle = OpenHandle(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                            mode == OpenMode::CreateNew ? CREATE_NEW : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | (at.IsOpen() ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
        refuseLink = at.IsOpen();
        break;
      case OpenMode::Directory: {
        HostError error = OpenDirectoryHandle(path, true, handle);
        if (error != HostOk) return error;
        file = Keep(handle, path, true, false, true);
        return HostOk;
      }
    }
    if (handle == INVALID_HANDLE_VALUE) return PathError(path);
    if (refuseLink && IsReparsePoint(handle)) {
      CloseHandle(handle);
      return HostPathNotFound;
    }
    // A directory opened as a file: reads and writes fail as POSIX's do.
    if (mode != OpenMode::Read && mode != OpenMode::ReadNoFollow && IsDirectoryHandle(handle)) {
      CloseHandle(handle);
      return HostAccessDenied;
    }
    file = Keep(handle, path, IsDirectoryHandle(handle), mode == OpenMode::Append, true);
    slots[static_cast<size_t>(file.token)].writable = mode != OpenMode::Read && mode != OpenMode::ReadNoFollow;
    return HostOk;
  }

  HostError OpenBelow(const std::string& base, const std::string& relative, OpenFile& directory) override {
    directory = OpenFile{};
    std::wstring path = NativePath(base);
    // A drive's root keeps its separator: "\\?\C:" is the volume, not its
    // root directory.
    while (path.size() > 1 && path.back() == L'\\' && !(path.size() >= 3 && path[path.size() - 2] == L':'))
      path.pop_back();
    // Every directory on the way stays open until the last one is, so that
    // none of them is replaced meanwhile.
    std::vector<HANDLE> held;
    HANDLE handle = INVALID_HANDLE_VALUE;
    HostError error = OpenDirectoryHandle(path, true, handle);
    size_t start = 0;
    while (error == HostOk && start <= relative.size()) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      const std::string part = relative.substr(start, end - start);
      start = end + 1;
      if (part.empty()) continue;
      held.push_back(handle);
      handle = INVALID_HANDLE_VALUE;
      if (part == "." || part == "..") {
        error = HostPathNotFound;
        break;
      }
      if (path.empty() || path.back() != L'\\') path += L'\\';
      path += WideOf(part);
      error = OpenDirectoryHandle(path, false, handle);
    }
    for (HANDLE above : held) CloseHandle(above);
    if (error != HostOk) return error;
    directory = Keep(handle, path, true, false, true);
    return HostOk;
  }

  HostError OpenStandardOutput(OpenFile& file) override {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || output == nullptr) {
      file = OpenFile{};
      return HostBadHandle;
    }
    // One slot for it, whose handle nothing closes.
    if (standardOutput.IsOpen()) {
      file = standardOutput;
      return HostOk;
    }
    file = standardOutput = Keep(output, L"", false, false, false);
    return HostOk;
  }

  HostError StatOpen(OpenFile file, FileFacts& facts) override {
    const Slot* slot = SlotOf(file);
    if (slot == nullptr) return HostBadHandle;
    HostError error = FactsOfHandle(slot->handle, true, facts);
    // Standard output as the parent process opened it may not let its facts
    // be read (Wine's handle of a file that the shell redirected to, say):
    // it is written as a device would be.
    if (error != HostOk && slot->path.empty()) {
      facts = FileFacts{};
      error = HostOk;
    }
    return error;
  }

  HostError Read(OpenFile file, void* buffer, size_t size, size_t& got) override {
    got = 0;
    const Slot* slot = SlotOf(file);
    if (slot == nullptr || slot->directory) return slot == nullptr ? HostBadHandle : HostAccessDenied;
    DWORD read = 0;
    if (!ReadFile(slot->handle, buffer, Chunk(size), &read, nullptr)) {
      const DWORD failure = GetLastError();
      // The end of a pipe's writing is the end of its data.
      if (failure != ERROR_HANDLE_EOF && failure != ERROR_BROKEN_PIPE)
        return HostErrorFromSystem(static_cast<int>(failure));
    }
    got = read;
    return HostOk;
  }

  // Reads at the offset and leaves the position of Read where it was.
  HostError ReadAt(OpenFile file, int64_t offset, void* buffer, size_t size, size_t& got) override {
    got = 0;
    const Slot* slot = SlotOf(file);
    if (slot == nullptr || slot->directory) return slot == nullptr ? HostBadHandle : HostAccessDenied;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(slot->handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return LastError();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD read = 0;
    HostError error = HostOk;
    if (!ReadFile(slot->handle, buffer, Chunk(size), &read, &at) && GetLastError() != ERROR_HANDLE_EOF) {
      error = LastError();
    }
    SetFilePointerEx(slot->handle, position, nullptr, FILE_BEGIN);
    got = error == HostOk ? read : 0;
    return error;
  }

  HostError Write(OpenFile file, const void* buffer, size_t size) override {
    const Slot* slot = SlotOf(file);
    // As POSIX answers a write to a file opened for reading.
    if (slot == nullptr || !slot->writable) return HostBadHandle;
    if (slot->append && !SetFilePointerEx(slot->handle, LARGE_INTEGER{}, nullptr, FILE_END)) return LastError();
    const char* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
      DWORD written = 0;
      if (!WriteFile(slot->handle, bytes, Chunk(size), &written, nullptr)) return LastError();
      if (written == 0) return HostNoSpace;
      bytes += written;
      size -= written;
    }
    return HostOk;
  }

  // Sets the end of the file and leaves the position where it was.
  HostError Truncate(OpenFile file, int64_t size) override {
    const Slot* slot = SlotOf(file);
    if (slot == nullptr) return HostBadHandle;
    // As POSIX answers cutting a file opened for reading.
    if (!slot->writable) return HostFailed;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(slot->handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return LastError();
    LARGE_INTEGER end{};
    end.QuadPart = size;
    HostError error = HostOk;
    if (!SetFilePointerEx(slot->handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(slot->handle)) error = LastError();
    SetFilePointerEx(slot->handle, position, nullptr, FILE_BEGIN);
    return error;
  }

  HostError Close(OpenFile& file) override {
    const OpenFile closing = file;
    file = OpenFile{};
    Slot* slot = SlotOf(closing);
    if (slot == nullptr) return HostBadHandle;
    // Standard output stays open, and so do the flag's handle and slot
    // until DropFlag.
    if (!slot->owned) return HostOk;
    const Slot released = *slot;
    *slot = Slot{};
    if (!released.owned) return HostOk;
    return CloseHandle(released.handle) ? HostOk : LastError();
  }

  HostError MakeDirectory(OpenFile at, const std::string& name) override {
    std::wstring path;
    if (HostError error = PathOf(at, name, path); error != HostOk) return error;
    return CreateDirectoryW(SystemPath(path).c_str(), nullptr) ? HostOk : PathError(path);
  }

  HostError Remove(OpenFile at, const std::string& name, bool directory) override {
    std::wstring path;
    if (HostError error = PathOf(at, name, path); error != HostOk) return error;
    const BOOL removed = directory ? RemoveDirectoryW(SystemPath(path).c_str()) : DeleteFileW(SystemPath(path).c_str());
    return removed ? HostOk : PathError(path);
  }

  HostError Rename(OpenFile directory, const std::string& from, const std::string& to) override {
    std::wstring source;
    std::wstring target;
    if (HostError error = PathOf(directory, from, source); error != HostOk) return error;
    if (HostError error = PathOf(directory, to, target); error != HostOk) return error;
    if (MoveFileExW(SystemPath(source).c_str(), SystemPath(target).c_str(), MOVEFILE_REPLACE_EXISTING)) return HostOk;
    // Which of the two paths was not found.
    const DWORD failure = GetLastError();
    const bool sourceThere = GetFileAttributesW(SystemPath(source).c_str()) != INVALID_FILE_ATTRIBUTES;
    SetLastError(failure);
    return PathError(sourceThere ? target : source);
  }

  // Windows files have no owner that a mailer's service would need given.
  HostError GiveOwner(OpenFile file, OpenFile) override { return SlotOf(file) == nullptr ? HostBadHandle : HostOk; }

  // The owner's write bit is all that Windows keeps: the read-only attribute.
  HostError SetPermissions(OpenFile file, uint32_t permissions) override {
    const Slot* slot = SlotOf(file);
    if (slot == nullptr) return HostBadHandle;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(slot->handle, FileBasicInfo, &basic, sizeof basic)) return LastError();
    DWORD attributes = basic.FileAttributes;
    if ((permissions & 0200) == 0) {
      attributes |= FILE_ATTRIBUTE_READONLY;
    } else {
      attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    }
    if (attributes == basic.FileAttributes) return HostOk;
    basic.FileAttributes = attributes;
    if (SetFileInformationByHandle(slot->handle, FileBasicInfo, &basic, sizeof basic)) return HostOk;
    // A file opened for reading may not set its attributes through its
    // handle; its name may.
    if (slot->path.empty() || !SetFileAttributesW(SystemPath(slot->path).c_str(), attributes)) return LastError();
    return HostOk;
  }

  HostError TakeFlag(OpenFile directory, const std::string& name, const std::string& content, OpenFile& flag) override {
    flag = OpenFile{};
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return HostPathNotFound;
    const Slot* slot = SlotOf(directory);
    if (slot == nullptr || !slot->directory) return HostBadHandle;
    const std::wstring path = Joined(slot->path, WideOf(name));
    void* handle = nullptr;
    HostError error = HostTakeHeldFlag(path, content, handle);
    // The process holds the flag's handle and closes it with the flag.
    if (error == HostOk) {
      flag = Keep(static_cast<HANDLE>(handle), path, false, false, false);
      slots[static_cast<size_t>(flag.token)].flag = true;
    }
    return error;
  }

  HostError DropFlag() override {
    // The slot of the flag's handle goes with it.
    for (Slot& slot : slots) {
      if (slot.used && slot.flag) slot = Slot{};
    }
    return HostDropHeldFlag();
  }

  HostError CreateTemporary(OpenFile directory, const std::string& prefix, OpenFile& file, std::string& name) override {
    file = OpenFile{};
    name.clear();
    uint64_t seed = GetTickCount64() ^ (uint64_t{GetCurrentProcessId()} << 20) ^ ++temporaries;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = prefix + UniqueNameLetters(seed);
      std::wstring native;
      if (HostError error = PathOf(directory, candidate, native); error != HostOk) return error;
      HANDLE handle = OpenHandle(native, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
      if (handle == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        if (failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS) continue;
        return PathError(native);
      }
      file = Keep(handle, native, false, false, true);
      name = candidate;
      HostHoldTemporary(ProgramPath(native));
      return HostOk;
    }
    return HostExists;
  }

  HostError DropTemporary() override { return HostDropTemporary(); }

  void KeepTemporary() override { HostReleaseTemporary(); }

  HostError CheckWritable(OpenFile directory, const std::string& name) override {
    std::wstring native;
    if (HostError error = PathOf(directory, name, native); error != HostOk) return error;
    const DWORD attributes = GetFileAttributesW(SystemPath(native).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return HostAccessDenied;
    }
    HANDLE handle = OpenHandle(native, FILE_WRITE_DATA, ShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    CloseHandle(handle);
    return HostOk;
  }

  // Symbolic links on Windows are made by administrators alone, and the
  // program runs as no other user than the one who starts it: a directory
  // is reached as its path leads.
  HostError Confine(const std::string&) override { return HostOk; }

  // No change notices in this build: the callers read listings instead.
  HostError Watch(const std::string&, int& watch) override {
    watch = -1;
    return HostNotSupported;
  }

  HostError ReadChanges(std::vector<DirectoryChange>& changes) override {
    changes.clear();
    return HostNotSupported;
  }

  void StopWatching() override {}

 private:
  struct Slot {
    bool used = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;  // the Windows path it was opened by; empty for standard output
    bool directory = false;
    bool append = false;   // every write goes to the end
    bool owned = true;     // Close closes the handle (not standard output's, not the flag's)
    bool flag = false;     // the held flag's: the process closes it when the flag is dropped
    bool writable = true;  // opened for writing
  };

  static DWORD Chunk(size_t size) { return size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size); }

  Slot* SlotOf(OpenFile file) {
    if (!file.IsOpen() || static_cast<size_t>(file.token) >= slots.size()) return nullptr;
    Slot& slot = slots[static_cast<size_t>(file.token)];
    return slot.used ? &slot : nullptr;
  }

  OpenFile Keep(HANDLE handle, const std::wstring& path, bool directory, bool append, bool owned) {
    size_t index = 0;
    while (index < slots.size() && slots[index].used) ++index;
    if (index == slots.size()) slots.emplace_back();
    slots[index] = Slot{true, handle, path, directory, append, owned, false, !directory};
    return OpenFile{static_cast<int64_t>(index)};
  }

  // The Windows path of a name: in the open directory, or as given.
  HostError PathOf(OpenFile at, const std::string& name, std::wstring& path) {
    if (name.find('\0') != std::string::npos) return HostNotFound;
    if (!at.IsOpen()) {
      path = NativePath(name);
      return HostOk;
    }
    const Slot* slot = SlotOf(at);
    if (slot == nullptr || !slot->directory) return HostBadHandle;
    path = slot->path;
    if (path.empty() || path.back() != L'\\') path += L'\\';
    path += NativePath(name);
    return HostOk;
  }

  std::vector<Slot> slots;
  OpenFile standardOutput;
  uint64_t temporaries = 0;
};

}  // namespace

FileSystem& HostNativeFileSystem() {
  // Never destroyed: whatever runs at exit may still use it.
  static WindowsFileSystem& system = *new WindowsFileSystem;
  return system;
}
