#include "report/report_prom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "text/dos_time.h"

namespace {

LinkRecord Link(int16_t net, int16_t node, int16_t point, int64_t netmail, int64_t arcmail, int64_t files,
                uint32_t oldest) {
  LinkRecord link;
  link.address.zone = 2;
  link.address.net = net;
  link.address.node = node;
  link.address.point = point;
  link.netmailBytes = netmail;
  link.arcmailBytes = arcmail;
  link.fileBytes = files;
  link.oldestTime = oldest;
  return link;
}

// Every link has its three byte counts, zeros included; only a dated link
// has an oldest time, a Unix time of the local date-time kept.
TEST(PrometheusReport, WholeReport) {
  setenv("TZ", "<-05>5", 1);
  tzset();
  ReportSection links;
  links.rows = {Link(5020, 1, 0, 1500, 16666, 20480, PackDosTime(1614600000)), Link(5020, 52, 3, 0, 0, 0, 0)};
  ReportFacts facts;
  facts.generated = 1797440400;
  EXPECT_EQ(PrometheusReport(facts, links),
            "# HELP kelva_link_bytes Bytes waiting in the outbound for a link, by kind.\n"
            "# TYPE kelva_link_bytes gauge\n"
            "kelva_link_bytes{address=\"2:5020/1\",kind=\"netmail\"} 1500\n"
            "kelva_link_bytes{address=\"2:5020/1\",kind=\"arcmail\"} 16666\n"
            "kelva_link_bytes{address=\"2:5020/1\",kind=\"files\"} 20480\n"
            "kelva_link_bytes{address=\"2:5020/52.3\",kind=\"netmail\"} 0\n"
            "kelva_link_bytes{address=\"2:5020/52.3\",kind=\"arcmail\"} 0\n"
            "kelva_link_bytes{address=\"2:5020/52.3\",kind=\"files\"} 0\n"
            "# HELP kelva_link_oldest_timestamp_seconds Modification time of the oldest file waiting for a link, "
            "as a Unix time.\n"
            "# TYPE kelva_link_oldest_timestamp_seconds gauge\n"
            "kelva_link_oldest_timestamp_seconds{address=\"2:5020/1\"} 1614600000\n"
            "# HELP kelva_links Links in the report.\n"
            "# TYPE kelva_links gauge\n"
            "kelva_links 2\n"
            "# HELP kelva_report_timestamp_seconds When the report was written, as a Unix time.\n"
            "# TYPE kelva_report_timestamp_seconds gauge\n"
            "kelva_report_timestamp_seconds 1797440400\n");
  setenv("TZ", "UTC", 1);
  tzset();
}

}  // namespace
