/*
 * Checks that a link's index in the table stays the same however its record got there. The lookup
 * tests share one pattern: they fill a fresh table, look addresses up again, and compare both the
 * index and the record count, since a wrong miss would append a duplicate. The last test needs no
 * table and runs the date-time minimum over fixed cases.
 */
#include "report/link_table.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkTable, FindOrAddLinkComparesAllFourParts) {
  LinkTable links;
  FidoAddress address;
  address = FidoAddress{2, 200, 110, 0};
  EXPECT_EQ(FindOrAddLink(links, address), 0u);
  links.records[0].fileBytes = 99;
  links.records[0].oldestTime = 1234;

  // Each differs from the first address in one part only, so a key that lost that part would
  // answer 0 instead of k + 1.
  const FidoAddress others[] = {FidoAddress{1, 200, 110, 0}, FidoAddress{2, 201, 110, 0}, FidoAddress{2, 200, 111, 0},
                                FidoAddress{2, 200, 110, 1}};
  for (size_t k = 0; k < 4; ++k) {
    address = others[k];
    EXPECT_EQ(FindOrAddLink(links, address), k + 1);
    const LinkRecord& added = links.records[k + 1];
    EXPECT_EQ(added.address, others[k]);
    EXPECT_EQ(added.netmailBytes + added.arcmailBytes + added.fileBytes, 0);
    EXPECT_EQ(added.oldestTime, 0u);
  }

  address = FidoAddress{2, 200, 110, 0};
  EXPECT_EQ(FindOrAddLink(links, address), 0u);
  EXPECT_EQ(links.records.size(), 5u);
  EXPECT_EQ(links.records[0].fileBytes, 99);
  EXPECT_EQ(links.records[0].oldestTime, 1234u);
}

TEST(LinkTable, GrowsPastFiveHundredTwelveLinks) {
  LinkTable links;
  FidoAddress address;
  for (int16_t node = 0; node < 600; ++node) {
    address = FidoAddress{2, 5020, node, 0};
    ASSERT_EQ(FindOrAddLink(links, address), static_cast<size_t>(node));
  }
  address = FidoAddress{2, 5020, 599, 0};
  EXPECT_EQ(FindOrAddLink(links, address), 599u);
  address = FidoAddress{2, 5020, 0, 0};
  EXPECT_EQ(FindOrAddLink(links, address), 0u);
  EXPECT_EQ(links.records.size(), 600u);
}

// Records put in the table without FindOrAddLink are found as well, the
// first of an address winning as a search from the first record would.
TEST(LinkTable, FindOrAddLinkSeesRecordsAddedDirectly) {
  LinkTable links;
  FidoAddress address;
  address = FidoAddress{2, 5020, 1, 0};
  EXPECT_EQ(FindOrAddLink(links, address), 0u);
  LinkRecord record;
  record.address = FidoAddress{2, 5020, 2, 0};
  links.records.push_back(record);
  // The next lookup indexes records 1 and 2 under one key; emplace keeps the first, hence index 1.
  links.records.push_back(record);
  address = FidoAddress{2, 5020, 2, 0};
  EXPECT_EQ(FindOrAddLink(links, address), 1u);
  // The table still counts three indexed records, more than the none left, which makes the next
  // lookup drop the old index.
  links.records.clear();
  address = FidoAddress{2, 5020, 1, 0};
  EXPECT_EQ(FindOrAddLink(links, address), 0u);
  // A stale index would also answer 0 here, but without adding a record.
  EXPECT_EQ(links.records.size(), 1u);
}

TEST(LinkTable, KeepOldestTakesTheEarlierDateTime) {
  // Years count from 1980 in bits 25 and up, so 10 is 1990; month and day follow at bits 21 and
  // 16.
  const uint32_t y1990 = (10u << 25) | (1u << 21) | (1u << 16);
  const uint32_t y2000 = (20u << 25) | (6u << 21) | (15u << 16);
  const uint32_t y2050 = (70u << 25) | (1u << 21) | (1u << 16);  // top bit set
  struct Case {
    uint32_t oldest;
    uint32_t time;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, y2000, y2000},                                                    // none yet
      {y1990, y2000, y1990}, {y2000, y1990, y1990}, {y2050, y2000, y2000},  // unsigned: 2050 is later than 2000
      {y2000, y2050, y2000}, {y2000, y2000, y2000},
  };
  for (const Case& c : cases) {
    uint32_t oldest = c.oldest;
    KeepOldest(oldest, c.time);
    EXPECT_EQ(oldest, c.expected) << std::hex << c.oldest << " " << c.time;
  }
}

}  // namespace
