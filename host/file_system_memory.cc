// A file system in memory that answers as the host's own does.
#include "host/file_system_memory.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "host/paths.h"

namespace {

// Holds a whole tree of files, directories, links and devices in memory and answers file
// operations with the host's error codes. Nearly every named operation goes through Look, in which
// Start picks the directory and Resolve walks the names into a Place; the operation then acts on
// that Place. Opening stores a Handle in the state under a token, and reading, writing and closing
// find it again by that token. The set-up methods build or look up nodes directly and throw on a
// bad path instead of returning an error. Times come from a clock that moves only when SetTime is
// called.
struct Node;
using NodePtr = std::shared_ptr<Node>;

// Nodes are shared: a directory's map owns its children, and open handles own what they opened. So
// a file whose name is removed or replaced lives on until its last handle is closed.
struct Node {
  FileKind kind = FileKind::Regular;
  uint64_t id = 0;
  uint32_t permissions = 0644;
  uint32_t owner = MemoryFileSystem::User;
  uint32_t group = MemoryFileSystem::User;
  int64_t modified = 0;
  std::string bytes;                        // a file's, a link's target, what a device was given
  std::map<std::string, NodePtr> children;  // a directory's names, in byte order
  // Weak, because the parent's map already owns this node and two owning pointers would form a
  // ring that is never freed. It is empty for the root, which ParentOf relies on.
  std::weak_ptr<Node> parent;               // a directory's
  bool confined = false;                    // a directory below which no link is followed
};

// What a name leads to.
struct Place {
  NodePtr directory;           // where its last name is, or would be made
  std::string name;            // empty where the name ends in ".", ".." or "/"
  NodePtr node;                // nullptr where there is no such name
  bool directoryOnly = false;  // the name ends in '/'
};

// Keeps the node rather than its name, so a rename or a removal does not disturb an open file.
// Each handle has its own position, even when two handles share a node.
struct Handle {
  NodePtr node;
  bool reads = false;
  bool writes = false;
  bool appends = false;
  bool owned = true;  // closed by Close (standard output and the flag are not)
  int64_t position = 0;
};

// The links followed for one name at most, as the host follows them.
constexpr int LinkLimit = 40;
// The longest name in a directory, as the host allows.
constexpr size_t NameLimit = 255;
constexpr uint64_t Volume = 1;
constexpr int64_t StandardOutputToken = 1;

// Only the owner's write bit counts, whoever owns the node: 0444 & 0200 is 0 and so read-only,
// while 0644 & 0200 is 0200 and writable.
bool ReadOnly(const Node& node) {
  return (node.permissions & 0200) == 0;
}

// A std::string can carry a NUL in its middle, which a host path cannot, so callers refuse such
// names before walking them.
bool HoldsNul(const std::string& name) {
  return name.find('\0') != std::string::npos;
}

// Puts the names of a path onto pending so that its first name comes off
// the back first.
void PushNames(const std::string& path, std::vector<std::string>& pending) {
  std::vector<std::string> names;
  size_t start = 0;
  // Empty names are dropped, so doubled, leading and trailing slashes leave nothing behind:
  // "/a//b/" gives just "a" and "b". Callers must look at path[0] and path.back() themselves where
  // those slashes matter.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) names.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  // Added in reverse on top of what is already pending. With "y" still pending, a link target
  // "p/q" gives y, q, p, so p and q come off before y.
  pending.insert(pending.end(), names.rbegin(), names.rend());
}

// The root has no parent and answers itself, so ".." at the root stays there. Loops that climb the
// tree stop when a directory is its own parent.
NodePtr ParentOf(const NodePtr& directory) {
  NodePtr parent = directory->parent.lock();
  return parent != nullptr ? parent : directory;
}

FileFacts FactsOf(const Node& node) {
  FileFacts facts;
  facts.kind = node.kind;
  facts.permissions = node.permissions;
  facts.owner = node.owner;
  facts.group = node.group;
  facts.readOnly = ReadOnly(node);
  // For a link this is the length of its target. Directories and devices report 0, even when a
  // device has collected bytes.
  facts.size =
      node.kind == FileKind::Regular || node.kind == FileKind::Link ? static_cast<int64_t>(node.bytes.size()) : 0;
  facts.modifiedNanoseconds = node.modified;
  facts.identity = FileIdentity{Volume, node.id};
  return facts;
}

}  // namespace

