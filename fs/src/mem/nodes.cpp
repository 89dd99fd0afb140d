/*
 * Makes, measures, describes, detaches and copies the nodes of the directory tree. Files and
 * directories sit behind shared pointers with a lock each, while a link is stored by value in its
 * entry. The name count of a file ties the tree to the byte accounting: it starts at one,
 * drop_name lowers it, and detach_subtree adds up what the last names release. A copy passes
 * through a snapshot of plain values, so restoring needs no lock on the source. Functions that
 * take a DirectoryNode by reference leave locking that directory to the caller.
 */
#include "fs/src/mem/nodes.hpp"

namespace fs {

namespace {

void append_time(std::string& out, std::string_view name, FileTime time) {
  out.append(name);
  out.append(": FileTime(");
  out.append(std::to_string(time.ticks));
  out.append(")");
}

}  // namespace

DirectoryNode new_directory_node(Timestamp now) {
  DirectoryNode node;
  // Converted once, so the three times of a new node are exactly equal.
  FileTime time = file_time_from_timestamp(now);
  node.created = time;
  node.modified = time;
  node.accessed = time;
  return node;
}

FileBuffer new_file_buffer(std::vector<std::uint8_t> data, Timestamp now) {
  FileBuffer buffer;
  buffer.data = std::move(data);
  FileTime time = file_time_from_timestamp(now);
  buffer.created = time;
  buffer.modified = time;
  buffer.accessed = time;
  return buffer;
}

SharedDir make_shared_dir(DirectoryNode node) {
  return std::make_shared<RwLock<DirectoryNode>>(std::move(node));
}

SharedFile make_shared_file(FileBuffer buffer) {
  // Replaces whatever count the argument carried, as the new buffer is about to stand under
  // exactly one entry.
  buffer.names = 1;
  return std::make_shared<RwLock<FileBuffer>>(std::move(buffer));
}

std::uint64_t drop_name(const SharedFile& file) {
  auto buffer = file->write();
  // The test for zero keeps the unsigned count from wrapping. For a 10-byte file with two names,
  // the first drop answers 0 and the second 10. The data itself stays for any handle still open.
  if (buffer->names > 0 && --buffer->names == 0) {
    return buffer->data.size();
  }
  return 0;
}

std::uint64_t detach_subtree(DirectoryNode& dir) {
  // Once a directory is detached its entries no longer change, so it need
  // not stay locked while the directories below it are visited; the walk
  // keeps an explicit list, as a tree may be deeper than the call stack.
  std::uint64_t total = 0;
  std::vector<SharedDir> pending;
  // Runs with the node write-locked. It copies the pointers of child directories into the list
  // instead of descending, so a child is locked only after this node is released.
  const auto detach_one = [&](DirectoryNode& node) {
    node.detached = true;
    for (const auto& [name, entry] : node.entries) {
      if (const SharedFile* file = as_file(entry)) {
        // Two names of one file inside the subtree add its length once, at the second drop; a name
        // outside the subtree keeps the sum at 0 for that file.
        total += drop_name(*file);
      } else if (const SharedDir* child = as_dir(entry)) {
        pending.push_back(*child);
      }
    }
  };
  // The caller already holds this lock, so the starting directory is handled directly and not
  // through the list; locking it again could block forever.
  detach_one(dir);
  while (!pending.empty()) {
    SharedDir next = std::move(pending.back());
    pending.pop_back();
    // The guard is a temporary that lasts until the call returns, so the node is locked for the
    // whole step and no longer.
    detach_one(*next->write());
  }
  return total;
}

std::unexpected<IoError> detached_directory() {
  return io_failure(IoErrorKind::NotFound, "Directory was removed");
}

FsMetadata describe_file(const SharedFile& file, std::uint64_t uncounted_holders) {
  // A momentary count: other threads may copy or drop the pointer at any time, and the buffer's
  // lock does not prevent that.
  auto holders = static_cast<std::uint64_t>(file.use_count());
  auto buffer = file->read();
  FsMetadata meta;
  meta.permissions = {buffer->mode, buffer->readonly};
  meta.len = buffer->data.size();
  meta.modified = buffer->modified;
  meta.accessed = buffer->accessed;
  meta.created = buffer->created;
  // With 3 holders and 1 uncounted the answer is 2. The comparison stops the unsigned subtraction
  // from wrapping if holders have gone.
  meta.nlink = holders > uncounted_holders ? holders - uncounted_holders : 0;
  // No separate change time is stored, so the modification time serves for both.
  meta.changed = buffer->modified;
  meta.dos_attributes = buffer->dos_attributes;
  // The buffer's own flag wins over the stored attribute, so the two reported values cannot
  // differ.
  meta.dos_attributes.readonly = buffer->readonly;
  meta.is_file = true;
  return meta;
}

FsMetadata describe_dir(const DirectoryNode& dir) {
  FsMetadata meta;
  // A directory has no read-only field of its own; the DOS attribute is the single source.
  meta.permissions = {dir.mode, dir.dos_attributes.readonly};
  meta.len = 0;
  meta.modified = dir.modified;
  meta.accessed = dir.accessed;
  meta.created = dir.created;
  std::uint64_t subdirectories = 0;
  for (const auto& [name, node] : dir.entries) {
    if (as_dir(node)) {
      ++subdirectories;
    }
  }
  // Follows the Unix convention: the name in the parent, the directory's own ".", and one ".." per
  // subdirectory. Three subdirectories give 5; files and links add nothing.
  meta.nlink = 2 + subdirectories;
  meta.changed = dir.modified;
  meta.dos_attributes = dir.dos_attributes;
  meta.is_dir = true;
  return meta;
}

// A link node stores just its target, so the times come from the caller, and the mode is the
// customary 0777.
FsMetadata describe_symlink(FileTime now) {
  FsMetadata meta;
  meta.permissions = {0777, false};
  meta.len = 0;
  meta.modified = now;
  meta.accessed = now;
  meta.created = now;
  meta.nlink = 1;
  meta.changed = now;
  meta.is_symlink = true;
  return meta;
}

FsMetadata describe_node(const MemNode& node, std::uint64_t uncounted_holders, FileTime now) {
  if (const SharedFile* file = as_file(node)) {
    return describe_file(*file, uncounted_holders);
  }
  if (const SharedDir* dir = as_dir(node)) {
    return describe_dir(*(*dir)->read());
  }
  // A node holds one of three kinds, so what is neither file nor directory is a link.
  return describe_symlink(now);
}

std::uint64_t subtree_bytes(const DirectoryNode& dir) {
  std::uint64_t total = 0;
  for (const auto& [name, node] : dir.entries) {
    if (const SharedFile* file = as_file(node)) {
      total += (*file)->read()->data.size();
    } else if (const SharedDir* child = as_dir(node)) {
      // The child's read lock is held during the recursive call, so every directory on the way
      // down stays locked until its part is summed.
      total += subtree_bytes(*(*child)->read());
    }
  }
  return total;
}

// Gives the length of the data and not its bytes, which keeps the text short for large files.
void describe_file_buffer(const FileBuffer& buffer, std::string& out) {
  out.append("FileBuffer { data: <");
  out.append(std::to_string(buffer.data.size()));
  out.append(" bytes>, readonly: ");
  out.append(buffer.readonly ? "true" : "false");
  out.append(", mode: ");
  out.append(std::to_string(buffer.mode));
  out.append(", ");
  append_time(out, "created", buffer.created);
  out.append(", ");
  append_time(out, "modified", buffer.modified);
  out.append(", ");
  append_time(out, "accessed", buffer.accessed);
  out.append(", dos_attributes: ");
  out.append(debug_string(buffer.dos_attributes));
  out.append(" }");
}

void describe_directory(const DirectoryNode& dir, std::string& out) {
  out.append("DirectoryNode { entries: {");
  bool first = true;
  // The map is unordered, so the order of entries in the text is unspecified.
  for (const auto& [name, node] : dir.entries) {
    // `first` handles separators and spacing: an empty directory prints as {}, otherwise a space
    // follows the opening brace and commas stand between entries.
    out.append(first ? " \"" : ", \"");
    first = false;
    out.append(name);
    out.append("\": ");
    if (const SharedFile* file = as_file(node)) {
      out.append("File(RwLock { data: ");
      describe_file_buffer(*(*file)->read(), out);
      out.append(" })");
    } else if (const SharedDir* child = as_dir(node)) {
      out.append("Directory(RwLock { data: ");
      describe_directory(*(*child)->read(), out);
      out.append(" })");
    } else {
      out.append("Symlink(\"");
      out.append(as_symlink(node)->target);
      out.append("\")");
    }
  }
  out.append(first ? "}" : " }");
  out.append(", mode: ");
  out.append(std::to_string(dir.mode));
  out.append(", ");
  append_time(out, "created", dir.created);
  out.append(", ");
  append_time(out, "modified", dir.modified);
  out.append(", ");
  append_time(out, "accessed", dir.accessed);
  out.append(", dos_attributes: ");
  out.append(debug_string(dir.dos_attributes));
  out.append(" }");
}

NodeSnapshot::Directory snapshot_tree(const RwLock<DirectoryNode>& dir) {
  // Held until the return, so no entry can be added or removed while the children are copied.
  auto locked = dir.read();
  NodeSnapshot::Directory snapshot;
  snapshot.mode = locked->mode;
  snapshot.created = locked->created;
  snapshot.modified = locked->modified;
  snapshot.accessed = locked->accessed;
  snapshot.dos_attributes = locked->dos_attributes;
  snapshot.entries.reserve(locked->entries.size());
  for (const auto& [name, node] : locked->entries) {
    NodeSnapshot child;
    if (const SharedFile* file = as_file(node)) {
      // Locked while all fields are copied, so data, flags and times belong to the same moment.
      // The name count is left out, because restoring sets its own.
      auto buffer = (*file)->read();
      child.value = NodeSnapshot::File{buffer->data,          buffer->readonly, buffer->mode,
                                       buffer->created,       buffer->modified, buffer->accessed,
                                       buffer->dos_attributes};
    } else if (const SharedDir* subdir = as_dir(node)) {
      child.value = snapshot_tree(**subdir);
    } else {
      child.value = *as_symlink(node);
    }
    snapshot.entries.emplace_back(name, std::move(child));
  }
  return snapshot;
}

// Works on plain values and takes no locks. The result is not yet shared, so the caller decides
// where it is placed.
DirectoryNode restore_tree(const NodeSnapshot::Directory& snapshot) {
  DirectoryNode node;
  node.entries.reserve(snapshot.entries.size());
  for (const auto& [name, child] : snapshot.entries) {
    if (const auto* file = std::get_if<NodeSnapshot::File>(&child.value)) {
      FileBuffer buffer;
      buffer.data = file->data;
      buffer.readonly = file->readonly;
      buffer.mode = file->mode;
      buffer.created = file->created;
      buffer.modified = file->modified;
      buffer.accessed = file->accessed;
      buffer.dos_attributes = file->dos_attributes;
      // Each entry gets a buffer of its own with one name, which is how hard links come apart in
      // the copy.
      node.entries.emplace(name, make_shared_file(std::move(buffer)));
    } else if (const auto* dir = std::get_if<NodeSnapshot::Directory>(&child.value)) {
      node.entries.emplace(name, make_shared_dir(restore_tree(*dir)));
    } else {
      node.entries.emplace(name, std::get<Symlink>(child.value));
    }
  }
  // `detached` is not part of a snapshot, so the restored directory keeps the default false and
  // accepts changes.
  node.mode = snapshot.mode;
  node.created = snapshot.created;
  node.modified = snapshot.modified;
  node.accessed = snapshot.accessed;
  node.dos_attributes = snapshot.dos_attributes;
  return node;
}

}  // namespace fs
