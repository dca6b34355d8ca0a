// The Prometheus report.
#include "report/report_prom.h"

namespace {

// Name and help go out unescaped, so neither may hold a line feed or a backslash. The head is
// written once for each metric, before its samples, and stays even when no link gives a sample.
std::string MetricHead(const char* name, const char* help) {
  return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

// A label value: backslash, double quote and line feed escaped.
std::string LabelValue(const PString& text) {
  std::string value = "\"";
  for (char c : text) {
    // The escaped character follows its backslash: a"b becomes "a\"b", with the outer quotes added
    // here, so callers add none around the result.
    if (c == '\\' || c == '"') {
      value += '\\';
      value += c;
    } else if (c == '\n') {
      value += "\\n";
    } else {
      value += c;
    }
  }
  return value + "\"";
}

// The metrics of the links, and their number.
std::string LinkMetrics(const ReportFacts& facts, const ReportSection& links) {
  // Every link metric carries the link's address and its zone.
  const auto labels = [](const LinkRecord& link) {
    // The braces are left to the caller, which can then append labels such as kind or flag. The
    // zone is printed as unsigned 16 bits, so a stored -1 reads 65535.
    return "address=" + LabelValue(UnsignedAddressText(link.address)) + ",zone=\"" +
           std::to_string(static_cast<uint16_t>(link.address.zone)) + "\"";
  };
  // The text format wants all samples of a metric together under its head, so the rows are walked
  // anew for each metric instead of once for all.
  std::string text = MetricHead("kelva_link_bytes", "Bytes waiting in the outbound for a link, by kind.");
  for (const LinkRecord& link : links.rows) {
    const struct {
      const char* kind;
      int64_t bytes;
    } kinds[] = {{"netmail", link.netmailBytes}, {"arcmail", link.arcmailBytes}, {"files", link.fileBytes}};
    for (const auto& kind : kinds) {
      text += "kelva_link_bytes{" + labels(link) + ",kind=\"" + kind.kind + "\"} " + std::to_string(kind.bytes) + "\n";
    }
  }
  text += MetricHead("kelva_link_oldest_timestamp_seconds",
                     "Modification time of the oldest file waiting for a link, as a Unix time.");
  for (const LinkRecord& link : links.rows) {
    const int64_t oldest = OldestUnixTime(link);
    // A link with no dated file gives -1 and gets no sample; a written -1 or 0 would read as a
    // very old file.
    if (oldest < 0) continue;
    text += "kelva_link_oldest_timestamp_seconds{" + labels(link) + "} " + std::to_string(oldest) + "\n";
  }
  text += MetricHead("kelva_link_flavour_waiting", "1 for each flavour of the mail waiting for a link (i c d f h).");
  for (const LinkRecord& link : links.rows) {
    // One sample for each flavour that is set: a link with c and h gets two lines, and an absent
    // flavour gets none rather than a 0.
    for (char flavour : FlavourText(link.state.flavours)) {
      text += "kelva_link_flavour_waiting{" + labels(link) + ",flavour=\"" + flavour + "\"} 1\n";
    }
  }
  text += MetricHead("kelva_link_hold_only",
                     "1 when all the mail waiting for a link is hold mail: binkd never calls the link.");
  for (const LinkRecord& link : links.rows) {
    text += "kelva_link_hold_only{" + labels(link) + "} " + (IsHoldOnly(link.state) ? "1" : "0") + "\n";
  }
  text += MetricHead("kelva_link_hold_until_timestamp_seconds",
                     "Until when binkd holds a link after failed tries (its .hld file), as a Unix time.");
  for (const LinkRecord& link : links.rows) {
    // Negative means no hold is known. A hold that has already run out is still written, since the
    // time is not compared with facts.generated.
    if (link.state.holdUntil < 0) continue;
    text +=
        "kelva_link_hold_until_timestamp_seconds{" + labels(link) + "} " + std::to_string(link.state.holdUntil) + "\n";
  }
  text += MetricHead("kelva_link_failed_tries",
                     "Failed tries since binkd's last session with a link or its last hold (its .try file).");
  for (const LinkRecord& link : links.rows) {
    // The flag, not the count, decides: a link whose tries are known with no failure among them
    // still gets a sample of 0.
    if (!link.state.tried) continue;
    text += "kelva_link_failed_tries{" + labels(link) + "} " + std::to_string(link.state.tries.failed) + "\n";
  }
  const struct {
    const char* flag;
    // A pointer to member lets one loop read either time from a link's state.
    int64_t LinkState::*since;
  } flags[] = {{"bsy", &LinkState::busySince}, {"csy", &LinkState::callSince}};
  // Each flag of each link that has it: its age, and whether it is stale.
  const auto flagMetric = [&](const char* name, const char* help, auto value) {
    // The value function turns an age in seconds into the sample's text, so both flag metrics
    // cover the same links and flags and differ only in their figure.
    text += MetricHead(name, help);
    for (const LinkRecord& link : links.rows) {
      for (const auto& flag : flags) {
        const int64_t since = link.state.*flag.since;
        if (since < 0) continue;
        text += std::string(name) + "{" + labels(link) + ",flag=\"" + flag.flag + "\"} " +
                value(facts.generated - since) + "\n";
      }
    }
  };
  flagMetric("kelva_link_busy_flag_age_seconds", "Age of a link's busy flag (bsy) or call flag (csy).",
             [](int64_t age) { return std::to_string(age); });
  flagMetric("kelva_link_busy_flag_stale",
             "1 when a link's busy or call flag is older than the stale age (kill-old-bsy, or 12 hours).",
             [&](int64_t age) { return std::string(age > facts.staleFlagSeconds ? "1" : "0"); });
  text += MetricHead("kelva_links", "Links in the report.");
  text += "kelva_links " + std::to_string(links.rows.size()) + "\n";
  return text;
}

}  // namespace

std::string PrometheusReport(const ReportFacts& facts, const ReportSection& links) {
  // After a scan that could not search every directory, the links found
  // are not all that waits, and none is told: no series may read as a
  // link with nothing waiting, nor a count as an outbound without links.
  std::string text = facts.scanSuccess ? LinkMetrics(facts, links) : std::string();
  text += MetricHead("kelva_scan_success",
                     "1 when every directory of the scan could be searched; 0 when one could not, and then no link "
                     "is reported.");
  // These last two metrics come after a failed scan too, so that a reader can tell a failure from
  // a report that is no longer renewed.
  text += std::string("kelva_scan_success ") + (facts.scanSuccess ? "1" : "0") + "\n";
  text += MetricHead("kelva_report_timestamp_seconds", "When the report was written, as a Unix time.");
  text += "kelva_report_timestamp_seconds " + std::to_string(facts.generated) + "\n";
  return text;
}
