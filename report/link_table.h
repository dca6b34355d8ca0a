// What waits for each link, as the outbound scan finds it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "fido/address.h"
#include "outbound/link_state.h"

// What binkd keeps about a link beside its mail, and the flavours of the
// mail that waits: the reports for machines tell it, the framed one not.
struct LinkState {
  int64_t holdUntil = -1;  // .hld: the Unix time until which binkd holds the link; -1 for none
  bool tried = false;      // a .try file was read
  TryRecord tries;
  int64_t busySince = -1;  // the Unix time of the .bsy flag; -1 for none
  int64_t callSince = -1;  // the same of the .csy flag
  uint8_t flavours = 0;    // FlavourBit of each flavour waiting
};

inline bool IsHoldOnly(const LinkState& state) {
  return IsHoldOnlyFlavours(state.flavours);
}

struct LinkRecord {
  FidoAddress address;
  int64_t netmailBytes = 0;
  int64_t arcmailBytes = 0;
  int64_t fileBytes = 0;
  uint32_t oldestTime = 0;  // packed DOS date-time; 0 for none
  LinkState state;
};

// Records in the order in which the scans first met their links; order
// holds record indexes, which the report sorts. byAddress finds the record
// of an address among the first indexed records, so that a lookup does not
// go through all records.
struct LinkTable {
  std::vector<LinkRecord> records;
  std::vector<uint32_t> order;
  std::unordered_map<uint64_t, uint32_t> byAddress;
  size_t indexed = 0;
};

// The room that the memory note names for the table and its order.
inline constexpr int32_t LinkTableRequirement = 14336;

// The key of an address in byAddress, and in other tables of links.
uint64_t LinkKey(const FidoAddress& address);
// The index of the record of the address, added when it is new.
size_t FindOrAddLink(LinkTable& links, const FidoAddress& address);
// The earlier of two packed date-times, 0 standing for none.
void KeepOldest(uint32_t& oldest, uint32_t time);
