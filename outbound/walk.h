// Guards the walk of an outbound tree against directories that lead back
// into a directory that is already being walked.
#pragma once

#include <cstdint>
#include <vector>

#include "host/file_system.h"
#include "text/text.h"

// The directories of the walks now under way, by identity.
struct WalkStack {
  std::vector<FileIdentity> directories;
  HostError unreachable = HostOk;  // why the last directory that could not be reached was not
};

enum class WalkStart { Entered, AlreadyWalked, Unreachable };

// Records the directory until LeaveWalk, unless it is already being walked
// or cannot be reached.
WalkStart EnterWalk(FileSystem& fs, WalkStack& walk, const PString& directory);
void LeaveWalk(WalkStack& walk);
