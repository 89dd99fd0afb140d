#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "fs/src/mem/rw_lock.hpp"
#include "fs/src/time.hpp"
#include "fs/src/traits.hpp"

namespace fs {

// The contents and status of one in-memory file; shared by every directory
// entry that names it (hard links) and every open handle on it.
struct FileBuffer {
  std::vector<std::uint8_t> data;
  // Refuses writes and truncation, nothing else.
  bool readonly = false;
  std::uint32_t mode = 0644;
  FileTime created{unix_epoch_ticks};
  FileTime modified{unix_epoch_ticks};
  FileTime accessed{unix_epoch_ticks};
  DosAttributes dos_attributes{.archive = true};
  // Directory entries that name this buffer (open handles are not names).
  // The injector counts the data of a buffer once, while it has a name: a
  // hard link adds a name without charging, and the bytes are released when
  // the last name goes, so removing one of several names, or renaming a file
  // over another name of itself, cannot take the count below what the tree
  // still holds. Guarded by the buffer's lock like the other fields.
  std::uint64_t names = 0;
};

struct DirectoryNode;

using SharedFile = std::shared_ptr<RwLock<FileBuffer>>;
using SharedDir = std::shared_ptr<RwLock<DirectoryNode>>;

// A symbolic link: the target text exactly as given, neither resolved nor
// checked.
struct Symlink {
  std::string target;
};

// The value stored under a name in a directory.
using MemNode = std::variant<SharedFile, SharedDir, Symlink>;

struct DirectoryNode {
  // Keyed by name key (case-folded under Windows and Atari TOS); never
  // empty, "." or "..".
  std::unordered_map<std::string, MemNode> entries;
  std::uint32_t mode = 0755;
  FileTime created{unix_epoch_ticks};
  FileTime modified{unix_epoch_ticks};
  FileTime accessed{unix_epoch_ticks};
  DosAttributes dos_attributes{.directory = true};
  // Set, under this directory's write lock, when it is removed from the tree
  // (or replaced by a rename). A caller that resolved it earlier may still
  // hold it: every change to `entries` checks this first, so nothing is
  // added to (or charged in) a directory no path reaches any more.
  bool detached = false;
};

DirectoryNode new_directory_node(Timestamp now);
FileBuffer new_file_buffer(std::vector<std::uint8_t> data, Timestamp now);

SharedDir make_shared_dir(DirectoryNode node);
// A shared buffer for a new directory entry: it starts with one name.
SharedFile make_shared_file(FileBuffer buffer);

// Takes one name from a file whose entry is removed or replaced, under the
// buffer's write lock; answers the bytes to release: the data length when
// that was the last name, else 0.
std::uint64_t drop_name(const SharedFile& file);
// Marks a directory that is being removed, and every directory below it,
// detached, and takes a name (drop_name) from every file entry below it;
// answers the sum to release. `dir` is write-locked by the caller; the
// directories below are locked one at a time, top down.
std::uint64_t detach_subtree(DirectoryNode& dir);

// The failure of a change inside a detached directory: to the caller, the
// directory was removed before the change.
std::unexpected<IoError> detached_directory();

inline const SharedFile* as_file(const MemNode& node) { return std::get_if<SharedFile>(&node); }
inline const SharedDir* as_dir(const MemNode& node) { return std::get_if<SharedDir>(&node); }
inline const Symlink* as_symlink(const MemNode& node) { return std::get_if<Symlink>(&node); }

// The metadata of a node. A file's link count is the number of holders of
// its shared buffer less `uncounted_holders` (the caller's own copies); a
// link's times are `now`.
FsMetadata describe_file(const SharedFile& file, std::uint64_t uncounted_holders);
FsMetadata describe_dir(const DirectoryNode& dir);
FsMetadata describe_symlink(FileTime now);
FsMetadata describe_node(const MemNode& node, std::uint64_t uncounted_holders, FileTime now);

// The data lengths of all files below a directory, a file counted once per
// entry that names it and links counting 0; read-locks top down.
std::uint64_t subtree_bytes(const DirectoryNode& dir);

// Debug text of the records, fields in declared order.
void describe_file_buffer(const FileBuffer& buffer, std::string& out);
void describe_directory(const DirectoryNode& dir, std::string& out);

struct NodeSnapshotEntry;

// The detached copy of a node that deep_clone builds the new tree from.
struct NodeSnapshot {
  struct File {
    std::vector<std::uint8_t> data;
    bool readonly;
    std::uint32_t mode;
    FileTime created, modified, accessed;
    DosAttributes dos_attributes;
  };
  struct Directory {
    // Name key and snapshot of each entry.
    std::vector<NodeSnapshotEntry> entries;
    std::uint32_t mode;
    FileTime created, modified, accessed;
    DosAttributes dos_attributes;
  };
  std::variant<File, Directory, Symlink> value;
};

struct NodeSnapshotEntry {
  std::string name;
  NodeSnapshot snapshot;
};

// Snapshot of a directory, locked top down while its children are copied.
NodeSnapshot::Directory snapshot_tree(const RwLock<DirectoryNode>& dir);
// A directory made from a snapshot: its fields, and new shared nodes for its
// entries.
DirectoryNode restore_tree(const NodeSnapshot::Directory& snapshot);

}  // namespace fs
