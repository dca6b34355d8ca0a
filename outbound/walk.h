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

// Answers false when the directory is already being walked (or cannot be
// identified); otherwise records it until LeaveWalk.
bool EnterWalk(WalkStack& walk, const PString& directory);
void LeaveWalk(WalkStack& walk);
