// The directories of the walks now under way, by device and inode, so that
// a point directory that leads back into one of them is not walked again.
#include "outbound/walk.h"

#include <utility>
#include <vector>

#include "host/files.h"

namespace {

std::vector<std::pair<uint64_t, uint64_t>> WalkStack;

}  // namespace

bool EnterWalk(const PString& directory) {
  HostFileInfo info;
  if (HostStatPath(directory, info) != 0) return false;
  std::pair<uint64_t, uint64_t> identity{info.device, info.inode};
  for (const auto& walked : WalkStack) {
    if (walked == identity) return false;
  }
  WalkStack.push_back(identity);
  return true;
}

void LeaveWalk() {
  if (!WalkStack.empty()) WalkStack.pop_back();
}
