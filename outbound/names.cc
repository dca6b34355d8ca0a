#include "outbound/names.h"

namespace {

char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Mask characters that an exhausted name still satisfies.
bool MatchesNothingLeft(char c) {
  return c == '*' || c == '?' || c == '.' || c == ' ';
}

}  // namespace

bool MatchFileName(const PString& mask, const PString& name) {
  PString m = mask;
  if (m.find('.') == PString::npos) m += '.';
  // A trailing blank after a final dot admits only names without extension.
  if (m.back() == '.') m += ' ';
  if (name == "." || name == "..") return false;

  size_t at = 0;  // mask index; m.size() means past the end
  bool pastDot = false;
  for (char c : name) {
    if (at < m.size() && (m[at] == '?' || UpperChar(m[at]) == UpperChar(c))) {
      ++at;
      if (c == '.') pastDot = true;
    } else if (at < m.size() && m[at] == '*') {
      if (c == '.') {
        size_t dot = m.find('.', at);
        at = dot == PString::npos ? m.size() : dot + 1;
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
  for (; at < m.size(); ++at) {
    if (!MatchesNothingLeft(m[at])) return false;
  }
  return true;
}

bool IsBundleName(const PString& name) {
  static const char* const dayMasks[] = {"*.su?", "*.mo?", "*.tu?", "*.we?",
                                         "*.th?", "*.fr?", "*.sa?"};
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