// All that the methods share. It is defined here, so that the nodes and handles stay private to
// this file.
struct MemoryFileSystem::State {
  NodePtr root;
  NodePtr current;
  NodePtr standardOutput;
  int64_t clock = 0;
  // Ids only go up and are never given out twice, so a file made again under an old name has a
  // different identity.
  uint64_t nextId = 1;
  // Starts above the token of standard output and only goes up. A token that was closed is
  // therefore not found again, instead of reaching some newer file.
  int64_t nextToken = 3;
  std::map<int64_t, Handle> handles;
  struct {
    bool held = false;
    NodePtr directory;
    std::string name;
    // The id of the node that was made for the flag, by which DropFlag tells it from another file
    // put under the same name.
    uint64_t id = 0;
    int64_t token = -1;
  } flag;
  bool temporaryHeld = false;
  NodePtr temporaryDirectory;
  std::string temporary;
  uint64_t temporaries = 0;

  State() {
    root = Make(FileKind::Directory, 0755);
    current = root;
    // Not put into the tree, so no path leads to it and Paths does not list it. What is written
    // collects in its bytes.
    standardOutput = Make(FileKind::Other, 0644);
    Handle output;
    output.node = standardOutput;
    output.writes = true;
    // Close answers HostOk but leaves this handle in the table, so standard output can be opened
    // and closed again and again.
    output.owned = false;
    handles[StandardOutputToken] = output;
  }

