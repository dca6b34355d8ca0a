// Directory name indexes: the names of a directory in listing order, found
// by the part of an upper-cased name in front of its first dot (its stem).
#include "outbound/name_index.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "host/paths.h"
#include "host/system.h"
#include "outbound/listing.h"
#include "outbound/names.h"

namespace {

constexpr uint32_t NoEntry = UINT32_MAX;

// A name as stored. The name a build shows differs from it at most in
// letter case, which every test of the index ignores.
struct IndexEntry {
  uint32_t nameAt = 0;  // in the pool
  uint16_t storedLength = 0;
  uint32_t next = NoEntry;  // the next entry of the same stem
  bool live = true;         // false once the name was removed
};

}  // namespace

struct NameIndex {
  PString directory;                // the directory part of the patterns, as given
  int watch = -1;                   // the change notices of the directory, or -1
  bool stale = true;                // to be listed again before the next use
  bool failed = false;              // the last listing failed other than for the directory's absence
  HostError listingError = HostOk;  // why the last listing failed, or HostOk
  // Without change notices: the directory as it was when it was listed.
  FileIdentity identity;
  int64_t modified = 0;

  std::string pool;
  std::vector<IndexEntry> entries;  // in listing order; later additions last
  std::vector<uint32_t> slots;      // by stem: the stem's first entry, or NoEntry
  size_t stems = 0;
  size_t removed = 0;
  // How many live names fall on each slot by their bare form (see
  // BareHash): a name without wildcards can match two names only where
  // their slot counts two or more.
  std::vector<uint8_t> bareCounts;
  // Changes with every name added or removed, so that the matches of a
  // mask are worked out again only after a change.
  uint64_t generation = 0;
  uint64_t contentStamp = 0;                         // see NameMatches
  std::unordered_map<PString, NameMatches> matches;  // by mask
};

