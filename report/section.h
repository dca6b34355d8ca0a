// The report sections: the exchange sort of the link order and the framed
// table of one section.
#pragma once

#include <cstdint>

#include "report/link_table.h"
#include "report/report_file.h"
#include "text/text.h"

inline constexpr uint8_t ReportWidth = 66;

// Which swap test the exchange sort uses.
enum class SortKey { Address, Size, Age };

void SwapOrderEntries(LinkTable& links, size_t i, size_t j, bool swap);
void ExchangeSort(LinkTable& links, SortKey key);
void WriteReportSection(ReportFile& report, const LinkTable& links, const PString& group,
                        const PString& title, const PString& footer, int64_t rowLimit);
