// Paths of the host.
#include "host/paths.h"

#include <vector>

// Works on the text of paths alone and never asks the file system. A directory carries its
// trailing separator: AsDirectory, DirectoryPart and ExpandDirectoryPath supply it, and JoinPath
// relies on it. A PathLimit of 0 means that no path is too long.
bool PathTooLong(std::string_view path) {
  return PathLimit != 0 && path.size() > PathLimit;
}

std::string AsDirectory(std::string_view directory) {
  std::string path(directory);
  if (!path.empty() && path.back() != PathSeparator) path += PathSeparator;
  return path;
}

// Puts no separator between the two: "/a" and "b" give "/ab", "/a/" and "b" give "/a/b".
std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + name.size());
  path += directory;
  path += name;
  return path;
}

std::string DirectoryPart(std::string_view path) {
  size_t separator = path.rfind(PathSeparator);
  return separator == std::string_view::npos ? std::string() : std::string(path.substr(0, separator + 1));
}

std::string ExpandDirectoryPath(std::string_view parameter, std::string_view currentDirectory) {
  std::string path(parameter);
  // Also makes path non-empty, so that path[0] below exists.
  if (path.empty() || path.back() != PathSeparator) path += PathSeparator;
  if (path[0] != PathSeparator) path = std::string(currentDirectory) + PathSeparator + path;

  // The parts are views into path, which must stay unchanged until result is built.
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    size_t end = rest.find(PathSeparator);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(0, end);
    // Taken by name, links unresolved: "/a/b/../c" gives "/a/c/". At the root there is nothing to
    // drop, so ".." is ignored.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  std::string result(1, PathSeparator);
  for (std::string_view part : parts) {
    result += part;
    result += PathSeparator;
  }
  return result;
}
