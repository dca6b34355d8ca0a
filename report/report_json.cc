// The JSON report.
#include "report/report_json.h"

#include <cstdio>

#include "host/process.h"
#include "text/dos_time.h"

namespace {

// The length of the valid UTF-8 sequence at the start of text; 0 when
// there is none there (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF or a sequence cut short).
unsigned char ByteAt(std::string_view text, size_t k) {
  // The cast matters where plain char is signed: byte 0xC3 would otherwise be negative and pass
  // for one below 0x80.
  return static_cast<unsigned char>(text[k]);
}

// Reads byte 0 without a check, so text must not be empty; JsonString calls it only while bytes
// remain.
size_t Utf8Length(std::string_view text) {
  const unsigned char lead = ByteAt(text, 0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // These bounds are for the second byte alone, and four lead bytes narrow them below; later bytes
  // may take the whole range 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 with a second byte below A0 would be an overlong form of a value under U+0800; ED with
    // one above 9F would be a surrogate, as ED A0 80 is U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // In the same way F0 needs 90 or more to reach U+10000, and F4 at most 8F to stay within
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the checks below, which read up to length bytes.
  if (text.size() < length) return 0;
  if (ByteAt(text, 1) < low || ByteAt(text, 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (ByteAt(text, k) < 0x80 || ByteAt(text, k) > 0xBF) return 0;
  }
  return length;
}

std::string ByteEscape(unsigned char byte) {
  char escape[7];
  snprintf(escape, sizeof escape, "\\u%04x", byte);
  return escape;
}

// The value goes in as it stands, so it must already be JSON: text has to pass through JsonString
// first.
std::string Field(const char* name, const std::string& value) {
  return JsonString(name) + ": " + value;
}

// "YYYY-MM-DDTHH:MM:SS" of a packed DOS date-time, the local time that it
// holds.
std::string LocalTimeText(uint32_t packed) {
  std::string text = PackedTimeText(packed);
  text[10] = 'T';
  return text;
}

// Unlike LocalTimeText, the result carries its own quotes, so that a time that can't be converted
// can be a bare null; it must not go through JsonString again.
std::string UtcTimeText(int64_t unixTime) {
  HostCalendarTime utc;
  if (!HostUtcTime(unixTime, utc)) return "null";
  return "\"" + DecimalText(utc.year, 4) + "-" + DecimalText(utc.month, 2) + "-" + DecimalText(utc.day, 2) + "T" +
         DecimalText(utc.hour, 2) + ":" + DecimalText(utc.minute, 2) + ":" + DecimalText(utc.second, 2) + "Z\"";
}

// A busy flag made at since (Unix time): its age, and whether it counts as
// stale; null for none.
std::string FlagObject(int64_t since, const ReportFacts& facts) {
  if (since < 0) return "null";
  // With generated at 1000 and since at 400 the age is 600: stale under a limit of 599, not under
  // 600.
  const int64_t age = facts.generated - since;
  return "{" + Field("ageSeconds", std::to_string(age)) + ", " +
         Field("stale", age > facts.staleFlagSeconds ? "true" : "false") + "}";
}

std::string LinkObject(const LinkRecord& link, const ReportFacts& facts) {
  // A negative result means no usable time; oldest and oldestUnix both hang on it, so they are
  // null together.
  const int64_t oldestUnix = OldestUnixTime(link);
  const bool dated = oldestUnix >= 0;
  const LinkState& state = link.state;
  const std::string tries = state.tried ? "{" + Field("failed", std::to_string(state.tries.failed)) + ", " +
                                              Field("succeeded", std::to_string(state.tries.succeeded)) + ", " +
                                              Field("message", JsonString(state.tries.message)) + "}"
                                        : "null";
  // One flag is enough for the object; the other is then null inside it.
  const bool busy = state.busySince >= 0 || state.callSince >= 0;
  const std::string flags = busy ? "{" + Field("bsy", FlagObject(state.busySince, facts)) + ", " +
                                       Field("csy", FlagObject(state.callSince, facts)) + "}"
                                 : "null";
  const bool held = state.holdUntil >= 0;
  // Every key is written for every link, with null where there is no value. The zone is written as
  // unsigned 16 bits, so -1 would appear as 65535.
  return "{" + Field("address", JsonString(UnsignedAddressText(link.address))) + ", " +
         Field("zone", std::to_string(static_cast<uint16_t>(link.address.zone))) + ", " +
         Field("netmail", std::to_string(link.netmailBytes)) + ", " +
         Field("arcmail", std::to_string(link.arcmailBytes)) + ", " + Field("files", std::to_string(link.fileBytes)) +
         ", " + Field("oldest", dated ? JsonString(LocalTimeText(link.oldestTime)) : "null") + ", " +
         Field("oldestUnix", dated ? std::to_string(oldestUnix) : "null") + ", " +
         Field("flavours", JsonString(FlavourText(state.flavours))) + ", " +
         Field("holdOnly", IsHoldOnly(state) ? "true" : "false") + ", " +
         Field("holdUntil", held ? UtcTimeText(state.holdUntil) : "null") + ", " +
         Field("holdUntilUnix", held ? std::to_string(state.holdUntil) : "null") + ", " + Field("tries", tries) + ", " +
         Field("busy", flags) + "}";
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string result = "\"";
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    size_t length = Utf8Length(text);
    if (length == 0) {
      result += ByteEscape(c);
      length = 1;
    } else if (c == '"' || c == '\\') {
      result += '\\';
      result += static_cast<char>(c);
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\r') {
      result += "\\r";
    } else if (c == '\t') {
      result += "\\t";
    } else if (c < 0x20) {
      result += ByteEscape(c);
    } else {
      result.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return result + "\"";
}

std::string JsonReport(const ReportFacts& facts, const ReportSection& links) {
  std::string text = "{\n";
  text += "  " + Field("program", JsonString(facts.program)) + ",\n";
  text += "  " + Field("version", JsonString(facts.version)) + ",\n";
  text += "  " + Field("outbound", JsonString(facts.outbound)) + ",\n";
  text += "  " + Field("mainAddress", JsonString(UnsignedAddressText(facts.mainAka))) + ",\n";
  text += "  " + Field("group", JsonString(facts.group)) + ",\n";
  text += "  " + Field("generated", UtcTimeText(facts.generated)) + ",\n";
  text += "  " + Field("scanSuccess", facts.scanSuccess ? "true" : "false") + ",\n";
  if (links.rows.empty()) {
    text += "  " + Field("links", "[]") + ",\n";
  } else {
    text += "  " + Field("links", "[") + "\n";
    for (size_t k = 0; k < links.rows.size(); ++k) {
      // JSON allows no comma after the last element: of three rows, the first two get one.
      text += "    " + LinkObject(links.rows[k], facts) + (k + 1 < links.rows.size() ? ",\n" : "\n");
    }
    text += "  ],\n";
  }
  // The sums are taken from the section as they are, not added up here from the rows; only the
  // link count is derived.
  text += "  " +
          Field("totals", "{" + Field("links", std::to_string(links.rows.size())) + ", " +
                              Field("netmail", std::to_string(links.netmailTotal)) + ", " +
                              Field("arcmail", std::to_string(links.arcmailTotal)) + ", " +
                              Field("files", std::to_string(links.fileTotal)) + "}") +
          "\n";
  return text + "}\n";
}
