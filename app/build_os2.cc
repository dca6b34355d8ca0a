// The texts of the OS/2 build.
#include "app/build.h"

const char* const BuildBannerName = "KELVA for OS/2, v1.01 ";
const char* const BuildUsageName = "KELVA-2";
const char* const BuildProgramName = "kelva-2";
