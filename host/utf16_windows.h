// Names at the Windows calls: the program holds UTF-8 with '/' between the
// parts of a path; the wide (...W) Win32 routines take UTF-16 with '\'.
#pragma once

#include <string>

// UTF-16 of UTF-8 text; invalid bytes become U+FFFD.
std::wstring WideOf(const std::string& text);
// UTF-8 of UTF-16 text; unpaired surrogates become U+FFFD.
std::string Utf8Of(const std::wstring& text);
// Code page 437 of UTF-8 text, for a console that takes no UTF-8; what 437
// lacks becomes '?'.
std::string Cp437OfUtf8(const std::string& text);
// A path of the program as Windows takes it: UTF-16, every '/' a '\'.
std::wstring NativePath(const std::string& path);
// A native path as a call takes it. One as long as the plain form allows
// (MAX_PATH, less the room that CreateDirectoryW keeps for an 8.3 name)
// stays as it is. A longer one is made full, as the call would make it ("."
// and ".." resolved, a relative one joined to the current directory), and
// given the prefix that lifts the limit: "\\?\" before a drive,
// "\\?\UNC\" for a share.
std::wstring SystemPath(const std::wstring& path);
// A path from Windows as the program holds it: UTF-8, every '\' a '/'.
std::string ProgramPath(const std::wstring& path);
