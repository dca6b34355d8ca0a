/*
 * Pins the Prometheus text byte for byte, once for a full report and once after a failed scan.
 * Links are made by hand with a small helper and put straight into a section, so neither the scan
 * nor the sorting takes part. The first test changes the process's time zone and sets UTC at its
 * end; the second has no dated link and needs no zone.
 */
#include "report/report_prom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "text/dos_time.h"

namespace {

// The zone is 2 throughout, and oldest is a packed DOS date-time, with 0 for none. The state keeps
// its defaults, which the tests then fill in where they need to.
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
  // Five hours behind UTC, since POSIX counts the offset westward. It must be set before
  // PackDosTime is called below, because packing and unpacking both go by local time: 1614600000
  // is packed as 07:00:00 and must come back unchanged. Its second is even, so the two-second step
  // of DOS times loses nothing.
  setenv("TZ", "<-05>5", 1);
  tzset();
  ReportSection links;
  links.rows = {Link(5020, 1, 0, 1500, 16666, 20480, PackDosTime(1614600000)), Link(5020, 52, 3, 0, 0, 0, 0)};
  // A reference into the vector: adding rows while it is in use could leave it dangling.
  LinkState& state = links.rows[0].state;
  state.flavours = FlavourBit('c') | FlavourBit('h');
  state.holdUntil = 1797444000;
  state.tried = true;
  // One success, then two failures. Only the failures reach this format, as the sample 2; the
  // message is not written.
  state.tries = TryRecord{1, 2, "Connection refused"};
  // The two ages, 100 and 50000 seconds, lie on either side of the stale age, so the stale metric
  // is expected once as 0 and once as 1.
  state.busySince = 1797440400 - 100;
  state.callSince = 1797440400 - 50000;  // past the stale age
  // With h as its only flavour this link is expected as hold-only 1, while the first, with c as
  // well, gets 0. It has no hold, tries or flags and so no samples in those metrics.
  links.rows[1].state.flavours = FlavourBit('h');
  // Program, version, outbound, addresses and group stay unset, as this format writes none of
  // them. The section's totals are left out for the same reason: kelva_links is the number of
  // rows.
  ReportFacts facts;
  facts.generated = 1797440400;
  facts.staleFlagSeconds = DefaultStaleFlagSeconds;
  // Comparing the whole text also fixes the order of the metrics and, within each one, that of the
  // links.
  EXPECT_EQ(PrometheusReport(facts, links),
            "# HELP kelva_link_bytes Bytes waiting in the outbound for a link, by kind.\n"
            "# TYPE kelva_link_bytes gauge\n"
            "kelva_link_bytes{address=\"2:5020/1\",zone=\"2\",kind=\"netmail\"} 1500\n"
            "kelva_link_bytes{address=\"2:5020/1\",zone=\"2\",kind=\"arcmail\"} 16666\n"
            "kelva_link_bytes{address=\"2:5020/1\",zone=\"2\",kind=\"files\"} 20480\n"
            "kelva_link_bytes{address=\"2:5020/52.3\",zone=\"2\",kind=\"netmail\"} 0\n"
            "kelva_link_bytes{address=\"2:5020/52.3\",zone=\"2\",kind=\"arcmail\"} 0\n"
            "kelva_link_bytes{address=\"2:5020/52.3\",zone=\"2\",kind=\"files\"} 0\n"
            "# HELP kelva_link_oldest_timestamp_seconds Modification time of the oldest file waiting for a link, "
            "as a Unix time.\n"
            "# TYPE kelva_link_oldest_timestamp_seconds gauge\n"
            "kelva_link_oldest_timestamp_seconds{address=\"2:5020/1\",zone=\"2\"} 1614600000\n"
            "# HELP kelva_link_flavour_waiting 1 for each flavour of the mail waiting for a link (i c d f h).\n"
            "# TYPE kelva_link_flavour_waiting gauge\n"
            "kelva_link_flavour_waiting{address=\"2:5020/1\",zone=\"2\",flavour=\"c\"} 1\n"
            "kelva_link_flavour_waiting{address=\"2:5020/1\",zone=\"2\",flavour=\"h\"} 1\n"
            "kelva_link_flavour_waiting{address=\"2:5020/52.3\",zone=\"2\",flavour=\"h\"} 1\n"
            "# HELP kelva_link_hold_only 1 when all the mail waiting for a link is hold mail: binkd never calls the "
            "link.\n"
            "# TYPE kelva_link_hold_only gauge\n"
            "kelva_link_hold_only{address=\"2:5020/1\",zone=\"2\"} 0\n"
            "kelva_link_hold_only{address=\"2:5020/52.3\",zone=\"2\"} 1\n"
            "# HELP kelva_link_hold_until_timestamp_seconds Until when binkd holds a link after failed tries (its "
            ".hld file), as a Unix time.\n"
            "# TYPE kelva_link_hold_until_timestamp_seconds gauge\n"
            "kelva_link_hold_until_timestamp_seconds{address=\"2:5020/1\",zone=\"2\"} 1797444000\n"
            "# HELP kelva_link_failed_tries Failed tries since binkd's last session with a link or its last hold "
            "(its .try file).\n"
            "# TYPE kelva_link_failed_tries gauge\n"
            "kelva_link_failed_tries{address=\"2:5020/1\",zone=\"2\"} 2\n"
            "# HELP kelva_link_busy_flag_age_seconds Age of a link's busy flag (bsy) or call flag (csy).\n"
            "# TYPE kelva_link_busy_flag_age_seconds gauge\n"
            "kelva_link_busy_flag_age_seconds{address=\"2:5020/1\",zone=\"2\",flag=\"bsy\"} 100\n"
            "kelva_link_busy_flag_age_seconds{address=\"2:5020/1\",zone=\"2\",flag=\"csy\"} 50000\n"
            "# HELP kelva_link_busy_flag_stale 1 when a link's busy or call flag is older than the stale age "
            "(kill-old-bsy, or 12 hours).\n"
            "# TYPE kelva_link_busy_flag_stale gauge\n"
            "kelva_link_busy_flag_stale{address=\"2:5020/1\",zone=\"2\",flag=\"bsy\"} 0\n"
            "kelva_link_busy_flag_stale{address=\"2:5020/1\",zone=\"2\",flag=\"csy\"} 1\n"
            "# HELP kelva_links Links in the report.\n"
            "# TYPE kelva_links gauge\n"
            "kelva_links 2\n"
            "# HELP kelva_scan_success 1 when every directory of the scan could be searched; 0 when one could not, "
            "and then no link is reported.\n"
            "# TYPE kelva_scan_success gauge\n"
            "kelva_scan_success 1\n"
            "# HELP kelva_report_timestamp_seconds When the report was written, as a Unix time.\n"
            "# TYPE kelva_report_timestamp_seconds gauge\n"
            "kelva_report_timestamp_seconds 1797440400\n");
  // EXPECT_EQ lets the test go on after a mismatch, so the zone is set back then too; an ASSERT_EQ
  // above would return first and leave it changed for later tests.
  setenv("TZ", "UTC", 1);
  tzset();
}

// After a scan that could not search every directory, the links found are
// not all that waits: none is told, nor their number, only the failure.
TEST(PrometheusReport, FailedScanTellsNoLink) {
  ReportSection links;
  // A link with 1500 bytes waiting, so that the test can see it being held back; an empty section
  // would not show that.
  links.rows = {Link(5020, 1, 0, 1500, 0, 0, 0)};
  ReportFacts facts;
  facts.generated = 1797440400;
  facts.scanSuccess = false;
  // An exact comparison rather than a search: even a metric head without samples, or a kelva_links
  // of 0, would fail here.
  EXPECT_EQ(PrometheusReport(facts, links),
            "# HELP kelva_scan_success 1 when every directory of the scan could be searched; 0 when one could not, "
            "and then no link is reported.\n"
            "# TYPE kelva_scan_success gauge\n"
            "kelva_scan_success 0\n"
            "# HELP kelva_report_timestamp_seconds When the report was written, as a Unix time.\n"
            "# TYPE kelva_report_timestamp_seconds gauge\n"
            "kelva_report_timestamp_seconds 1797440400\n");
}

}  // namespace
