// A temporary directory for the tests that touch the file system.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

struct TempDir {
  std::string path;
#ifdef _WIN32
  // A new directory in the system's temporary one, with '/' throughout as
  // the program writes paths.
  TempDir() {
    std::random_device random;
    for (;;) {
      std::filesystem::path made = std::filesystem::temp_directory_path() / ("kt" + std::to_string(random()));
      if (std::filesystem::create_directory(made)) {
        path = made.generic_string() + '/';
        return;
      }
    }
  }
#else
  TempDir() {
    char pattern[] = "/tmp/ktXXXXXX";
    path = mkdtemp(pattern);
    path += '/';
  }
#endif
#ifdef _WIN32
  // A read-only file would stay, as Windows removes none: every file is
  // made writable first. What cannot be removed stays, and no error ends
  // the tests.
  ~TempDir() {
    try {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
      }
      std::filesystem::remove_all(path);
    } catch (const std::filesystem::filesystem_error&) {
    }
  }
#else
  ~TempDir() {
    std::filesystem::remove_all(path);
  }
#endif
  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path + name).parent_path());
    std::ofstream(path + name, std::ios::binary) << bytes;
  }
  // The bytes of a file in it; empty where there is none.
  std::string Read(const std::string& name) const {
    std::ifstream in(path + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};