namespace {

std::string_view Stored(const NameIndex& index, const IndexEntry& entry) {
  return std::string_view(index.pool).substr(entry.nameAt, entry.storedLength);
}

// The stem of a name: what stands in front of its first dot.
std::string_view Stem(std::string_view name) {
  return name.substr(0, std::min(name.find('.'), name.size()));
}

// The hash of a name's bare form: upper-cased, without trailing dots and
// blanks. A name without wildcards matches only names of its own bare form.
uint64_t BareHash(std::string_view name) {
  size_t length = name.find_last_not_of(". ");
  return UpperHash(name.substr(0, length == std::string_view::npos ? 0 : length + 1));
}

void CountBare(NameIndex& index, std::string_view name, int change) {
  // A count that reached the top stays there: two or more, for good.
  uint8_t& count = index.bareCounts[BareHash(name) & (index.bareCounts.size() - 1)];
  if (change > 0 && count < UINT8_MAX) ++count;
  if (change < 0 && count > 0 && count < UINT8_MAX) --count;
}

void GrowBareCounts(NameIndex& index) {
  index.bareCounts.assign(std::max<size_t>(256, index.bareCounts.size() * 2), 0);
  for (const IndexEntry& entry : index.entries) {
    if (entry.live) CountBare(index, Stored(index, entry), +1);
  }
}

// The slot of a stem: the one that holds it, or the free one where it goes.
size_t StemSlot(const NameIndex& index, std::string_view stem) {
  size_t mask = index.slots.size() - 1;
  for (size_t slot = UpperHash(stem) & mask;; slot = (slot + 1) & mask) {
    uint32_t first = index.slots[slot];
    if (first == NoEntry || SameUpperText(Stem(Stored(index, index.entries[first])), stem)) return slot;
  }
}

void GrowSlots(NameIndex& index) {
  std::vector<uint32_t> old = std::move(index.slots);
  index.slots.assign(std::max<size_t>(64, old.size() * 2), NoEntry);
  for (uint32_t first : old) {
    if (first != NoEntry) index.slots[StemSlot(index, Stem(Stored(index, index.entries[first])))] = first;
  }
}

// Links entry at in front of its stem's entries (their order does not
// matter: answers are put in name order) and counts its name.
void LinkEntry(NameIndex& index, size_t slot, uint32_t at, std::string_view name) {
  if (index.slots[slot] == NoEntry) ++index.stems;
  index.entries[at].next = index.slots[slot];
  index.slots[slot] = at;
  CountBare(index, name, +1);
}

// Puts a name at the end of the index and of its stem's entries.
void Append(NameIndex& index, std::string_view stored) {
  if (index.entries.size() >= NoEntry - 1 || index.pool.size() > NoEntry - stored.size()) return;
  if ((index.stems + 1) * 2 > index.slots.size()) GrowSlots(index);
  if ((index.entries.size() - index.removed + 1) * 2 > index.bareCounts.size()) GrowBareCounts(index);
  size_t slot = StemSlot(index, Stem(stored));
  // Names that notices add come one at a time to a full-sized index: its
  // room grows by an eighth, not by doubling.
  if (index.entries.size() == index.entries.capacity()) {
    index.entries.reserve(index.entries.size() + index.entries.size() / 8 + 64);
  }
  if (index.pool.size() + stored.size() > index.pool.capacity()) {
    index.pool.reserve(index.pool.size() + index.pool.size() / 8 + 1024);
  }
  IndexEntry entry;
  entry.nameAt = static_cast<uint32_t>(index.pool.size());
  entry.storedLength = static_cast<uint16_t>(stored.size());
  index.pool += stored;
  index.entries.push_back(entry);
  LinkEntry(index, slot, static_cast<uint32_t>(index.entries.size() - 1), stored);
  ++index.generation;
}

// Adds a name as stored; names that a search would not report are left out.
void AddName(NameIndex& index, const PString& stored, bool listed) {
  if (stored.empty() || stored[0] == '.' || !SystemListsStoredName(stored)) return;
  if (stored.size() > UINT16_MAX) return;
  // A listing reports each name once; a notice may tell of a listed one.
  if (!listed && !index.slots.empty()) {
    for (uint32_t at = index.slots[StemSlot(index, Stem(stored))]; at != NoEntry; at = index.entries[at].next) {
      const IndexEntry& other = index.entries[at];
      if (other.live && Stored(index, other) == stored) return;
    }
  }
  Append(index, stored);
}

void Clear(NameIndex& index) {
  index.pool.clear();
  index.entries.clear();
  index.slots.clear();
  index.bareCounts.clear();
  index.stems = 0;
  index.removed = 0;
  ++index.generation;
}

// Drops the room of removed names, keeping the order of the others.
void Compact(NameIndex& index) {
  // In place: every live name moves towards the front, keeping its order.
  size_t poolAt = 0;
  size_t kept = 0;
  for (IndexEntry entry : index.entries) {
    if (!entry.live) continue;
    size_t length = entry.storedLength;
    std::char_traits<char>::move(index.pool.data() + poolAt, index.pool.data() + entry.nameAt, length);
    entry.nameAt = static_cast<uint32_t>(poolAt);
    entry.next = NoEntry;
    index.entries[kept++] = entry;
    poolAt += length;
  }
  index.pool.resize(poolAt);
  index.entries.resize(kept);
  index.removed = 0;
  index.stems = 0;
  index.slots.assign(index.slots.size(), NoEntry);
  index.bareCounts.assign(index.bareCounts.size(), 0);
  for (uint32_t at = 0; at < kept; ++at) {
    std::string_view name = Stored(index, index.entries[at]);
    LinkEntry(index, StemSlot(index, Stem(name)), at, name);
  }
  ++index.generation;
}

void RemoveName(NameIndex& index, const PString& stored) {
  if (index.slots.empty() || !SystemListsStoredName(stored)) return;
  for (uint32_t at = index.slots[StemSlot(index, Stem(stored))]; at != NoEntry; at = index.entries[at].next) {
    IndexEntry& entry = index.entries[at];
    if (entry.live && Stored(index, entry) == stored) {
      entry.live = false;
      CountBare(index, Stored(index, entry), -1);
      ++index.generation;
      // Removed names still take room, up to a quarter of the live ones.
      ++index.removed;
      if (index.removed > (index.entries.size() - index.removed) / 4 + 1024) Compact(index);
      return;
    }
  }
}

// Lists the directory anew. Notices that arrive meanwhile are applied at
// the next use; a name that the listing holds already is not added twice.
void ListDirectory(NameIndexes& indexes, NameIndex& index) {
  Clear(index);
  index.contentStamp = ++indexes.clock;
  index.stale = false;
  index.failed = false;
  if (index.watch < 0 && !indexes.asListed) {
    if (indexes.fs.Watch(index.directory, index.watch) == HostOk) {
      indexes.watched.emplace(index.watch, &index);
    } else {
      index.watch = -1;
    }
  }
  index.listingError = HostOk;
  if (index.watch < 0 && !indexes.asListed) {
    FileFacts facts;
    if (HostError error = indexes.fs.Stat(AsGiven, OpenedDirectory(index.directory), true, facts)) {
      index.stale = true;
      index.failed = !IsAbsence(error);
      index.listingError = error;
      return;
    }
    index.identity = facts.identity;
    index.modified = facts.modifiedNanoseconds;
  }
  std::vector<std::string> names;
  const HostError error = ListNames(indexes.fs, index.directory, names);
  index.listingError = error;
  if (error != HostOk && names.empty()) {
    index.stale = true;
    index.failed = !IsAbsence(error);
    return;
  }
  // What was listed serves this use, as a search ends at a failure.
  if (error != HostOk) {
    index.stale = true;
    index.failed = true;
  }
  // Room for every name at once: the index does not grow name by name.
  size_t bytes = 0;
  for (const std::string& stored : names) bytes += stored.size();
  index.entries.reserve(names.size());
  index.pool.reserve(bytes);
  // The counts take one byte for each name, as many as the names will need;
  // the stems' slots grow as stems come, as many names share one.
  size_t room = 256;
  while (room < (names.size() + 1) * 2) room *= 2;
  index.bareCounts.assign(room, 0);
  for (const std::string& stored : names) AddName(index, stored, true);
  // The room that the listing left over is not needed for what follows.
  index.pool.shrink_to_fit();
  index.entries.shrink_to_fit();
}

// Applies the change notices that arrived since the last use.
void ApplyNotices(NameIndexes& indexes) {
  if (indexes.asListed) return;
  std::vector<DirectoryChange> changes;
  if (indexes.fs.ReadChanges(changes) != HostOk) {
    for (auto& [name, index] : indexes.byDirectory) index->stale = true;
    return;
  }
  for (const DirectoryChange& change : changes) {
    auto [first, last] = indexes.watched.equal_range(change.watch);
    for (auto at = first; at != last; ++at) {
      NameIndex& index = *at->second;
      if (change.directoryGone) {
        index.watch = -1;
        index.stale = true;
      } else if (index.stale) {
        continue;
      }
      index.contentStamp = ++indexes.clock;
      if (change.added) {
        AddName(index, change.name, false);
      } else if (change.removed) {
        RemoveName(index, change.name);
      }
    }
    if (change.directoryGone) indexes.watched.erase(change.watch);
  }
}

// The index of a directory, up to date, or as of the notices applied so
// far.
NameIndex& CurrentIndex(NameIndexes& indexes, std::string_view directory, NoticeUse use) {
  if (use == NoticeUse::Read) ApplyNotices(indexes);
  if (indexes.last == nullptr || indexes.last->directory != directory) {
    std::unique_ptr<NameIndex>& slot = indexes.byDirectory[PString(directory)];
    if (!slot) {
      slot = std::make_unique<NameIndex>();
      slot->directory = directory;
    }
    indexes.last = slot.get();
  }
  NameIndex& index = *indexes.last;
  if (!index.stale && index.watch < 0 && !indexes.asListed) {
    FileFacts facts;
    const HostError error = indexes.fs.Stat(AsGiven, OpenedDirectory(index.directory), true, facts);
    if (error != HostOk || facts.identity != index.identity || facts.modifiedNanoseconds != index.modified) {
      index.stale = true;
    }
  }
  if (index.stale) ListDirectory(indexes, index);
  return index;
}

// A quick test that every name the file-name test accepts passes, for
// masks without '*': each character is the mask's or stands under a '?'.
bool MayMatch(const PString& extended, std::string_view name) {
  if (name.empty() || name.size() > extended.size()) return false;
  // Names of one stem differ most at their ends: the last character first.
  size_t last = name.size() - 1;
  if (extended[last] != '?' && UpperChar(extended[last]) != UpperChar(name[last])) return false;
  for (size_t i = 0; i < last; ++i) {
    if (extended[i] != '?' && UpperChar(extended[i]) != UpperChar(name[i])) return false;
  }
  return true;
}

// Adds the entry to found when the mask matches its name.
void Consider(const NameIndex& index, uint32_t at, const PString& mask, const PString& extended,
              std::vector<uint32_t>& found) {
  const IndexEntry& entry = index.entries[at];
  if (!entry.live) return;
  std::string_view name = Stored(index, entry);
  if (extended.find('*') == PString::npos && !MayMatch(extended, name)) return;
  if (MatchFileName(mask, name)) found.push_back(at);
}

// The entries of the index whose names the mask matches, in name order.
void MatchingEntries(const NameIndex& index, const PString& mask, std::vector<uint32_t>& found) {
  found.clear();
  if (index.entries.empty()) return;
  const PString extended = ExtendedMask(mask);
  // The lookups are a destination's "STEM.?lo" and "STEM.bsy" and exact
  // names. A mask whose part in front of its first dot holds no wildcard
  // and no blank matches only names of that stem, which the stem's chain
  // gives; any other mask looks at every name.
  const std::string_view stem = Stem(mask);
  if (stem.find_first_of("*? ") == std::string_view::npos) {
    for (uint32_t at = index.slots[StemSlot(index, stem)]; at != NoEntry; at = index.entries[at].next) {
      Consider(index, at, mask, extended, found);
    }
  } else {
    for (uint32_t at = 0; at < index.entries.size(); ++at) Consider(index, at, mask, extended, found);
  }
  std::sort(found.begin(), found.end(), [&index](uint32_t a, uint32_t b) {
    return NameOrderLess(Stored(index, index.entries[a]), Stored(index, index.entries[b]));
  });
}

// The directory part of a path (see DirectoryPart), as a view of it.
std::string_view DirectoryOf(const PString& path) {
  const size_t separator = path.rfind(PathSeparator);
  return std::string_view(path).substr(0, separator == PString::npos ? 0 : separator + 1);
}

}  // namespace

