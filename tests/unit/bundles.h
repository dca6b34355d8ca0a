// Packets and archives for the tests of what reads bundles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A packet's first size bytes: a header that names the destination.
std::string Packet(uint16_t zone = 2, uint16_t net = 5020, uint16_t node = 52, uint16_t point = 3, size_t size = 120);

struct ArchiveEntry {
  std::string name;
  std::string bytes;
};

// An archive of the entries, written by the library: "zip" (deflated),
// "zip-store", "zip-crypt" (traditional encryption), "7zip" or "tar".
std::string Archive(const std::string& kind, const std::vector<ArchiveEntry>& entries);
