// The report in the Prometheus text format, for the textfile collector of
// node_exporter: the bytes waiting for each link by kind, the time of each
// link's oldest file, the number of links, whether the scan searched every
// directory (no link is told after one that did not) and the time of the
// report.
#pragma once

#include <string>

#include "report/report_model.h"

// The whole report with LF line ends; links is the first section.
std::string PrometheusReport(const ReportFacts& facts, const ReportSection& links);
