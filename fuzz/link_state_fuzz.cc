// binkd's try and hold files, whatever they hold.
//
// The try file: under 4 bytes it tells nothing; else the two counts are
// its first two little-endian words, and the message is a prefix of what
// follows the length byte, no longer than the kept limit, and all of it
// where the length byte says so. The hold file: a time only for a text
// that is decimal digits (blanks after them aside), and then exactly
// their value.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "outbound/link_state.h"

namespace {

void CheckTryFile(std::string_view bytes) {
  TryRecord record;
  const bool read = ParseTryFile(bytes, record);
  Require(read == (bytes.size() >= 4), "a try file is read when it holds both counts");
  if (!read) return;
  const auto word = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k]) |
                                 (static_cast<unsigned char>(bytes[k + 1]) << 8));
  };
  Require(record.succeeded == word(0) && record.failed == word(2), "the counts are the first two words");
  const std::string_view rest = bytes.size() > 5 ? bytes.substr(5) : std::string_view();
  Require(record.message.size() <= TryMessageLimit, "the message is bounded");
  Require(rest.substr(0, record.message.size()) == record.message, "the message is what follows the length");
  if (bytes.size() >= 5 && rest.size() == static_cast<unsigned char>(bytes[4])) {
    Require(record.message.size() == std::min(rest.size(), TryMessageLimit), "a message of its length is whole");
  }
}

void CheckHoldFile(std::string_view text) {
  int64_t until = -1;
  const bool read = ParseHoldFile(text, until);
  std::string_view digits = text;
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back()))) digits.remove_suffix(1);
  bool decimal = !digits.empty() && digits.size() <= 18;
  int64_t value = 0;
  for (char c : digits) {
    decimal = decimal && c >= '0' && c <= '9';
    if (decimal) value = value * 10 + (c - '0');
  }
  Require(read == decimal, "a hold file is read when it is a decimal time");
  Require(!read || until == value, "the hold time is the number written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckTryFile(bytes);
  CheckHoldFile(bytes);
  return 0;
}