  NodePtr Make(FileKind kind, uint32_t permissions) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->id = nextId++;
    node->permissions = permissions;
    node->modified = clock;
    return node;
  }

  void Touch(Node& node) const { node.modified = clock; }

  // An entry already under that name is replaced, which is how Rename overwrites its target. Only
  // directories need a parent, as ".." is taken only from a directory.
  void Add(const NodePtr& directory, const std::string& name, const NodePtr& node) {
    directory->children[name] = node;
    if (node->kind == FileKind::Directory) node->parent = directory;
    Touch(*directory);
  }

  OpenFile Keep(const Handle& handle) {
    const int64_t token = nextToken++;
    handles[token] = handle;
    return OpenFile{token};
  }

  // The pointer leads into the table and is good only until that handle is erased. An unknown or
  // closed token gives nullptr, which callers answer with HostBadHandle.
  Handle* Find(OpenFile file) {
    auto found = handles.find(file.token);
    return found != handles.end() ? &found->second : nullptr;
  }

  // The directory that a name is taken in; limited: a whole path is held
  // to the build's limit.
  HostError Start(OpenFile at, const std::string& name, bool limited, NodePtr& start) {
    if (HoldsNul(name)) return HostNotFound;
    // Without an open directory the name starts at the current one. The length limit applies only
    // here, not to names taken below an open directory.
    if (!at.IsOpen()) {
      if (limited && PathTooLong(name)) return HostNotFound;
      start = current;
      return HostOk;
    }
    const Handle* handle = Find(at);
    if (handle == nullptr) return HostBadHandle;
    if (handle->node->kind != FileKind::Directory) return HostPathNotFound;
    start = handle->node;
    return HostOk;
  }

  // Whether the directory is a confined one or lies below one.
  static bool IsConfined(NodePtr directory) {
    // Climbs to the root, looking at each directory on the way, the first one included.
    for (;;) {
      if (directory->confined) return true;
      NodePtr above = ParentOf(directory);
      if (above == directory) return false;
      directory = above;
    }
  }

  // Where a name leads from a directory: links on the way followed, the
  // last one only when followLast says so (or the name ends in '/'); below
  // a confined directory none, a link on the way refused.
  HostError Resolve(const NodePtr& start, const std::string& path, bool followLast, Place& place) const {
    // Cleared first, so an early error leaves no node from a former use. A missing last name is
    // not an error: HostOk comes back with a null node, and directory and name tell where it could
    // be made.
    place = Place{};
    if (path.empty()) return HostNotFound;
    place.directoryOnly = path.back() == '/';
    // A trailing slash asks for a directory, so a link in last place is followed even for callers
    // that did not ask for it.
    followLast = followLast || place.directoryOnly;
    std::vector<std::string> pending;
    PushNames(path, pending);
    NodePtr directory = path[0] == '/' ? root : start;
    bool confined = IsConfined(directory);
    // The answer for a path without any names, such as "/": the directory itself, with an empty
    // name, which RemoveName and Rename refuse.
    place.directory = directory;
    place.node = directory;
    int links = 0;
    while (!pending.empty()) {
      std::string name = std::move(pending.back());
      pending.pop_back();
      const bool last = pending.empty();
      if (name == "." || name == "..") {
        if (name == "..") directory = ParentOf(directory);
        // Worked out afresh because ".." can change which directories lie above.
        confined = IsConfined(directory);
        place.directory = directory;
        place.node = directory;
        continue;
      }
      auto found = directory->children.find(name);
      NodePtr node = found != directory->children.end() ? found->second : nullptr;
      // Only links on the way are refused here. A link in last place goes on below and is answered
      // as the link itself, so each caller decides what to do with it.
      if (confined && node != nullptr && node->kind == FileKind::Link && !last) return HostPathNotFound;
      if (!confined && node != nullptr && node->kind == FileKind::Link && (!last || followLast)) {
        // The fortieth link is still followed and the forty-first fails. This is what ends the
        // walk when links lead round in a circle.
        if (++links > LinkLimit) return HostPathNotFound;
        if (node->bytes.empty()) return HostNotFound;
        PushNames(node->bytes, pending);
        // A relative target is taken from the directory that holds the link, so directory changes
        // only for an absolute one. The name is not recorded yet: the target's own last name will
        // be, which lets Open create the file a dangling link points to.
        if (node->bytes[0] == '/') directory = root;
        confined = IsConfined(directory);
        place.directory = directory;
        place.node = directory;
        continue;
      }
      if (last) {
        place.directory = directory;
        place.name = name;
        place.node = node;
        break;
      }
      if (node == nullptr) return HostNotFound;
      if (node->kind != FileKind::Directory) return HostPathNotFound;
      directory = node;
      // Going down can only enter a confined directory, never leave one, so the flag is carried
      // along without climbing the tree again.
      confined = confined || node->confined;
    }
    // Comes after the loop so that it also covers a last link that was followed. A missing node
    // passes, since "new/" is a fair name for a directory about to be made.
    if (place.directoryOnly && place.node != nullptr && place.node->kind != FileKind::Directory) {
      return HostPathNotFound;
    }
    return HostOk;
  }

  // The common way in for named operations. HostOk does not mean that the name exists, so callers
  // must still test place.node.
  HostError Look(OpenFile at, const std::string& name, bool limited, bool follow, Place& place) {
    NodePtr start;
    if (HostError error = Start(at, name, limited, start)) return error;
    return Resolve(start, name, follow, place);
  }

  HostError Open(OpenFile at, const std::string& name, OpenMode mode, OpenFile& file) {
    // Cleared before anything can fail, so the caller is not left with an earlier token after an
    // error.
    file = OpenFile{};
    // Below an open directory, a file is created without following a link.
    const bool follow = mode == OpenMode::Read || mode == OpenMode::Write || mode == OpenMode::Directory ||
                        (mode == OpenMode::Create && !at.IsOpen());
    Place place;
    if (HostError error = Look(at, name, true, follow, place)) return error;
    NodePtr node = place.node;
    Handle handle;
    switch (mode) {
      case OpenMode::Read:
      case OpenMode::ReadNoFollow:
      case OpenMode::Directory:
        if (node == nullptr) return HostNotFound;
        // A link can still arrive here, either because the mode does not follow it or because it
        // lies below a confined directory.
        if (node->kind == FileKind::Link) return HostPathNotFound;
        if (mode == OpenMode::Directory && node->kind != FileKind::Directory) return HostPathNotFound;
        handle.reads = true;
        break;
      case OpenMode::Write:
      case OpenMode::Append:
        if (node == nullptr) return HostNotFound;
        if (node->kind == FileKind::Link) return HostPathNotFound;
        // Permissions are looked at only while opening. A handle already open for writing goes on
        // writing after the file is made read-only.
        if (node->kind == FileKind::Directory || ReadOnly(*node)) return HostAccessDenied;
        if (mode == OpenMode::Write) Cut(*node, 0);
        handle.writes = true;
        // Append also allows reading; Write does not.
        handle.reads = handle.appends = mode == OpenMode::Append;
        break;
      case OpenMode::Create:
      case OpenMode::CreateNew:
        if (node != nullptr) {
          // Tested before the kind, so anything under the name, even a dangling link, counts as
          // taken.
          if (mode == OpenMode::CreateNew) return HostExists;
          if (node->kind == FileKind::Link) return HostPathNotFound;
          if (node->kind == FileKind::Directory || ReadOnly(*node)) return HostAccessDenied;
          Cut(*node, 0);
        } else {
          // With a trailing slash the name asks for a directory, which this mode does not make.
          if (place.directoryOnly) return HostAccessDenied;
          node = Make(FileKind::Regular, 0644);
          Add(place.directory, place.name, node);
        }
        handle.writes = true;
        break;
    }
    handle.node = node;
    file = Keep(handle);
    return HostOk;
  }

  // A plain file cut or grown to size; anything else is left as it is.
  void Cut(Node& node, int64_t size) const {
    if (node.kind != FileKind::Regular) return;
    // Growing fills with zero bytes: "abc" cut to 5 becomes "abc" and two NULs. Callers must rule
    // out a negative size, which the cast would turn into a huge one.
    node.bytes.resize(static_cast<size_t>(size), '\0');
    Touch(node);
  }

  HostError OpenBelow(const std::string& base, const std::string& relative, OpenFile& opened) {
    opened = OpenFile{};
    if (HoldsNul(base + relative) || PathTooLong(base + relative)) return HostNotFound;
    Place place;
    // The base may pass through links, which Resolve follows as usual; an empty base means the
    // current directory. The names of relative are then walked below without Resolve, so that no
    // link among them is followed.
    if (HostError error = Resolve(current, base.empty() ? "." : base, true, place)) return error;
    if (place.node == nullptr) return HostNotFound;
    if (place.node->kind != FileKind::Directory) return HostPathNotFound;
    NodePtr directory = place.node;
    std::vector<std::string> names;
    PushNames(relative, names);
    while (!names.empty()) {
      const std::string name = std::move(names.back());
      names.pop_back();
      if (name == "." || name == "..") {
        if (name == "..") directory = ParentOf(directory);
        continue;
      }
      auto found = directory->children.find(name);
      if (found == directory->children.end()) return HostNotFound;
      // A link in the place of a directory is refused, as any file is.
      if (found->second->kind != FileKind::Directory) return HostPathNotFound;
      directory = found->second;
    }
    Handle handle;
    handle.node = directory;
    handle.reads = true;
    opened = Keep(handle);
    return HostOk;
  }

  // Removes a name: a file (a link itself), or an empty directory.
  HostError RemoveName(OpenFile at, const std::string& name, bool directory, bool limited) {
    Place place;
    if (HostError error = Look(at, name, limited, false, place)) return error;
    if (place.node == nullptr) return HostNotFound;
    // The path ended in ".", ".." or the root, so there is no entry to take out of a parent.
    if (place.name.empty()) return HostFailed;
    if (directory) {
      if (place.node->kind != FileKind::Directory) return HostPathNotFound;
      if (!place.node->children.empty()) return HostFailed;
    } else if (place.node->kind == FileKind::Directory) {
      return HostAccessDenied;
    }
    // Only the name goes. Handles open on the node keep it, and can still read or write it.
    place.directory->children.erase(place.name);
    Touch(*place.directory);
    return HostOk;
  }

  HostError Rename(OpenFile at, const std::string& from, const std::string& to) {
    if (HoldsNul(from) || HoldsNul(to)) return HostNotFound;
    NodePtr start;
    if (HostError error = Start(at, from, false, start)) return error;
    Place source;
    Place target;
    if (HostError error = Resolve(start, from, false, source)) return error;
    if (source.node == nullptr) return HostNotFound;
    if (HostError error = Resolve(start, to, false, target)) return error;
    if (source.name.empty() || target.name.empty()) return HostFailed;
    // Both names lead to the same entry, and erasing and adding it again would only change the
    // directory's time.
    if (target.node == source.node) return HostOk;
    if (source.node->kind == FileKind::Directory) {
      if (target.node != nullptr && target.node->kind != FileKind::Directory) return HostPathNotFound;
      if (target.node != nullptr && !target.node->children.empty()) return HostFailed;
      // Not into itself.
      for (NodePtr up = target.directory, above = ParentOf(up);; up = above, above = ParentOf(up)) {
        if (up == source.node) return HostFailed;
        if (above == up) break;
      }
    } else if (target.node != nullptr && target.node->kind == FileKind::Directory) {
      return HostAccessDenied;
    }
    NodePtr moving = source.node;
    source.directory->children.erase(source.name);
    Touch(*source.directory);
    // Add also sets the parent of a moved directory, so ".." inside it leads to the new place from
    // now on.
    Add(target.directory, target.name, moving);
    return HostOk;
  }

  HostError TakeFlag(OpenFile directory, const std::string& name, const std::string& content, OpenFile& opened) {
    opened = OpenFile{};
    if (name.size() > NameLimit || name.find('/') != std::string::npos) return HostPathNotFound;
    if (!directory.IsOpen()) return HostBadHandle;
    // One flag at a time for the whole file system, whatever its name or directory.
    if (flag.held) return HostExists;
    OpenFile file;
    // CreateNew does the real test for a flag left by someone else: a name already there gives
    // HostExists. It also proves the directory's token good, so the Find below cannot give
    // nullptr.
    if (HostError error = Open(directory, name, OpenMode::CreateNew, file)) return error;
    Handle& handle = handles[file.token];
    // There with its content at once, as on the host.
    handle.node->bytes = content;
    // Close leaves the handle alone from here on and OpenFiles does not count it. DropFlag alone
    // takes it out of the table.
    handle.owned = false;
    flag.held = true;
    flag.directory = Find(directory)->node;
    flag.name = name;
    flag.id = handle.node->id;
    flag.token = file.token;
    opened = file;
    return HostOk;
  }

  HostError DropFlag() {
    if (!flag.held) return HostOk;
    // Given up before the name is looked for, so the flag is no longer held even when HostNotFound
    // comes back, and a second call does nothing.
    flag.held = false;
    handles.erase(flag.token);
    auto found = flag.directory->children.find(flag.name);
    if (found == flag.directory->children.end()) return HostNotFound;
    // Another program's flag in its place stays.
    if (found->second->id != flag.id) return HostOk;
    flag.directory->children.erase(found);
    Touch(*flag.directory);
    return HostOk;
  }

  HostError CreateTemporary(OpenFile at, const std::string& prefix, OpenFile& file, std::string& path) {
    file = OpenFile{};
    path.clear();
    if (HoldsNul(prefix) || prefix.find('/') != std::string::npos) return HostNotFound;
    NodePtr start;
    if (HostError error = Start(at, prefix, false, start)) return error;
    for (;;) {
      // Six characters, as the host's own names have.
      const std::string number = std::to_string(++temporaries);
      std::string name = prefix;
      name.append(number.size() < 6 ? 6 - number.size() : 0, '0');
      name += number;
      Place place;
      if (HostError error = Resolve(start, name, false, place)) return error;
      if (place.node != nullptr) continue;
      NodePtr node = Make(FileKind::Regular, 0600);
      Add(place.directory, place.name, node);
      Handle handle;
      handle.node = node;
      handle.writes = true;
      file = Keep(handle);
      path = name;
      // Remembered for DropTemporary, which works from the directory node and not from a path, so
      // a later change of the current directory does not matter. The handle is an ordinary one
      // that the caller closes.
      temporaryHeld = true;
      temporaryDirectory = start;
      temporary = name;
      return HostOk;
    }
  }

  // The directory where a builder's path is to be made, the directories
  // on the way made where they are missing; with whole, the path is made
  // as a directory too, and is the one answered.
  NodePtr BuildPlace(const std::string& path, bool whole, std::string& name) {
    std::vector<std::string> names;
    PushNames(path, names);
    NodePtr directory = !path.empty() && path[0] == '/' ? root : current;
    // Without whole, the last name is left over for the caller: "/a/b/c" makes a and b and answers
    // b with the name "c". With whole, c is made too and is the one answered.
    while (names.size() > (whole ? 0 : 1)) {
      const std::string step = std::move(names.back());
      names.pop_back();
      if (step == "." || step == "..") {
        if (step == "..") directory = ParentOf(directory);
        continue;
      }
      // The lookup puts in an empty entry where the name is missing, and the entry is filled at
      // once, as the rest of the code expects no null children.
      NodePtr& next = directory->children[step];
      if (next == nullptr) {
        next = Make(FileKind::Directory, 0755);
        next->parent = directory;
        Touch(*directory);
      }
      // Links are not followed while building, so a link on the way is refused like any file.
      if (next->kind != FileKind::Directory) throw std::invalid_argument("not a directory on the way: " + path);
      directory = next;
    }
    if (!whole && (names.empty() || names.back() == "." || names.back() == "..")) {
      throw std::invalid_argument("no name to make in " + path);
    }
    if (!whole) name = names.back();
    return directory;
  }

  // For set-up and inspection, where a missing name is a mistake in the caller: every error from
  // Resolve becomes an exception.
  NodePtr Existing(const std::string& path, bool follow) {
    Place place;
    if (Resolve(current, path, follow, place) != HostOk || place.node == nullptr) {
      throw std::invalid_argument("no such name: " + path);
    }
    return place.node;
  }

  void AddNew(const std::string& path, FileKind kind, uint32_t permissions, const std::string& bytes) {
    std::string name;
    NodePtr directory = BuildPlace(path, false, name);
    if (directory->children.count(name) != 0) throw std::invalid_argument("name taken: " + path);
    NodePtr node = Make(kind, permissions);
    node->bytes = bytes;
    Add(directory, name, node);
  }

  // Goes depth first in the byte order of the maps, each directory before its contents, as in
  // "/a/", "/a/b", "/a/c -> b". Links are shown with their target and not followed, so a circle of
  // links cannot trap it.
  void ListPaths(const Node& directory, const std::string& prefix, std::vector<std::string>& paths) const {
    for (const auto& [name, node] : directory.children) {
      const std::string path = prefix + name;
      if (node->kind == FileKind::Directory) {
        paths.push_back(path + "/");
        ListPaths(*node, path + "/", paths);
      } else if (node->kind == FileKind::Link) {
        paths.push_back(path + " -> " + node->bytes);
      } else {
        paths.push_back(path);
      }
    }
  }
};

