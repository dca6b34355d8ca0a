// DOS date-times: the local time packed into 32 bits, the date in the high
// word and the seconds halved in the low one, as directory entries and
// reports of the outbound give them.
#pragma once

#include <cstdint>

#include "text/text.h"

// The packed date-time of the local time of a Unix time: 1980-01-01
// 00:00:00 at the least, 2107-12-31 23:59:58 at the most.
uint32_t PackDosTime(int64_t unixSeconds);
// The Unix time of the local time that a packed date-time holds; -1 when
// it holds no valid date-time.
int64_t UnpackDosTime(uint32_t packed);
// "YYYY-MM-DD HH:MM:SS" of a packed date-time.
PString PackedTimeText(uint32_t packed);
