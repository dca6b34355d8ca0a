// The Win32 API for the Windows host's sources: <windows.h> with its
// OpenFile routine (a call of 16-bit Windows, never made here) renamed, as
// its name is the file system's handle type.
#pragma once

#define OpenFile WindowsOpenFile
#include <windows.h>
#undef OpenFile