MemoryFileSystem::MemoryFileSystem() : state(std::make_unique<State>()) {}

// Defined here because destroying the unique_ptr needs the complete State, which exists only in
// this file.
MemoryFileSystem::~MemoryFileSystem() = default;

void MemoryFileSystem::AddFile(const std::string& path, const std::string& bytes) {
  AddFile(path, bytes, state->clock);
}

// A file already there keeps its node, so its id, owner and permissions stay and open handles see
// the new bytes. Read-only permissions do not stop it.
void MemoryFileSystem::AddFile(const std::string& path, const std::string& bytes, int64_t modifiedNanoseconds) {
  std::string name;
  NodePtr directory = state->BuildPlace(path, false, name);
  NodePtr& node = directory->children[name];
  if (node == nullptr) {
    node = state->Make(FileKind::Regular, 0644);
    state->Touch(*directory);
  }
  if (node->kind != FileKind::Regular) throw std::invalid_argument("name taken: " + path);
  node->bytes = bytes;
  node->modified = modifiedNanoseconds;
}

// Missing directories on the way are made as well, and a directory already there is left as it is.
void MemoryFileSystem::AddDirectory(const std::string& path) {
  std::string name;
  state->BuildPlace(path, true, name);
}

void MemoryFileSystem::AddLink(const std::string& path, const std::string& target) {
  state->AddNew(path, FileKind::Link, 0777, target);
}

