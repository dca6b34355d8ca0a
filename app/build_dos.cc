// The texts of the DOS build.
#include "app/build.h"

const char* const BuildBannerName = "KELVA for DOS, v1.01 ";
const char* const BuildUsageName = "KELVA";
const char* const BuildProgramName = "kelva";
