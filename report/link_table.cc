// The link table: one record per link, looked up by address.
#include "report/link_table.h"

uint64_t LinkKey(const FidoAddress& address) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(address.zone)) << 48) |
         (static_cast<uint64_t>(static_cast<uint16_t>(address.net)) << 32) |
         (static_cast<uint64_t>(static_cast<uint16_t>(address.node)) << 16) |
         static_cast<uint64_t>(static_cast<uint16_t>(address.point));
}

// The first record of an address is the one found, as a search from the
// first record would find it; records put in the table by other means are
// indexed before the lookup. A record's address never changes.
size_t FindOrAddLink(LinkTable& links, const FidoAddress& address) {
  std::vector<LinkRecord>& records = links.records;
  if (links.indexed > records.size()) {
    links.byAddress.clear();
    links.indexed = 0;
  }
  for (; links.indexed < records.size(); ++links.indexed) {
    links.byAddress.emplace(LinkKey(records[links.indexed].address), static_cast<uint32_t>(links.indexed));
  }
  auto found = links.byAddress.find(LinkKey(address));
  if (found != links.byAddress.end()) return found->second;
  LinkRecord record;
  record.address = address;
  records.push_back(record);
  links.byAddress.emplace(LinkKey(record.address), static_cast<uint32_t>(links.indexed));
  ++links.indexed;
  return records.size() - 1;
}

// Packed date-times are compared unsigned: the year sits in the top seven
// bits, so a signed comparison would put 2044 and later before 1980.
void KeepOldest(uint32_t& oldest, uint32_t time) {
  if (oldest == 0 || oldest > time) oldest = time;
}