void MemoryFileSystem::AddDevice(const std::string& path) {
  state->AddNew(path, FileKind::Other, 0666, "");
}

void MemoryFileSystem::SetFilePermissions(const std::string& path, uint32_t permissions) {
  // Keeps the twelve permission bits and drops the bits of the file type: 0100644 becomes 0644.
  state->Existing(path, true)->permissions = permissions & 07777;
}

void MemoryFileSystem::SetOwner(const std::string& path, uint32_t owner, uint32_t group) {
  NodePtr node = state->Existing(path, true);
  node->owner = owner;
  node->group = group;
}

void MemoryFileSystem::SetCurrentDirectory(const std::string& path) {
  NodePtr directory = state->Existing(path, true);
  if (directory->kind != FileKind::Directory) throw std::invalid_argument("not a directory: " + path);
  // The node is kept, not the path, so the current directory stays the same one after a rename.
  state->current = directory;
}

void MemoryFileSystem::SetTime(int64_t nanoseconds) {
  state->clock = nanoseconds;
}

int64_t MemoryFileSystem::Time() const {
  return state->clock;
}

// A link in last place is not followed, so a dangling link exists. Any error on the way counts as
// no.
bool MemoryFileSystem::Exists(const std::string& path) const {
  Place place;
  return state->Resolve(state->current, path, false, place) == HostOk && place.node != nullptr;
}

