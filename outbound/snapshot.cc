// Directory snapshots: each directory's names read once and put in name
// order, and each entry's facts taken the first time they are asked for.
#include "outbound/snapshot.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/paths.h"
#include "host/system.h"
#include "outbound/listing.h"
#include "outbound/names.h"
#include "text/dos_time.h"

Snapshots::~Snapshots() {
  for (auto& [directory, snapshot] : byDirectory) EndSnapshotWalk(*this, snapshot);
}

DirectorySnapshot& SnapshotOf(Snapshots& snapshots, const PString& directory, bool walk) {
  auto [at, added] = snapshots.byDirectory.try_emplace(directory);
  DirectorySnapshot& snapshot = at->second;
  if (added) {
    if (PathTooLong(directory + "*.*")) {
      snapshot.failure = HostPathNotFound;
      return snapshot;
    }
    std::vector<std::string> names;
    // A failed read ends the listing: the snapshot holds what was read
    // before it, and the failure, as the directory was not searched whole.
    const HostError error = ListSearchNames(snapshots.fs, directory, snapshot.handle, names);
    snapshot.failure = error;
    if (!snapshot.handle.IsOpen()) return snapshot;
    snapshot.entries.resize(names.size());
    for (size_t k = 0; k < names.size(); ++k) snapshot.entries[k].stored = std::move(names[k]);
    if (!walk) EndSnapshotWalk(snapshots, snapshot);
  } else if (walk && snapshot.failure == HostOk && !snapshot.handle.IsOpen()) {
    // Listed for a lookup before: the walk looks at its entries through a
    // handle of its own. A directory that cannot be opened again cannot be
    // walked.
    snapshot.failure = snapshots.fs.Open(AsGiven, OpenedDirectory(directory), OpenMode::Directory, snapshot.handle);
  }
  return snapshot;
}

void EndSnapshotWalk(Snapshots& snapshots, DirectorySnapshot& snapshot) {
  if (snapshot.handle.IsOpen()) snapshots.fs.Close(snapshot.handle);
}

namespace {

void NoteFacts(SnapshotEntry& listed, HostError looked, const FileFacts& facts) {
  listed.facts = looked == HostOk    ? SnapshotEntry::Facts::Known
                 : IsAbsence(looked) ? SnapshotEntry::Facts::Gone
                                     : SnapshotEntry::Facts::Unreadable;
  DirEntry described;
  DescribeEntry(facts, PString(), listed.stored, described, false);
  listed.attributes = described.attributes;
  listed.modifiedSeconds = facts.modifiedNanoseconds / 1000000000;
  listed.size = described.size;
  listed.regular = described.regular;
  listed.permissions = described.permissions;
  listed.owner = described.owner;
  listed.group = described.group;
}

}  // namespace

void KnowSnapshotEntry(DirectorySnapshot& snapshot, size_t k, const FileFacts& facts) {
  NoteFacts(snapshot.entries[k], HostOk, facts);
}

bool SnapshotEntryAt(Snapshots& snapshots, DirectorySnapshot& snapshot, const PString& directory, size_t k,
                     DirEntry& entry, bool withTime) {
  SnapshotEntry& listed = snapshot.entries[k];
  if (listed.facts == SnapshotEntry::Facts::Unknown) {
    FileFacts facts;
    HostError error = snapshot.handle.IsOpen()
                          ? snapshots.fs.Stat(snapshot.handle, listed.stored, true, facts)
                          : snapshots.fs.Stat(AsGiven, JoinPath(directory, listed.stored), true, facts);
    // A symbolic link where none is followed is passed over as if not there.
    NoteFacts(listed, error == HostOk && facts.kind == FileKind::Link ? HostNotFound : error, facts);
  }
  if (listed.facts != SnapshotEntry::Facts::Known) return false;
  entry.search.reset();
  entry.attributes = listed.attributes;
  entry.time = withTime ? PackDosTime(listed.modifiedSeconds) : 0;
  entry.size = listed.size;
  entry.regular = listed.regular;
  entry.permissions = listed.permissions;
  entry.owner = listed.owner;
  entry.group = listed.group;
  entry.storedName = listed.stored;
  SystemShownName(listed.stored, entry.name);
  entry.failure = HostOk;
  return true;
}

