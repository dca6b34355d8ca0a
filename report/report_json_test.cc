/*
 * Pins the JSON report byte for byte: first the escaping of a single string, then the whole object
 * built from hand-made facts and links. The fixture sets a local zone three hours from UTC before
 * each report test, so that mixing up local date-times and Unix times would change the text. Rows
 * and totals are filled in by hand, without the sorting and selection of the report model.
 */
#include "report/report_json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "text/dos_time.h"

namespace {

TEST(JsonString, ValidUtf8PassesAndEveryOtherByteIsEscaped) {
  struct Case {
    std::string text;
    std::string json;
  };
  // Invalid sequences are escaped byte by byte, with no replacement character: E2 82 before an x
  // gives two escapes and then the x itself. 7F is valid one-byte UTF-8 and passes as it is,
  // unlike the control bytes below 20.
  const Case cases[] = {
      {"", "\"\""},
      {"/var/spool/ftn/outb/", "\"/var/spool/ftn/outb/\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\r\n\x01\x1f\x7f", "\"\\t\\r\\n\\u0001\\u001f\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xAC\""},
      {"out\xE9/", "\"out\\u00e9/\""},                           // Latin-1 byte alone
      {"\x80x", "\"\\u0080x\""},                                 // stray continuation byte
      {"\xC0\x80", "\"\\u00c0\\u0080\""},                        // overlong NUL
      {"\xE0\x80\xAF", "\"\\u00e0\\u0080\\u00af\""},             // overlong slash
      {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},             // surrogate
      {"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // past U+10FFFF
      {"\xE2\x82", "\"\\u00e2\\u0082\""},                        // cut short at the end
      {"\xE2\x82x", "\"\\u00e2\\u0082x\""},                      // cut short before ASCII
      {"\xFF\xFE", "\"\\u00ff\\u00fe\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

FidoAddress Address(int16_t zone, int16_t net, int16_t node, int16_t point = 0) {
  FidoAddress address;
  address.zone = zone;
  address.net = net;
  address.node = node;
  address.point = point;
  return address;
}

class JsonReportTest : public ::testing::Test {
 protected:
  // A zone east of UTC: the oldest date-time is local, its Unix time not.
  void SetUp() override {
    // POSIX counts this offset westward, so -3 means three hours ahead of UTC. The C library takes
    // up the changed variable at tzset.
    setenv("TZ", "<+03>-3", 1);
    tzset();
  }
  void TearDown() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // The values are positional and must follow the member order of ReportFacts; scanSuccess keeps
  // its default, true. The lone Latin-1 byte in the outbound tests the escaping inside a whole
  // report too.
  ReportFacts facts_{"kelva-2",
                     "1.01",
                     "/var/spool/ftn/outb\xE9/",
                     Address(2, 5020, 52),
                     "*:*/*.*",
                     1797440400,  // 2026-12-16 17:00:00 UTC
                     DefaultStaleFlagSeconds};
};

TEST_F(JsonReportTest, WholeReport) {
  ReportSection links;
  LinkRecord dated;
  dated.address = Address(2, 5020, 1);
  dated.netmailBytes = 1500;
  dated.arcmailBytes = 16666;
  dated.fileBytes = 20480;
  // 1614600001 is 12:00:01 UTC. DOS times keep only even seconds, so the Unix time comes back as
  // 1614600000.
  dated.oldestTime = PackDosTime(1614600001);  // 2021-03-01 15:00:01 local, kept as :00
  dated.state.flavours = FlavourBit('c') | FlavourBit('h');
  dated.state.holdUntil = 1797444000;
  dated.state.tried = true;
  // Successes come first and failures second: {1, 2} is expected as failed 2, succeeded 1.
  dated.state.tries = TryRecord{1, 2, "Connection \"refused\""};
  dated.state.busySince = 1797440400 - 100;
  dated.state.callSince = 1797440400 - 50000;  // past the stale age
  LinkRecord undated;
  undated.address = Address(2, 5020, 52, 3);
  // Beyond a signed 32-bit number (2147483647), as is the sum 3000020480: the counts must stay
  // 64-bit all the way to the text.
  undated.fileBytes = 3000000000;
  undated.state.flavours = FlavourBit('h');
  links.rows = {dated, undated};
  links.netmailTotal = 1500;
  links.arcmailTotal = 16666;
  links.fileTotal = 3000020480;
  EXPECT_EQ(JsonReport(facts_, links),
            "{\n"
            "  \"program\": \"kelva-2\",\n"
            "  \"version\": \"1.01\",\n"
            "  \"outbound\": \"/var/spool/ftn/outb\\u00e9/\",\n"
            "  \"mainAddress\": \"2:5020/52\",\n"
            "  \"group\": \"*:*/*.*\",\n"
            "  \"generated\": \"2026-12-16T17:00:00Z\",\n"
            "  \"scanSuccess\": true,\n"
            "  \"links\": [\n"
            "    {\"address\": \"2:5020/1\", \"zone\": 2, \"netmail\": 1500, \"arcmail\": 16666, \"files\": 20480, "
            "\"oldest\": \"2021-03-01T15:00:00\", \"oldestUnix\": 1614600000, \"flavours\": \"ch\", "
            "\"holdOnly\": false, \"holdUntil\": \"2026-12-16T18:00:00Z\", \"holdUntilUnix\": 1797444000, "
            "\"tries\": {\"failed\": 2, \"succeeded\": 1, \"message\": \"Connection \\\"refused\\\"\"}, "
            "\"busy\": {\"bsy\": {\"ageSeconds\": 100, \"stale\": false}, "
            "\"csy\": {\"ageSeconds\": 50000, \"stale\": true}}},\n"
            "    {\"address\": \"2:5020/52.3\", \"zone\": 2, \"netmail\": 0, \"arcmail\": 0, \"files\": 3000000000, "
            "\"oldest\": null, \"oldestUnix\": null, \"flavours\": \"h\", \"holdOnly\": true, "
            "\"holdUntil\": null, \"holdUntilUnix\": null, \"tries\": null, \"busy\": null}\n"
            "  ],\n"
            "  \"totals\": {\"links\": 2, \"netmail\": 1500, \"arcmail\": 16666, \"files\": 3000020480}\n"
            "}\n");
}

TEST_F(JsonReportTest, NoLinks) {
  const std::string text = JsonReport(facts_, ReportSection{});
  // The line feeds at both ends pin the whole line: an empty list closes where it opens.
  EXPECT_NE(text.find("\n  \"links\": [],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  \"totals\": {\"links\": 0, \"netmail\": 0, \"arcmail\": 0, \"files\": 0}\n}\n"),
            std::string::npos)
      << text;
}

TEST_F(JsonReportTest, FailedScanSaysSo) {
  // Each test has a fixture object of its own, so this change reaches no other test.
  facts_.scanSuccess = false;
  const std::string text = JsonReport(facts_, ReportSection{});
  EXPECT_NE(text.find("\n  \"scanSuccess\": false,\n  \"links\": [],\n"), std::string::npos) << text;
}

}  // namespace
