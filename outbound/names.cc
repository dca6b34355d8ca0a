#include "outbound/names.h"

#include <cctype>

#include <algorithm>
#include <string_view>

#include "host/paths.h"

namespace {

// Mask characters that an exhausted name still satisfies.
bool MatchesNothingLeft(char c) {
  return c == '*' || c == '?' || c == '.' || c == ' ';
}

}  // namespace

bool MatchFileName(std::string_view mask, std::string_view name) {
  // The mask as the test reads it: a dot added when it has none, and a
  // blank after a final dot, which admits only names without extension.
  // The added characters are read from tail, past the end of the mask.
  const bool addDot = mask.find('.') == std::string_view::npos;
  const std::string_view tail = addDot ? ". " : (!mask.empty() && mask.back() == '.') ? " " : "";
  const size_t size = mask.size() + tail.size();
  auto maskChar = [&](size_t i) { return i < mask.size() ? mask[i] : tail[i - mask.size()]; };
  if (name == "." || name == "..") return false;

  size_t at = 0;  // mask index; size means past the end
  bool pastDot = false;
  for (char c : name) {
    const char m = at < size ? maskChar(at) : '\0';
    if (at < size && (m == '?' || UpperChar(m) == UpperChar(c))) {
      ++at;
      if (c == '.') pastDot = true;
    } else if (at < size && m == '*') {
      if (c == '.') {
        size_t dot = mask.find('.', at);
        if (dot == std::string_view::npos) dot = addDot && at <= mask.size() ? mask.size() : size;
        at = dot == size ? size : dot + 1;
        pastDot = true;
      } else if (pastDot) {
        return true;
      }
      // otherwise the '*' takes c and stays where it is
    } else {
      return false;
    }
  }

  // The name is used up: what is left of the mask must take nothing. A name
  // that ends before the mask's letters fails, as in the DOS wildcard rule.
  for (; at < size; ++at) {
    if (!MatchesNothingLeft(maskChar(at))) return false;
  }
  return true;
}

namespace {

// Compares the names with their ASCII letters upper-cased: below zero,
// zero or above zero.
int CompareUpper(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(UpperChar(a[i]));
    const auto y = static_cast<unsigned char>(UpperChar(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool UpperNameLess(std::string_view a, std::string_view b) {
  return CompareUpper(a, b) < 0;
}

bool NameOrderLess(std::string_view a, std::string_view b) {
  const int order = CompareUpper(a, b);
  return order != 0 ? order < 0 : a < b;
}

bool IsPacketName(std::string_view name) {
  return MatchFileName(NetmailPacketMask, name) || MatchFileName(TmailPacketMask, name);
}

bool HoldsWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool IsBundleName(const PString& name) {
  static const char* const dayMasks[] = {"*.su?", "*.mo?", "*.tu?", "*.we?", "*.th?", "*.fr?", "*.sa?"};
  for (const char* dayMask : dayMasks) {
    if (MatchFileName(dayMask, name)) return true;
  }
  return false;
}

bool IsPointDirectoryName(const PString& name) {
  return name.size() == 12 && UpperText(name).find(".PNT") != PString::npos;
}

bool IsPointDirectoryPath(const PString& directory) {
  return UpperText(directory).find(".PNT") != PString::npos;
}

bool IsHexDigits(std::string_view text) {
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return !text.empty();
}

PString HexBaseExtension(std::string_view name) {
  if (name.size() != 12 || name[8] != '.' || !IsHexDigits(name.substr(0, 8))) return PString();
  return UpperText(PString(name.substr(9)));
}

bool IsSeparateBundlesName(const PString& name) {
  return HexBaseExtension(name) == "SEP";
}

PString ExtendedMask(const PString& mask) {
  PString extended = mask;
  if (extended.find('.') == PString::npos) extended += '.';
  if (extended.back() == '.') extended += ' ';
  return extended;
}
