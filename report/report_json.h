// The report as one JSON object, for scripts and monitoring: whether the
// scan searched every directory, the links of the first section with their
// exact byte counts and oldest date-times, and their sums.
#pragma once

#include <string>
#include <string_view>

#include "report/report_model.h"

// The JSON string of a text: UTF-8 passes as it is, every byte that is not
// part of valid UTF-8 becomes \u00XX of its Latin-1 value.
std::string JsonString(std::string_view text);

// The whole report, UTF-8 with LF line ends; links is the first section.
std::string JsonReport(const ReportFacts& facts, const ReportSection& links);
