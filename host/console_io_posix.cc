// The standard streams on a POSIX host.
#include "host/console_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool HostIsTerminal(int fd) {
  return isatty(fd) == 1;
}

bool HostConsoleIsTerminal() {
  const char* term = getenv("TERM");
  // An unset TERM does not count as dumb; the terminal check then decides alone.
  if (term != nullptr && strcmp(term, "dumb") == 0) return false;
  return HostIsTerminal(StandardError);
}

bool HostNoColour() {
  const char* noColour = getenv("NO_COLOR");
  return noColour != nullptr && noColour[0] != '\0';
}

HostError HostWriteStandardError(const void* buffer, size_t size) {
  const char* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t written = write(StandardError, bytes, size);
    // A signal came before any byte was written, so the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return HostErrorFromSystem(errno);
    // Going on here could loop for ever, since size would not shrink.
    if (written == 0) return HostNoSpace;
    // A write may be short: 30 of 100 bytes taken leaves 70 for the next round.
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return HostOk;
}
