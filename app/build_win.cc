// The texts of the Windows build.
#include "app/build.h"

const char* const BuildBannerName = "KELVA for Windows, v1.01 ";
const char* const BuildUsageName = "KELVAW";
const char* const BuildProgramName = "kelvaw";
