// The framed text of one report section, in code page 437.
#pragma once

#include <cstdint>

#include "report/report_file.h"
#include "report/report_model.h"
#include "text/text.h"

inline constexpr uint8_t ReportWidth = 66;

void WriteReportSection(ReportFile& report, const ReportSection& section, const PString& footer);
