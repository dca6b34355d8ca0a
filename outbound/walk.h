// Guards the walk of an outbound tree against directories that lead back
// into a directory that is already being walked.
#pragma once

#include "text/text.h"

// Answers false when the directory is already being walked (or cannot be
// identified); otherwise records it until LeaveWalk.
bool EnterWalk(const PString& directory);
void LeaveWalk();
