// The point where a test build makes a file-system operation fail. The
// programs link a source that never fails; tests link one that fails the
// operation that its environment names.
#pragma once

#include <cstddef>

#include "host/errors.h"

// The kinds of file-system operations; Watch starts the change notices of
// a directory, Notices reads those that arrived, Permissions sets a file's
// permission bits, Rename puts a file under another name, Remove removes one,
// Owner gives a file that root made the owner of its directory.
enum class HostOp {
  Open,
  Create,
  Read,
  Write,
  Close,
  Stat,
  DirectoryRead,
  Truncate,
  Watch,
  Notices,
  Permissions,
  Rename,
  Remove,
  Owner,
};

// HostOk to go on with the operation, or the error with which it fails.
HostError HostFault(HostOp op);
// Called as an operation that went through returns, before its caller
// sees the result: a test build may deliver a signal there.
void HostFaultReturned();
// For a failing write: how many of its bytes still reach the file first.
size_t HostFaultPartialWrite(size_t size);