NameIndexes::NameIndexes(FileSystem& fileSystem) : fs(fileSystem) {}

NameIndexes::~NameIndexes() {
  fs.StopWatching();
}

NameForms NamesOfForm(NameIndexes& indexes, const PString& path, NoticeUse use) {
  if (PathTooLong(path)) return NameForms::Unknown;
  const std::string_view directory = DirectoryOf(path);
  NameIndex& index = CurrentIndex(indexes, directory, use);
  if (index.stale || index.bareCounts.empty()) return NameForms::Unknown;
  std::string_view name = std::string_view(path).substr(directory.size());
  const uint8_t count = index.bareCounts[BareHash(name) & (index.bareCounts.size() - 1)];
  // Without change notices the index may be a time stamp's grain behind:
  // only a look at the name itself tells that it is not there.
  if (count == 0 && (index.watch >= 0 || indexes.asListed)) return NameForms::None;
  return count <= 1 ? NameForms::AtMostOne : NameForms::Several;
}

HostError IndexedNames(NameIndexes& indexes, const PString& directory, std::vector<std::string>& names) {
  names.clear();
  if (PathTooLong(directory)) return HostPathNotFound;
  NameIndex& index = CurrentIndex(indexes, directory, NoticeUse::Read);
  names.reserve(index.entries.size() - index.removed);
  for (const IndexEntry& entry : index.entries) {
    if (entry.live) names.emplace_back(Stored(index, entry));
  }
  SortInNameOrder(names);
  return index.listingError;
}

