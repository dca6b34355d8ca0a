#include "outbound/names.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

namespace {

// The part of a name after its first dot: a mask "*.xyz" matches a name
// only where that part starts with the mask's letters that are no
// wildcard, as its '*' takes everything up to the first dot.
std::string_view AfterFirstDot(std::string_view name) {
  const size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// The first 12 bytes of a name upper-cased, as big-endian numbers (the
// length of an 8.3 name): names whose keys differ are in the order of
// their keys, as no name holds a NUL byte.
struct SortKey {
  uint64_t high = 0;
  uint32_t low = 0;
  uint32_t at = 0;  // the name's place before the sort
};

constexpr size_t KeyBytes = 12;

SortKey KeyOf(std::string_view name, uint32_t at) {
  SortKey key;
  key.at = at;
  for (size_t i = 0; i < KeyBytes; ++i) {
    const uint64_t byte = i < name.size() ? static_cast<unsigned char>(UpperChar(name[i])) : 0;
    if (i < 8) {
      key.high |= byte << (8 * (7 - i));
    } else {
      key.low |= static_cast<uint32_t>(byte << (8 * (11 - i)));
    }
  }
  return key;
}

}  // namespace

void SortInNameOrder(std::vector<std::string>& names) {
  if (names.size() > UINT32_MAX) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NameOrderLess(a, b); });
    return;
  }
  std::vector<SortKey> keys;
  keys.reserve(names.size());
  for (size_t k = 0; k < names.size(); ++k) keys.push_back(KeyOf(names[k], static_cast<uint32_t>(k)));
  std::sort(keys.begin(), keys.end(), [&names](const SortKey& a, const SortKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    // Equal keys of two names of at most 12 bytes: equal but for letter case.
    if (names[a.at].size() > KeyBytes || names[b.at].size() > KeyBytes) return NameOrderLess(names[a.at], names[b.at]);
    return names[a.at] < names[b.at];
  });
  // In place, one cycle of the permutation after another: the name for
  // place k is at keys[k].at, and a place done points at itself.
  for (size_t k = 0; k < keys.size(); ++k) {
    if (keys[k].at == k) continue;
    std::string held = std::move(names[k]);
    size_t place = k;
    while (keys[place].at != k) {
      const size_t from = keys[place].at;
      names[place] = std::move(names[from]);
      keys[place].at = static_cast<uint32_t>(place);
      place = from;
    }
    names[place] = std::move(held);
    keys[place].at = static_cast<uint32_t>(place);
  }
}

bool IsPacketName(std::string_view name) {
  // Only names whose extension starts "?UT" or "PK" can match; the test
  // itself decides for those.
  const std::string_view ext = AfterFirstDot(name);
  if (ext.size() < 2) return false;
  const char first = UpperChar(ext[0]);
  const char second = UpperChar(ext[1]);
  const bool netmail = second == 'U' && ext.size() >= 3 && UpperChar(ext[2]) == 'T';
  if (netmail && MatchFileName(NetmailPacketMask, name)) return true;
  return first == 'P' && second == 'K' && MatchFileName(TmailPacketMask, name);
}

bool HoldsWildcard(std::string_view name) {
  for (char c : name) {
    if (c == '*' || c == '?') return true;
  }
  return false;
}

bool IsBundleName(const PString& name) {
  static const char* const dayMasks[] = {"*.su?", "*.mo?", "*.tu?", "*.we?", "*.th?", "*.fr?", "*.sa?"};
  // Only the mask of the day that the extension starts with can match.
  const std::string_view ext = AfterFirstDot(name);
  if (ext.size() < 2) return false;
  const char first = UpperChar(ext[0]);
  const char second = UpperChar(ext[1]);
  for (const char* dayMask : dayMasks) {
    if (UpperChar(dayMask[2]) == first && UpperChar(dayMask[3]) == second) return MatchFileName(dayMask, name);
  }
  return false;
}

bool IsPointDirectoryName(const PString& name) {
  return name.size() == 12 && IsPointDirectoryPath(name);
}

bool IsPointDirectoryPath(const PString& directory) {
  for (size_t at = directory.find('.'); at != PString::npos && at + 4 <= directory.size();
       at = directory.find('.', at + 1)) {
    if (UpperChar(directory[at + 1]) == 'P' && UpperChar(directory[at + 2]) == 'N' &&
        UpperChar(directory[at + 3]) == 'T') {
      return true;
    }
  }
  return false;
}

bool IsHexDigits(std::string_view text) {
  for (char c : text) {
    const char upper = UpperChar(c);
    if (!((c >= '0' && c <= '9') || (upper >= 'A' && upper <= 'F'))) return false;
  }
  return !text.empty();
}

PString HexBaseExtension(std::string_view name) {
  if (name.size() != 12 || name[8] != '.' || !IsHexDigits(name.substr(0, 8))) return PString();
  return PString{UpperChar(name[9]), UpperChar(name[10]), UpperChar(name[11])};
}

bool IsFlowFileName(std::string_view name) {
  // Only names whose extension is "?LO" after the first dot can match.
  const std::string_view ext = AfterFirstDot(name);
  return ext.size() >= 3 && UpperChar(ext[1]) == 'L' && UpperChar(ext[2]) == 'O' && MatchFileName(FlowFileMask, name);
}

bool IsSeparateBundlesName(const PString& name) {
  // The extension first: it rules out nearly every name at once.
  return name.size() == 12 && UpperChar(name[9]) == 'S' && UpperChar(name[10]) == 'E' && UpperChar(name[11]) == 'P' &&
         name[8] == '.' && IsHexDigits(std::string_view(name).substr(0, 8));
}

PString ExtendedMask(const PString& mask) {
  PString extended = mask;
  if (extended.find('.') == PString::npos) extended += '.';
  if (extended.back() == '.') extended += ' ';
  return extended;
}
