// Program entry: the banner, the outbound directory, and every further
// parameter dispatched as a command in turn.
#pragma once

int RunProgram(int argc, char** argv);
