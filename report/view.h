// The VIEW command.
#pragma once

#include <cstdint>

void View(uint8_t argCount);
