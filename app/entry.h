// Program entry, command dispatch and the error-and-usage screen.
#pragma once

#include <cstdint>

#include "text/text.h"

extern PString OutboundPath;   // full path, ends in '/'
extern PString CommandText;    // the parameter being handled, upper case
extern PString CommandTyped;   // the same parameter as typed
extern PString ReportFooter;
extern uint8_t DefaultOpenMode;

inline constexpr uint8_t OpenReadWriteDenyNone = 66;
inline constexpr uint8_t OpenReadDenyNone = 64;

// The full path of a directory parameter: '/' appended, made absolute
// against the current directory, "." and ".." resolved, '/' runs folded.
PString ExpandDirectoryPath(const PString& parameter, const PString& currentDirectory);

[[noreturn]] void FailWithUsage(const PString& message);
int RunProgram(int argc, char** argv);
