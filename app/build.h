// What the DOS build and the OS/2 build do differently. Each build links
// its own source.
#pragma once

#include <cstdint>

#include "text/text.h"

// "KELVA for DOS, v1.01 " or "KELVA for OS/2, v1.01 ".
extern const char* const BuildBannerName;
// The program name in the usage line: "KELVA" or "KELVA-2".
extern const char* const BuildUsageName;

// Whether a directory search lists the stored name, and the name it shows:
// the stored name itself, or the same in upper case.
bool BuildListsName(const PString& stored, PString& shown);
// The free memory that the command-argument parser tests.
int64_t BuildFreeMemory();

// Time-slice yielding towards a multitasking host.
void DetectHost();
void YieldIfDue();