std::string MemoryFileSystem::FileText(const std::string& path) const {
  NodePtr node = state->Existing(path, true);
  if (node->kind != FileKind::Regular && node->kind != FileKind::Other) {
    throw std::invalid_argument("not a file: " + path);
  }
  return node->bytes;
}

std::vector<std::string> MemoryFileSystem::Paths() const {
  std::vector<std::string> paths;
  state->ListPaths(*state->root, "/", paths);
  return paths;
}

std::string MemoryFileSystem::StandardOutputText() const {
  return state->standardOutput->bytes;
}

// Counts owned handles only, so 0 means that everything opened has been closed, even while the
// flag is held or standard output is in use.
size_t MemoryFileSystem::OpenFiles() const {
  return static_cast<size_t>(std::count_if(state->handles.begin(), state->handles.end(),
                                           [](const auto& entry) { return entry.second.owned; }));
}

bool MemoryFileSystem::HoldsFlag() const {
  return state->flag.held;
}

bool MemoryFileSystem::HoldsTemporary() const {
  return state->temporaryHeld;
}

HostError MemoryFileSystem::ListDirectory(OpenFile directory, std::vector<std::string>& names) {
  names.clear();
  Place place;
  // Looking up "." gives the open directory itself, or the current one when none is open. The list
  // comes in byte order, without "." and "..".
  if (HostError error = state->Look(directory, ".", true, true, place)) return error;
  if (place.node == nullptr) return HostNotFound;
  if (place.node->kind != FileKind::Directory) return HostPathNotFound;
  for (const auto& [name, node] : place.node->children) names.push_back(name);
  return HostOk;
}

