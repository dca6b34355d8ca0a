/*
 * Builds the list of outbounds to walk from one outbound path and its parent directory. The given
 * path goes in first, unchecked; its name without a zone suffix becomes the family name that the
 * parent's entries are matched against. Candidates pass through one lambda, which drops
 * non-directories and directories already met, and are sorted by zone before they join the list. A
 * failed listing is handed back beside the outbounds, not in place of them.
 */
#include "outbound/zone_outbounds.h"

#include <algorithm>

#include "host/errors.h"
#include "host/paths.h"
#include "host/system.h"
#include "outbound/link_place.h"
#include "outbound/listing.h"

ZoneOutbounds FindZoneOutbounds(FileSystem& fs, const PString& outbound, int16_t baseZone) {
  ZoneOutbounds found;
  const PString given = AsDirectory(outbound);
  found.outbounds.push_back({given, OutboundZone(given, baseZone), baseZone, false, given});
  PString trimmed = given;
  while (!trimmed.empty() && trimmed.back() == PathSeparator) trimmed.pop_back();
  const PString parent = DirectoryPart(trimmed);
  const PString name = trimmed.substr(parent.size());
  if (name.empty()) return found;
  // For outb.003 the suffix length is 4, which leaves outb.
  const PString familyName = name.substr(0, name.size() - ZoneSuffixOf(name).length);
  const PString mainPath = AsDirectory(parent + familyName);
  found.outbounds[0].mainPath = mainPath;
  const PString family = UpperText(familyName);

  OpenFile handle;
  std::vector<std::string> names;
  const HostError listed = ListSearchNames(fs, parent, handle, names);
  if (handle.IsOpen()) fs.Close(handle);
  if (listed != HostOk && !IsAbsence(listed)) {
    found.unsearched = parent;
    found.failure = listed;
  }

  std::vector<FileIdentity> identities;
  FileFacts facts;
  // Recorded first, so that the given outbound is not added again when the listing or a link leads
  // back to it.
  if (fs.Stat(AsGiven, given, true, facts) == HostOk) identities.push_back(facts.identity);
  std::vector<ZoneOutbound> others;
  const auto add = [&](const PString& path, int16_t zone) {
    if (fs.Stat(AsGiven, path, true, facts) != HostOk || !facts.IsDirectory()) return;
    if (std::find(identities.begin(), identities.end(), facts.identity) != identities.end()) return;
    identities.push_back(facts.identity);
    others.push_back({path, zone, baseZone, false, mainPath});
  };
  // The base zone's outbound by its name as given, where a search would
  // list that name.
  if (familyName.size() != name.size() && !familyName.empty() && familyName[0] != '.' &&
      SystemListsStoredName(familyName)) {
    add(mainPath, baseZone);
  }
  for (const std::string& stored : names) {
    const PString upper = UpperText(stored);
    // The bare name in any letter case is passed over here: only the spelling given may stand for
    // the base zone.
    if (upper.size() == family.size() || upper.compare(0, family.size(), family) != 0) continue;
    const ZoneSuffix suffix = ZoneSuffixOf(upper);
    // The suffix must follow the family name directly: with family outb, outbound.004 fails on
    // length.
    if (upper.size() != family.size() + suffix.length || suffix.zone == 0 || suffix.zone == baseZone) continue;
    add(AsDirectory(parent + stored), suffix.zone);
  }
  // Stable, so that directories of the same zone keep the order in which they were listed.
  std::stable_sort(others.begin(), others.end(),
                   [](const ZoneOutbound& a, const ZoneOutbound& b) { return a.zone < b.zone; });
  found.outbounds.insert(found.outbounds.end(), others.begin(), others.end());
  return found;
}
