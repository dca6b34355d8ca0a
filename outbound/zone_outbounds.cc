#include "outbound/zone_outbounds.h"

#include <algorithm>

#include "host/errors.h"
#include "host/paths.h"
#include "outbound/link_place.h"
#include "outbound/listing.h"

ZoneOutbounds FindZoneOutbounds(FileSystem& fs, const PString& outbound, int16_t baseZone) {
  ZoneOutbounds found;
  const PString given = AsDirectory(outbound);
  found.outbounds.push_back({given, OutboundZone(given, baseZone), baseZone, false});
  PString trimmed = given;
  while (!trimmed.empty() && trimmed.back() == PathSeparator) trimmed.pop_back();
  const PString parent = DirectoryPart(trimmed);
  const PString name = trimmed.substr(parent.size());
  if (name.empty()) return found;
  const PString family = UpperText(name.substr(0, name.size() - ZoneSuffixOf(name).length));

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
  if (fs.Stat(AsGiven, given, true, facts) == HostOk) identities.push_back(facts.identity);
  std::vector<ZoneOutbound> others;
  for (const std::string& stored : names) {
    const PString upper = UpperText(stored);
    if (upper.compare(0, family.size(), family) != 0) continue;
    int16_t zone = baseZone;
    if (upper.size() != family.size()) {
      const ZoneSuffix suffix = ZoneSuffixOf(upper);
      if (upper.size() != family.size() + suffix.length || suffix.zone == 0 || suffix.zone == baseZone) continue;
      zone = suffix.zone;
    }
    const PString path = AsDirectory(parent + stored);
    if (fs.Stat(AsGiven, path, true, facts) != HostOk || !facts.IsDirectory()) continue;
    if (std::find(identities.begin(), identities.end(), facts.identity) != identities.end()) continue;
    identities.push_back(facts.identity);
    others.push_back({path, zone, baseZone, false});
  }
  std::stable_sort(others.begin(), others.end(),
                   [](const ZoneOutbound& a, const ZoneOutbound& b) { return a.zone < b.zone; });
  found.outbounds.insert(found.outbounds.end(), others.begin(), others.end());
  return found;
}