HostError MemoryFileSystem::Stat(OpenFile at, const std::string& name, bool follow, FileFacts& facts) {
  Place place;
  if (HostError error = state->Look(at, name, true, follow, place)) return error;
  if (place.node == nullptr) return HostNotFound;
  facts = FactsOf(*place.node);
  return HostOk;
}

HostError MemoryFileSystem::Open(OpenFile at, const std::string& name, OpenMode mode, OpenFile& file) {
  return state->Open(at, name, mode, file);
}

HostError MemoryFileSystem::OpenBelow(const std::string& base, const std::string& relative, OpenFile& directory) {
  return state->OpenBelow(base, relative, directory);
}

HostError MemoryFileSystem::OpenStandardOutput(OpenFile& file) {
  file = OpenFile{StandardOutputToken};
  return HostOk;
}

// Works from the node, so it still answers after the name was removed or given to another file.
HostError MemoryFileSystem::StatOpen(OpenFile file, FileFacts& facts) {
  const Handle* handle = state->Find(file);
  if (handle == nullptr) return HostBadHandle;
  facts = FactsOf(*handle->node);
  return HostOk;
}

HostError MemoryFileSystem::Read(OpenFile file, void* buffer, size_t size, size_t& got) {
  got = 0;
  Handle* handle = state->Find(file);
  if (handle == nullptr) return HostBadHandle;
  // ReadAt does the work and leaves the position alone; it moves here by what was really got,
  // which is 0 on an error.
  HostError error = ReadAt(file, handle->position, buffer, size, got);
  handle->position += static_cast<int64_t>(got);
  return error;
}

HostError MemoryFileSystem::ReadAt(OpenFile file, int64_t offset, void* buffer, size_t size, size_t& got) {
  got = 0;
  const Handle* handle = state->Find(file);
  if (handle == nullptr || !handle->reads) return HostBadHandle;
  const Node& node = *handle->node;
  if (node.kind == FileKind::Directory) return HostAccessDenied;
  if (offset < 0) return HostFailed;
  // The end of a file is HostOk with got at 0, not an error. Devices always answer this way,
  // whatever was written to them.
  if (node.kind != FileKind::Regular || static_cast<size_t>(offset) >= node.bytes.size()) return HostOk;
  got = std::min(size, node.bytes.size() - static_cast<size_t>(offset));
  memcpy(buffer, node.bytes.data() + offset, got);
  return HostOk;
}

HostError MemoryFileSystem::Write(OpenFile file, const void* buffer, size_t size) {
  Handle* handle = state->Find(file);
  if (handle == nullptr || !handle->writes) return HostBadHandle;
  Node& node = *handle->node;
  const char* bytes = static_cast<const char*>(buffer);
  if (node.kind != FileKind::Regular) {
    // A device only collects: the position and the time stay as they were.
    node.bytes.append(bytes, size);
    return HostOk;
  }
  // Taken anew for each write, so two append handles on one file do not overwrite each other.
  if (handle->appends) handle->position = static_cast<int64_t>(node.bytes.size());
  const auto at = static_cast<size_t>(handle->position);
  // The position can lie past the end when the file was cut after earlier writes. At position 6 in
  // a file cut to 0, writing 2 bytes gives 8, the first six of them NUL.
  if (node.bytes.size() < at + size) node.bytes.resize(at + size, '\0');
  node.bytes.replace(at, size, bytes, size);
  handle->position += static_cast<int64_t>(size);
  state->Touch(node);
  return HostOk;
}

