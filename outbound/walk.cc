// The directories of the walks now under way, so that a point directory
// that leads back into one of them is not walked again.
#include "outbound/walk.h"

#include "host/files.h"

WalkStart EnterWalk(WalkStack& walk, const PString& directory) {
  HostFileInfo info;
  if (HostStatPath(directory, info) != HostOk) return WalkStart::Unreachable;
  std::pair<uint64_t, uint64_t> identity{info.device, info.inode};
  for (const auto& walked : walk.directories) {
    if (walked == identity) return WalkStart::AlreadyWalked;
  }
  walk.directories.push_back(identity);
  return WalkStart::Entered;
}

void LeaveWalk(WalkStack& walk) {
  if (!walk.directories.empty()) walk.directories.pop_back();
}
