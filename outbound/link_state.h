// What binkd keeps beside a link's mail about the link itself: the hold
// file (.hld), the try file (.try) and the busy flags (.bsy, .csy).
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

// A busy flag older than this was most likely left by a mailer that died
// (binkd's sample configuration kills such flags after 12 hours).
inline constexpr int64_t DefaultStaleFlagSeconds = 12 * 3600;

// binkd's try file: the sessions that went well and the tries that failed
// since (binkd holds the link once the failed ones reach its try limit, and
// counts again from 0), and the last session's message.
struct TryRecord {
  uint32_t succeeded = 0;
  uint32_t failed = 0;
  PString message;
};

// The longest message kept from a try file; binkd writes one line of its
// log there.
inline constexpr size_t TryMessageLimit = 1024;

// Reads a try file as binkd writes it: two 16-bit little-endian counts,
// the sessions that went well and the tries that failed, a byte with the
// message's length (its low 8 bits), and the message. False for a file
// shorter than the counts, which binkd reads as no tries.
bool ParseTryFile(std::string_view bytes, TryRecord& record);

// Reads a hold file: the Unix time until which binkd holds the link, in
// decimal. False for anything else.
bool ParseHoldFile(std::string_view text, int64_t& until);

// The kind of a link's state file by its name: eight hexadecimal digits and
// .hld, .try, .bsy or .csy, in any letter case.
enum class StateFile { None, Hold, Try, Busy, CallBusy };
StateFile StateFileOfName(std::string_view name);

// The flavours of the mail waiting for a link, one bit each: immediate,
// crash, direct, normal (f, or o for netmail) and hold; 0 for a letter that
// binkd sends nothing of (n: no binkd reads an .nlo file).
uint8_t FlavourBit(char letter);
// The letters of the flavours, in binkd's order of urgency: "icdfh".
PString FlavourText(uint8_t flavours);
// Whether all the mail that waits for a link is hold mail: binkd never
// calls such a link, and sends it only when the link calls.
inline bool IsHoldOnlyFlavours(uint8_t flavours) {
  return flavours != 0 && flavours == FlavourBit('h');
}
