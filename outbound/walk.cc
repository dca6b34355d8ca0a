// The directories of the walks now under way, so that a point directory
// that leads back into one of them is not walked again.
#include "outbound/walk.h"

WalkStart EnterWalk(FileSystem& fs, WalkStack& walk, const PString& directory) {
  FileFacts facts;
  if (HostError error = fs.Stat(AsGiven, directory, true, facts)) {
    walk.unreachable = error;
    return WalkStart::Unreachable;
  }
  for (const FileIdentity& walked : walk.directories) {
    if (walked == facts.identity) return WalkStart::AlreadyWalked;
  }
  walk.directories.push_back(facts.identity);
  return WalkStart::Entered;
}

void LeaveWalk(WalkStack& walk) {
  if (!walk.directories.empty()) walk.directories.pop_back();
}
