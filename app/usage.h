// The error-and-usage screen.
#pragma once

#include "text/text.h"

// Shows the error and the usage screen, and ends with exit code 1.
[[noreturn]] void FailWithUsage(const PString& message);
