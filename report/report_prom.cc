// The Prometheus report.
#include "report/report_prom.h"

namespace {

std::string MetricHead(const char* name, const char* help) {
  return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

// A label value: backslash, double quote and line feed escaped.
std::string LabelValue(const PString& text) {
  std::string value = "\"";
  for (char c : text) {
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

}  // namespace

std::string PrometheusReport(const ReportFacts& facts, const ReportSection& links) {
  std::string text = MetricHead("kelva_link_bytes", "Bytes waiting in the outbound for a link, by kind.");
  for (const LinkRecord& link : links.rows) {
    const std::string address = "address=" + LabelValue(UnsignedAddressText(link.address));
    const struct {
      const char* kind;
      int64_t bytes;
    } kinds[] = {{"netmail", link.netmailBytes}, {"arcmail", link.arcmailBytes}, {"files", link.fileBytes}};
    for (const auto& kind : kinds) {
      text += "kelva_link_bytes{" + address + ",kind=\"" + kind.kind + "\"} " + std::to_string(kind.bytes) + "\n";
    }
  }
  text += MetricHead("kelva_link_oldest_timestamp_seconds",
                     "Modification time of the oldest file waiting for a link, as a Unix time.");
  for (const LinkRecord& link : links.rows) {
    const int64_t oldest = OldestUnixTime(link);
    if (oldest < 0) continue;
    text += "kelva_link_oldest_timestamp_seconds{address=" + LabelValue(UnsignedAddressText(link.address)) + "} " +
            std::to_string(oldest) + "\n";
  }
  text += MetricHead("kelva_links", "Links in the report.");
  text += "kelva_links " + std::to_string(links.rows.size()) + "\n";
  text += MetricHead("kelva_report_timestamp_seconds", "When the report was written, as a Unix time.");
  text += "kelva_report_timestamp_seconds " + std::to_string(facts.generated) + "\n";
  return text;
}
