// Paths of the host: the separator, joining a directory and a name, the
// directory part of a path, and the longest path that the build can name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char PathSeparator = '/';

// A path that another program wrote (a flow file's line) in the form that
// the program's paths have: on Windows, where a backslash separates too,
// with PathSeparator for each one; elsewhere, where a backslash is part of
// a name, as it is.
inline void ToProgramSeparators(std::string& path) {
#ifdef _WIN32
  for (char& c : path) c = c == '\\' ? PathSeparator : c;
#else
  (void)path;
#endif
}

// Six letters or digits for a name that must be unique in its directory
// (a temporary file's, a flag's draft's), each call taking the seed on.
std::string UniqueNameLetters(uint64_t& seed);

// The longest path that the build can name; 0 for no limit. Each build's
// system source defines it.
extern const size_t PathLimit;

// A path beyond the build's limit fails as a missing one would.
bool PathTooLong(std::string_view path);

// The directory with its separator at the end; empty stays empty.
std::string AsDirectory(std::string_view directory);
// The name in the directory; the directory ends in a separator or is empty.
std::string JoinPath(std::string_view directory, std::string_view name);
// The directory part of a pattern or path, with its separator; empty for none.
std::string DirectoryPart(std::string_view path);

// The full path of a directory parameter: a separator appended, made
// absolute against the current directory, "." and ".." resolved, runs of
// separators folded.
std::string ExpandDirectoryPath(std::string_view parameter, std::string_view currentDirectory);
