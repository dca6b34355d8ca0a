/*
 * Checks from one table of names which endings choose the JSON, Prometheus or framed report.
 */
#include "report/view.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportFormatOfName, EndingChoosesTheFormatInAnyLetterCase) {
  struct Case {
    const char* name;
    ReportFormat format;
  };
  // "rep.json.txt" and "rep.prom/" show that the ending must close the name, "json" and "repjson"
  // that the dot belongs to it.
  const Case cases[] = {
      {"", ReportFormat::Framed},
      {"rep.txt", ReportFormat::Framed},
      {"/var/lib/prometheus/node-exporter/kelva.prom", ReportFormat::Prometheus},
      {"KELVA.PROM", ReportFormat::Prometheus},
      {"out.Json", ReportFormat::Json},
      {".json", ReportFormat::Json},
      {"rep.json.txt", ReportFormat::Framed},
      {"rep.prom/", ReportFormat::Framed},
      {"json", ReportFormat::Framed},
      {"repjson", ReportFormat::Framed},
      {"/dev/stdout", ReportFormat::Framed},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportFormatOfName(c.name), c.format) << c.name;
}

}  // namespace