HostError MemoryFileSystem::Truncate(OpenFile file, int64_t size) {
  const Handle* handle = state->Find(file);
  if (handle == nullptr) return HostBadHandle;
  // As the host answers a handle not open for writing, or a device.
  if (!handle->writes || handle->node->kind != FileKind::Regular || size < 0) return HostFailed;
  // The handle's position stays where it was, even if that is now past the end.
  state->Cut(*handle->node, size);
  return HostOk;
}

HostError MemoryFileSystem::Close(OpenFile& file) {
  const OpenFile closing = file;
  // The caller's token is cleared whatever the answer, so it must not be used again after a failed
  // close either.
  file = OpenFile{};
  const Handle* handle = state->Find(closing);
  if (handle == nullptr) return HostBadHandle;
  if (handle->owned) state->handles.erase(closing.token);
  return HostOk;
}

// A link in last place is not followed and counts as taken, even a dangling one. Directories on
// the way must exist, unlike in AddDirectory.
HostError MemoryFileSystem::MakeDirectory(OpenFile at, const std::string& name) {
  Place place;
  if (HostError error = state->Look(at, name, false, false, place)) return error;
  if (place.node != nullptr) return HostExists;
  state->Add(place.directory, place.name, state->Make(FileKind::Directory, 0755));
  return HostOk;
}

HostError MemoryFileSystem::Remove(OpenFile at, const std::string& name, bool directory) {
  // As on the host, only a whole path of a file is held to the build's limit.
  return state->RemoveName(at, name, directory, !directory && !at.IsOpen());
}

HostError MemoryFileSystem::Rename(OpenFile directory, const std::string& from, const std::string& to) {
  return state->Rename(directory, from, to);
}

// As the host does for any user but root: nothing.
HostError MemoryFileSystem::GiveOwner(OpenFile, OpenFile) {
  return HostOk;
}

HostError MemoryFileSystem::SetPermissions(OpenFile file, uint32_t permissions) {
  const Handle* handle = state->Find(file);
  if (handle == nullptr) return HostBadHandle;
  handle->node->permissions = permissions & 07777;
  return HostOk;
}

HostError MemoryFileSystem::TakeFlag(OpenFile directory, const std::string& name, const std::string& content,
                                     OpenFile& flag) {
  return state->TakeFlag(directory, name, content, flag);
}

HostError MemoryFileSystem::DropFlag() {
  return state->DropFlag();
}

HostError MemoryFileSystem::CreateTemporary(OpenFile directory, const std::string& prefix, OpenFile& file,
                                            std::string& name) {
  return state->CreateTemporary(directory, prefix, file, name);
}

HostError MemoryFileSystem::DropTemporary() {
  if (!state->temporaryHeld) return HostOk;
  // Cleared first, as for the flag: the temporary is given up even if its name has gone, and a
  // second call answers HostOk.
  state->temporaryHeld = false;
  NodePtr directory = std::move(state->temporaryDirectory);
  auto found = directory->children.find(state->temporary);
  if (found == directory->children.end()) return HostNotFound;
  directory->children.erase(found);
  state->Touch(*directory);
  return HostOk;
}

// The file stays under whatever name it has, and a later DropTemporary leaves it alone.
void MemoryFileSystem::KeepTemporary() {
  state->temporaryHeld = false;
}

// Looks at the name itself without following a link, and opens and changes nothing.
HostError MemoryFileSystem::CheckWritable(OpenFile directory, const std::string& name) {
  Place place;
  if (HostError error = state->Look(directory, name, false, false, place)) return error;
  if (place.node == nullptr) return HostNotFound;
  return ReadOnly(*place.node) ? HostAccessDenied : HostOk;
}

HostError MemoryFileSystem::Confine(const std::string& directory) {
  Place place;
  if (HostError error = state->Look(AsGiven, directory, true, true, place)) return error;
  if (place.node == nullptr) return HostNotFound;
  if (place.node->kind != FileKind::Directory) return HostPathNotFound;
  // The mark is on the node, so it moves with the directory when that is renamed, and nothing here
  // takes it off again. The path given may itself pass through links, as it is resolved before the
  // mark is set.
  place.node->confined = true;
  return HostOk;
}

// No watch is ever set up, so ReadChanges has only an empty list to give and StopWatching has
// nothing to undo.
HostError MemoryFileSystem::Watch(const std::string&, int& watch) {
  watch = -1;
  return HostNotSupported;
}

HostError MemoryFileSystem::ReadChanges(std::vector<DirectoryChange>& changes) {
  changes.clear();
  return HostOk;
}

void MemoryFileSystem::StopWatching() {}
