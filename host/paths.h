// Paths of the host: the separator, joining a directory and a name, the
// directory part of a path, and the longest path that the build can name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char PathSeparator = '/';
// Whether the host takes '\\' for a separator too, as Windows does: paths
// that other programs wrote may then hold either.
#ifdef _WIN32
inline constexpr bool BackslashSeparates = true;
#else
inline constexpr bool BackslashSeparates = false;
#endif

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
