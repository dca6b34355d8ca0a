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

#ifdef _WIN32

namespace {

// The root of a Windows path with '/' for '\': "C:/" for a drive, or
// "//server/share/" for a share; empty for a path without one. rest is
// what follows the root.
std::string RootOf(std::string_view path, std::string_view& rest) {
  if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
    size_t server = path.find('/', 2);
    size_t share = server == std::string_view::npos ? server : path.find('/', server + 1);
    if (share == std::string_view::npos) share = path.size();
    rest = share < path.size() ? path.substr(share + 1) : std::string_view();
    std::string root(path.substr(0, share));
    root += '/';
    return root;
  }
  const bool drive =
      path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive && path.size() >= 3 && path[2] == '/') {
    rest = path.substr(3);
    return std::string(path.substr(0, 2)) + '/';
  }
  rest = path;
  return std::string();
}

}  // namespace

// On Windows a path is rooted at a drive ("C:/") or a share
// ("//server/share/"): a path from the root of the current drive ("/fido")
// takes the current directory's drive, a relative one ("outb", or "C:outb"
// on the current directory's drive) the current directory. '\' and '/'
// both separate, and the result has '/' throughout.
std::string ExpandDirectoryPath(std::string_view parameter, std::string_view currentDirectory) {
  std::string given(parameter);
  std::string current(currentDirectory);
  for (char& c : given) c = c == '\\' ? '/' : c;
  for (char& c : current) c = c == '\\' ? '/' : c;

  std::string_view currentRest;
  const std::string currentRoot = RootOf(current, currentRest);
  std::string_view givenRest;
  std::string root = RootOf(given, givenRest);
  std::string rest;
  if (!root.empty()) {
    rest = givenRest;
  } else if (!given.empty() && given[0] == '/') {
    root = currentRoot;
    rest = givenRest.substr(1);
  } else if (given.size() >= 2 && given[1] == ':' && !currentRoot.empty() && currentRoot.size() == 3 &&
             (given[0] | 0x20) == (currentRoot[0] | 0x20)) {
    root = currentRoot;
    rest = std::string(currentRest) + '/' + given.substr(2);
  } else if (given.size() >= 2 && given[1] == ':') {
    root = given.substr(0, 2) + '/';
    rest = given.substr(2);
  } else {
    root = currentRoot;
    rest = std::string(currentRest) + '/' + given;
  }
  if (root.empty()) root = "/";

  std::vector<std::string_view> parts;
  std::string_view remaining = rest;
  while (!remaining.empty()) {
    size_t end = remaining.find('/');
    if (end == std::string_view::npos) end = remaining.size();
    std::string_view part = remaining.substr(0, end);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    remaining.remove_prefix(end == remaining.size() ? end : end + 1);
  }
  std::string result = root;
  for (std::string_view part : parts) {
    result += part;
    result += '/';
  }
  return result;
}

#else

std::string ExpandDirectoryPath(std::string_view parameter, std::string_view currentDirectory) {
  std::string path(parameter);
  if (path.empty() || path.back() != PathSeparator) path += PathSeparator;
  if (path[0] != PathSeparator) path = std::string(currentDirectory) + PathSeparator + path;

  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    size_t end = rest.find(PathSeparator);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(0, end);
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

#endif

std::string UniqueNameLetters(uint64_t& seed) {
  static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string letters;
  for (int letter = 0; letter < 6; ++letter) {
    // A step of a linear congruential generator for each letter.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    letters += Letters[(seed >> 33) % (sizeof Letters - 1)];
  }
  return letters;
}