void DoubtNames(NameIndexes& indexes, const PString& directory) {
  auto found = indexes.byDirectory.find(directory);
  if (found != indexes.byDirectory.end() && found->second->watch < 0 && !indexes.asListed) {
    found->second->stale = true;
  }
}

const NameMatches& MatchingNames(NameIndexes& indexes, const PString& pattern, NoticeUse use) {
  static const NameMatches None;
  if (PathTooLong(pattern)) return None;
  const std::string_view directory = DirectoryOf(pattern);
  const PString mask = pattern.substr(directory.size());
  if (mask.empty()) return None;
  NameIndex& index = CurrentIndex(indexes, directory, use);
  const uint64_t contentStamp = (index.watch >= 0 || indexes.asListed) && !index.stale ? index.contentStamp : 0;
  // The answers for names with wildcards are kept: a search of a pattern
  // without them is quick, and kept answers would only take room. So
  // would answers that hold no name, asked once for each made-up
  // destination of a bundle whose name does not encode one.
  NameMatches* kept = nullptr;
  const bool wildcards = HoldsWildcard(mask);
  if (wildcards) {
    auto known = index.matches.find(mask);
    if (known != index.matches.end()) {
      if (known->second.generation == index.generation && !index.stale) {
        known->second.contentStamp = contentStamp;
        return known->second;
      }
      kept = &known->second;
    }
  }
  std::vector<uint32_t> found;
  MatchingEntries(index, mask, found);
  if (kept == nullptr && !found.empty() && wildcards) kept = &index.matches[mask];
  NameMatches& matches = kept != nullptr ? *kept : indexes.unkept;
  matches.generation = index.generation;
  matches.failed = index.failed;
  matches.contentStamp = contentStamp;
  matches.names.clear();
  for (uint32_t at : found) matches.names.emplace_back(Stored(index, index.entries[at]));
  return matches;
}
