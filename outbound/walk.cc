// The directories of the walks now under way, so that a point directory
// that leads back into one of them is not walked again.
#include "outbound/walk.h"

#include "host/files.h"

bool EnterWalk(WalkStack& walk, const PString& directory) {
  HostFileInfo info;
  if (HostStatPath(directory, info) != HostOk) return false;
  std::pair<uint64_t, uint64_t> identity{info.device, info.inode};
  for (const auto& walked : walk.directories) {
    if (walked == identity) return false;
  }
  walk.directories.push_back(identity);
  return true;
}

void LeaveWalk(WalkStack& walk) {
  if (!walk.directories.empty()) walk.directories.pop_back();
}
