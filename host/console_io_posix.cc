// The standard streams on a POSIX host.
#include "host/console_io.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool HostIsTerminal(int fd) {
  return isatty(fd) == 1;
}

bool HostConsoleIsTerminal() {
  const char* term = getenv("TERM");
  if (term != nullptr && strcmp(term, "dumb") == 0) return false;
  return HostIsTerminal(StandardError);
}

bool HostNoColour() {
  const char* noColour = getenv("NO_COLOR");
  return noColour != nullptr && noColour[0] != '\0';
}