namespace {

constexpr uint32_t FreeSlot = UINT32_MAX;

// Where the slot of the upper-case name starts in firstByUpper: the slot
// that holds the first entry of it, or the free one where that goes. The
// second word of a slot keeps the upper half of its name's hash, so that a
// name of another hash is passed by without a look at its entry.
size_t UpperSlot(const DirectorySnapshot& snapshot, std::string_view name, uint64_t hash) {
  const size_t mask = snapshot.firstByUpper.size() / 2 - 1;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t at = snapshot.firstByUpper[2 * slot];
    if (at == FreeSlot ||
        (snapshot.firstByUpper[2 * slot + 1] == tag && SameUpperText(snapshot.entries[at].stored, name))) {
      return 2 * slot;
    }
  }
}

void IndexByUpper(DirectorySnapshot& snapshot) {
  // At most five slots in eight taken: room for a large directory's
  // names at little more than two words each.
  size_t room = 64;
  while (room * 5 < snapshot.entries.size() * 8) room *= 2;
  snapshot.firstByUpper.assign(2 * room, FreeSlot);
  // In name order, so that the first entry of each name keeps its slot.
  for (size_t k = 0; k < snapshot.entries.size(); ++k) {
    const uint64_t hash = UpperHash(snapshot.entries[k].stored);
    const size_t slot = UpperSlot(snapshot, snapshot.entries[k].stored, hash);
    if (snapshot.firstByUpper[slot] != FreeSlot) continue;
    snapshot.firstByUpper[slot] = static_cast<uint32_t>(k);
    snapshot.firstByUpper[slot + 1] = static_cast<uint32_t>(hash >> 32);
  }
}

}  // namespace

bool FindSnapshotEntry(Snapshots& snapshots, const PString& pattern, DirEntry& entry) {
  if (PathTooLong(pattern)) return false;
  const size_t separator = pattern.rfind(PathSeparator);
  const size_t directorySize = separator == PString::npos ? 0 : separator + 1;
  const std::string_view directoryPart = std::string_view(pattern).substr(0, directorySize);
  const PString mask = pattern.substr(directorySize);
  if (mask.empty()) return false;
  // The lines of a flow file name files of one directory as a rule: the
  // snapshot looked up last is asked first.
  if (snapshots.last == nullptr || snapshots.lastDirectory != directoryPart) {
    snapshots.lastDirectory = directoryPart;
    snapshots.last = &SnapshotOf(snapshots, snapshots.lastDirectory, false);
  }
  const PString& directory = snapshots.lastDirectory;
  DirectorySnapshot& snapshot = *snapshots.last;
  std::vector<SnapshotEntry>& entries = snapshot.entries;
  if (HoldsWildcard(mask)) {
    for (size_t k = 0; k < entries.size(); ++k) {
      PString shown;
      SystemShownName(entries[k].stored, shown);
      if (MatchFileName(mask, shown) && SnapshotEntryAt(snapshots, snapshot, directory, k, entry)) return true;
    }
    return false;
  }
  // A name without wildcards matches only names that are the mask itself,
  // or the mask followed by what the file-name test adds to it (a dot,
  // then a blank), or cut back to its last character other than a dot or
  // a blank. Their upper-cased forms are searched for in name order, the
  // shorter first, as shorter names come first.
  const PString extended = ExtendedMask(mask);
  const size_t bare = mask.find_last_not_of(". ") + 1;
  if (entries.empty()) return false;
  const bool indexed = entries.size() < FreeSlot;
  if (indexed && snapshot.firstByUpper.empty()) IndexByUpper(snapshot);
  for (size_t length = bare; length <= extended.size(); ++length) {
    const std::string_view wanted = std::string_view(extended).substr(0, length);
    // The first entry in name order whose name is the wanted one in upper
    // case: by the index, or where there is none by a binary search.
    auto first = entries.end();
    if (indexed) {
      const uint32_t firstAt = snapshot.firstByUpper[UpperSlot(snapshot, wanted, UpperHash(wanted))];
      if (firstAt != FreeSlot) first = entries.begin() + firstAt;
    } else {
      first = std::lower_bound(entries.begin(), entries.end(), wanted,
                               [](const SnapshotEntry& a, std::string_view b) { return UpperNameLess(a.stored, b); });
    }
    for (auto at = first; at != entries.end() && !UpperNameLess(wanted, at->stored); ++at) {
      PString shown;
      SystemShownName(at->stored, shown);
      if (MatchFileName(mask, shown) &&
          SnapshotEntryAt(snapshots, snapshot, directory, static_cast<size_t>(at - entries.begin()), entry)) {
        return true;
      }
    }
  }
  return false;
}
