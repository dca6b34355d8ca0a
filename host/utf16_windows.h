// Names at the Windows calls: the program holds UTF-8 with '/' between the
// parts of a path; the wide (...W) Win32 routines take UTF-16 with '\'.
#pragma once

#include <string>

// UTF-16 of UTF-8 text; invalid bytes become U+FFFD.
std::wstring WideOf(const std::string& text);
// UTF-8 of UTF-16 text; unpaired surrogates become U+FFFD.
std::string Utf8Of(const std::wstring& text);
// A path of the program as Windows takes it: UTF-16, every '/' a '\'.
std::wstring NativePath(const std::string& path);
// A path from Windows as the program holds it: UTF-8, every '\' a '/'.
std::string ProgramPath(const std::wstring& path);
