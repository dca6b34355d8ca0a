// The texts in which the DOS build and the OS/2 build differ. Each program
// links its own build source.
#pragma once

// "KELVA for DOS, v1.01 " or "KELVA for OS/2, v1.01 ".
extern const char* const BuildBannerName;
// The program name in the usage line: "KELVA" or "KELVA-2".
extern const char* const BuildUsageName;
// The program's name as it is called: "kelva" or "kelva-2".
extern const char* const BuildProgramName;

// The version of both builds.
inline constexpr const char* ProgramVersion = "1.01";
