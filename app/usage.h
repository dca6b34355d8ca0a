// The error-and-usage screen.
#pragma once

#include "text/text.h"

// The usage screen: how to call the program, and its commands.
void ShowUsage();
// Shows the error and the usage screen, and ends with exit code 1.
[[noreturn]] void FailWithUsage(const PString& message);
