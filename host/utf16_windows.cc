// UTF-8 and UTF-16 names at the Windows calls.
#include "host/utf16_windows.h"

#include "host/windows_api.h"

#include <algorithm>

// The first call, without a buffer, gives the length and the second fills a string of that size.
// Empty text returns early because MultiByteToWideChar fails on a length of 0; as the length is
// given outright, no terminator is counted.
std::wstring WideOf(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

std::string Utf8Of(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string narrow(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

std::string Cp437OfUtf8(const std::string& text) {
  const std::wstring wide = WideOf(text);
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  const int needed = WideCharToMultiByte(437, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string bytes(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(437, 0, wide.data(), length, bytes.data(), needed, nullptr, nullptr);
  return bytes;
}

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* start) {
  return text.rfind(start, 0) == 0;
}

}  // namespace

std::wstring SystemPath(const std::wstring& path) {
  constexpr size_t PlainLimit = MAX_PATH - 12;
  // With MAX_PATH at 260 the limit is 248: a path of 247 characters stays as it is, one of 248 is
  // made full. A path that has a prefix already passes at any length.
  if (path.size() < PlainLimit || StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) return path;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  // The call counts the terminator only when the buffer is too small, so a result of needed or
  // more means that the path did not fit, as when the current directory changed in between.
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  // Tested after the two prefixes, which begin with two backslashes as well; \\server\share
  // becomes \\?\UNC\server\share.
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring NativePath(const std::string& path) {
  std::wstring wide = WideOf(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

std::string ProgramPath(const std::wstring& path) {
  std::string narrow = Utf8Of(path);
  // Replacing single bytes works, as UTF-8 builds its longer characters from bytes of 0x80 and
  // above only.
  std::replace(narrow.begin(), narrow.end(), '\\', '/');
  return narrow;
}
