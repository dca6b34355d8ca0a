// The names of a BinkleyTerm-style outbound: the file-name wildcard test
// and the tests built on it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

// Masks of the entry kinds.
inline constexpr const char* FlowFileMask = "*.?lo";
inline constexpr const char* NetmailPacketMask = "*.?ut";
inline constexpr const char* TmailPacketMask = "*.pk?";

// The DOS wildcard test of a name against a mask (mask first), without
// regard to letter case. "." and ".." never match.
bool MatchFileName(std::string_view mask, std::string_view name);
// The mask as the file-name test extends it: a dot when it has none, and
// a blank after a final dot.
PString ExtendedMask(const PString& mask);
// The order in which directory searches list names: byte order of the
// names with their ASCII letters upper-cased, as names are compared, and
// the stored names' byte order where that leaves two names equal.
bool NameOrderLess(std::string_view a, std::string_view b);
// The same order without the tie-break: names that differ only in letter
// case are equal.
bool UpperNameLess(std::string_view a, std::string_view b);
// Puts the names in that order (NameOrderLess), at less cost than a sort
// that compares them letter by letter.
void SortInNameOrder(std::vector<std::string>& names);
// A flow file: a name that FlowFileMask matches.
bool IsFlowFileName(std::string_view name);
// A netmail packet of the outbound or of a T-Mail packet directory.
bool IsPacketName(std::string_view name);
// An ArcMail bundle: the extension starts with a day of the week.
bool IsBundleName(const PString& name);
// Whether a name holds a wildcard ('*' or '?'); whether a path's name part does.
bool HoldsWildcard(std::string_view name);
// A point directory: a directory whose 12-character name holds ".PNT".
bool IsPointDirectoryName(const PString& name);
// A directory text that lies in a point directory: it holds ".PNT".
bool IsPointDirectoryPath(const PString& directory);
// Whether the text is one or more hexadecimal digits.
bool IsHexDigits(std::string_view text);
// The extension, upper-cased, of a name of eight hexadecimal digits, a dot
// and three characters (a link's base name, as flow files, flags and hpt's
// .sep directories have it); empty for any other name.
PString HexBaseExtension(std::string_view name);
// Whether the name is that of a directory in which hpt keeps one link's
// bundles apart (separateBundles): eight hexadecimal digits and ".sep", in
// any letter case; in the outbound named by the link's net and node, in a
// point directory by its point.
bool IsSeparateBundlesName(const PString& name);
