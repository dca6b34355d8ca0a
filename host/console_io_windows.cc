// The standard streams on Windows. Standard error is a terminal when it is
// a console that takes the escape sequences of colours (virtual-terminal
// processing); its output code page is set to UTF-8 where it takes that,
// so that the program's UTF-8 shows as written, and to 437 where it does
// not, the text then written in that.
#include "host/windows_api.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/console_io.h"
#include "host/utf16_windows.h"

namespace {

HANDLE HandleOf(int fd) {
  if (fd == StandardOutput) return GetStdHandle(STD_OUTPUT_HANDLE);
  if (fd == StandardError) return GetStdHandle(STD_ERROR_HANDLE);
  return INVALID_HANDLE_VALUE;
}

// Whether the console shows UTF-8; where its code page cannot be set to
// that, it is set to 437 and the text is written in that.
bool ConsoleTakesUtf8 = true;

// Whether standard error is a console that shows escape sequences; the
// console is set up on the first call.
bool ErrorConsoleTakesSequences() {
  static const bool takes = [] {
    HANDLE handle = HandleOf(StandardError);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return false;
    ConsoleTakesUtf8 = SetConsoleOutputCP(CP_UTF8) != 0 || GetConsoleOutputCP() == CP_UTF8;
    if (!ConsoleTakesUtf8) SetConsoleOutputCP(437);
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }();
  return takes;
}

}  // namespace

bool HostIsTerminal(int fd) {
  HANDLE handle = HandleOf(fd);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

bool HostConsoleIsTerminal() {
  const char* term = getenv("TERM");
  if (term != nullptr && strcmp(term, "dumb") == 0) return false;
  return HostIsTerminal(StandardError) && ErrorConsoleTakesSequences();
}

bool HostNoColour() {
  const char* noColour = getenv("NO_COLOR");
  return noColour != nullptr && noColour[0] != '\0';
}

HostError HostWriteStandardError(const void* buffer, size_t size) {
  HANDLE handle = HandleOf(StandardError);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return HostBadHandle;
  std::string cp437;
  if (HostIsTerminal(StandardError) && (ErrorConsoleTakesSequences(), !ConsoleTakesUtf8)) {
    cp437 = Cp437OfUtf8(std::string(static_cast<const char*>(buffer), size));
    buffer = cp437.data();
    size = cp437.size();
  }
  const char* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, bytes, chunk, &written, nullptr))
      return HostErrorFromSystem(static_cast<int>(GetLastError()));
    if (written == 0) return HostNoSpace;
    bytes += written;
    size -= written;
  }
  return HostOk;
}
