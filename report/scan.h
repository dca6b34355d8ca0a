// The outbound scan: what waits for each link, from flow files and
// netmail packets.
#pragma once

#include <cstdint>

#include "report/link_table.h"
#include "text/text.h"

void ScanDirectory(ViewState& view, const PString& path);
// Sets currentAddress from the packet's header; false when it could not
// be read (the message is already shown).
bool ReadPacketHeader(ViewState& view, const PString& path, uint32_t& fileTime);
