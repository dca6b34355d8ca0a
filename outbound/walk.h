// Guards the walk of an outbound tree against directories that lead back
// into a directory that is already being walked.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "text/text.h"

// The directories of the walks now under way, by device and inode.
struct WalkStack {
  std::vector<std::pair<uint64_t, uint64_t>> directories;
};

enum class WalkStart { Entered, AlreadyWalked, Unreachable };

// Records the directory until LeaveWalk, unless it is already being walked
// or cannot be reached.
WalkStart EnterWalk(WalkStack& walk, const PString& directory);
void LeaveWalk(WalkStack& walk);
