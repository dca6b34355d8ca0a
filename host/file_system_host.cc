// The programs' file system: the host's own, which never fails on purpose.
#include "host/file_system.h"

FileSystem& HostFileSystem() {
  return HostNativeFileSystem();
}
