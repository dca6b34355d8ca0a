// Code page 437 characters as UTF-8, for terminals and pipes that want it.
#pragma once

#include <string>
#include <string_view>

// The program's own text codes as UTF-8: 0x10, 0x11 and every byte from
// 0x80 up become their code page 437 glyphs; other bytes stay as they are.
std::string Cp437ToUtf8(std::string_view text);
