// The in-memory file system's file and directory operations. Each one checks
// the flavour's name rules, then injected faults, then makes its path absolute
// and resolves it; the first failure ends it with the tree unchanged.

#include "fs/src/mem/mem_fs.hpp"
#include "fs/src/mem/resolve.hpp"
#include "fs/src/mem/temp_names.hpp"
#include "fs/src/utf8.hpp"

namespace fs {

namespace {

// Removes the entry `path` names, under its parent's write lock, once `accept`
// has seen it and answered success (releasing, on the way, the bytes the entry
// holds); no entry fails with NotFound `missing`.
template <class Accept>
std::expected<void, IoError> remove_entry(const MemFs& fs, std::string_view path,
                                          std::string_view missing, Accept accept) {
  // The parent lookup leaves the last component unfollowed, so a link given as `path` is itself
  // the entry handed to `accept`.
  auto lookup = resolve_parent(fs, absolute_path(fs, path));
  if (!lookup) {
    return std::unexpected(std::move(lookup.error()));
  }
  auto dir = lookup->dir->write();
  // The directory may have been removed between the lookup and the lock. An entry found in it
  // would no longer belong to the reachable tree.
  if (dir->detached) {
    return detached_directory();
  }
  auto found = dir->entries.find(lookup->name);
  if (found == dir->entries.end()) {
    return io_failure(IoErrorKind::NotFound, std::string(missing));
  }
  // `accept` runs with the parent locked and may lock the node itself, which keeps the order
  // parent before child. When it refuses, it must have changed nothing, since the entry then
  // stays.
  if (auto accepted = accept(found->second); !accepted) {
    return accepted;
  }
  dir->entries.erase(found);
  return {};
}

}  // namespace

// A link reports the clock's time; other nodes their own, so only a link
// reads the clock.
FileTime MemFs::link_time(const MemNode& node) const {
  return as_symlink(node) ? now_file_time() : FileTime{unix_epoch_ticks};
}

std::expected<std::vector<std::uint8_t>, IoError> MemFs::read_file(std::string_view path) const {
  if (auto checked = check_path(FaultOp::Read, path); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // Links are followed to the end, so the node is a file or a directory and the test below can
  // treat "not a file" as a directory.
  auto resolved = resolve_node(*this, path, true, 0);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  const SharedFile* file = as_file(resolved->node);
  if (!file) {
    return io_failure(IoErrorKind::IsADirectory, "'" + std::string(path) + "' is a directory");
  }
  // The clock is read before the buffer is locked, so the lock is not held across that call.
  FileTime now = now_file_time();
  auto buffer = (*file)->write();  // reading stamps the access time
  buffer->accessed = now;
  // The bytes are copied out while the guard is still held, so a concurrent write cannot show up
  // half done in the result.
  return buffer->data;
}

std::expected<std::string, IoError> MemFs::read_to_string(std::string_view path) const {
  auto bytes = read_file(path);
  if (!bytes) {
    return std::unexpected(std::move(bytes.error()));
  }
  std::string text(bytes->begin(), bytes->end());
  // One malformed sequence fails the whole read; nothing is replaced or cut off. The access time
  // has been stamped by then, because `read_file` has already succeeded.
  if (auto bad = check_utf8(text)) {
    return io_failure(IoErrorKind::InvalidData, atari_text::utf8::describe(*bad));
  }
  return text;
}

// Creates the file or replaces its whole content under the parent's write lock. A link falls
// through the locked block and the write starts again at its target, with the path and fault
// checks repeated there.
std::expected<void, IoError> MemFs::write_file(std::string_view path,
                                               std::span<const std::uint8_t> bytes) const {
  if (auto checked = check_path(FaultOp::Write, path); !checked) {
    return checked;
  }
  std::string absolute = absolute_path(*this, path);
  auto lookup = resolve_parent(*this, absolute);
  if (!lookup) {
    return std::unexpected(std::move(lookup.error()));
  }
  const std::uint64_t new_len = bytes.size();
  {
    auto dir = lookup->dir->write();
    if (dir->detached) {
      return detached_directory();
    }
    auto found = dir->entries.find(lookup->name);
    if (found == dir->entries.end()) {
      // Room is checked before the entry is inserted, so a full file system does not leave an
      // empty file behind.
      if (auto room = fault_->check_capacity(new_len); !room) {
        return room;
      }
      dir->entries.emplace(lookup->name, make_shared_file(new_file_buffer(
                                             {bytes.begin(), bytes.end()}, clock_->now())));
      fault_->charge_bytes(new_len);
      return {};
    }
    if (const SharedFile* file = as_file(found->second)) {
      FileTime now = now_file_time();
      auto buffer = (*file)->write();
      if (buffer->readonly) {
        return io_failure(IoErrorKind::PermissionDenied, "Cannot overwrite read-only file");
      }
      const std::uint64_t old_len = buffer->data.size();
      // Only growth needs room. Going from 10 to 25 bytes asks for 15 and later charges 15; going
      // from 10 to 4 asks for nothing and later releases 6.
      if (new_len > old_len) {
        if (auto room = fault_->check_capacity(new_len - old_len); !room) {
          return room;
        }
      }
      // The buffer is changed in place, not exchanged for a new one, so other hard links and open
      // handles see the new content.
      buffer->data.assign(bytes.begin(), bytes.end());
      buffer->modified = now;
      buffer->accessed = now;
      // As for handle writes: a file without a name is no longer counted.
      if (buffer->names > 0 && new_len > old_len) {
        fault_->charge_bytes(new_len - old_len);
      } else if (buffer->names > 0 && new_len < old_len) {
        fault_->release_bytes(old_len - new_len);
      }
      return {};
    }
    if (as_dir(found->second)) {
      return io_failure(IoErrorKind::IsADirectory, "Target is an existing directory");
    }
  }
  // A link: write where the chain of links finally leads, checks included.
  auto target = resolve_final_link(*this, absolute);
  if (!target) {
    return std::unexpected(std::move(target.error()));
  }
  // The directory guard ended with the block above, so this call can lock the same directory again
  // when the target lies beside the link.
  return write_file(*target, bytes);
}

std::expected<std::uint64_t, IoError> MemFs::copy_file(std::string_view from,
                                                       std::string_view to) const {
  // The source is read completely and its lock released before the destination is touched, so
  // copying a file onto itself works. Both halves run their own checks: a Read fault applies to
  // `from`, a Write fault to `to`. Only the content is carried over, not the mode or the
  // attributes.
  auto bytes = read_file(from);
  if (!bytes) {
    return std::unexpected(std::move(bytes.error()));
  }
  if (auto written = write_file(to, *bytes); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return bytes->size();
}

std::expected<void, IoError> MemFs::remove_file(std::string_view path) const {
  if (auto checked = check_path(FaultOp::Delete, path); !checked) {
    return checked;
  }
  return remove_file_unchecked(path);
}

// Does the removal without asking for faults, so that `remove_entry_by_kind` can share it with
// `remove_file`.
std::expected<void, IoError> MemFs::remove_file_unchecked(std::string_view path) const {
  auto accept = [&](const MemNode& node) -> std::expected<void, IoError> {
    if (as_dir(node)) {
      return io_failure(IoErrorKind::IsADirectory, "Cannot remove a directory using remove_file");
    }
    if (const SharedFile* file = as_file(node)) {
      // Open handles may keep the buffer, but without a name its bytes no
      // longer count; another hard link keeps them counted.
      fault_->release_bytes(drop_name(*file));
    }
    // A link also ends here: no bytes are charged for it, so there is nothing to release.
    return {};
  };
  return remove_entry(*this, path, "File not found", accept);
}

std::expected<void, IoError> MemFs::remove_dir(std::string_view path) const {
  if (auto checked = check_path(FaultOp::Delete, path); !checked) {
    return checked;
  }
  auto accept = [](const MemNode& node) -> std::expected<void, IoError> {
    // The node is the entry itself, so a link is refused even when it leads to a directory.
    const SharedDir* target = as_dir(node);
    if (!target) {
      return io_failure(IoErrorKind::NotADirectory, "Target is not a directory");
    }
    auto removed = (*target)->write();
    if (!removed->entries.empty()) {
      return io_failure(IoErrorKind::DirectoryNotEmpty, "Directory not empty");
    }
    // Set under the same lock as the emptiness test. Someone who looked this directory up earlier
    // and is waiting for its lock then sees `detached` and fails, instead of adding an entry to a
    // directory no path reaches.
    removed->detached = true;
    return {};
  };
  return remove_entry(*this, path, "Directory not found", accept);
}

std::expected<void, IoError> MemFs::remove_dir_all(std::string_view path) const {
  if (auto checked = check_path(FaultOp::Delete, path); !checked) {
    return checked;
  }
  return remove_dir_all_unchecked(path);
}

std::expected<void, IoError> MemFs::remove_dir_all_unchecked(std::string_view path) const {
  // A link goes by itself; its target is untouched.
  auto accept = [&](const MemNode& node) -> std::expected<void, IoError> {
    if (as_file(node)) {
      return io_failure(IoErrorKind::NotADirectory, "Target is not a directory");
    }
    if (const SharedDir* target = as_dir(node)) {
      // The result is the number of bytes that stop counting. The target is locked below its
      // parent, which `remove_entry` already holds.
      fault_->release_bytes(detach_subtree(*(*target)->write()));
    }
    return {};
  };
  return remove_entry(*this, path, "Directory not found", accept);
}

// Checks the name rules but asks for no fault, so an injected Delete fault does not stop this
// removal. With `is_dir` set, a directory goes with everything in it, while a plain file is
// refused.
std::expected<void, IoError> MemFs::remove_entry_by_kind(std::string_view path, bool is_dir) const {
  if (auto valid = validate_path(flavor_, path); !valid) {
    return valid;
  }
  return is_dir ? remove_dir_all_unchecked(path) : remove_file_unchecked(path);
}

std::expected<void, IoError> MemFs::create_dir(std::string_view path) const {
  if (auto checked = check_path(FaultOp::CreateDir, path); !checked) {
    return checked;
  }
  auto lookup = resolve_parent(*this, absolute_path(*this, path));
  if (!lookup) {
    return std::unexpected(std::move(lookup.error()));
  }
  auto dir = lookup->dir->write();
  if (dir->detached) {
    return detached_directory();
  }
  // Any kind of entry blocks the name, including a link whose target is missing.
  if (dir->entries.contains(lookup->name)) {
    return io_failure(IoErrorKind::AlreadyExists, "File or directory already exists");
  }
  dir->entries.emplace(lookup->name, make_shared_dir(new_directory_node(clock_->now())));
  return {};
}

// Walks from the root, stepping into directories that exist and making those that do not. For
// "/a/b/c" with only "/a" present, it enters `a`, then makes `b` and `c`. Directories already made
// stay in place when a later component fails.
std::expected<void, IoError> MemFs::create_dir_all(std::string_view path) const {
  if (auto valid = validate_path(flavor_, path); !valid) {
    return valid;
  }
  std::vector<std::string> names = path_names(*this, absolute_path(*this, path));
  // `current` and `built` describe the same place as a node and as a path, and must move together:
  // `current` receives the new entries, `built` serves "..", links and fault checks.
  SharedDir current = root_;
  // The resolved path of `current`: after a link, where the link leads, so a
  // later ".." climbs from there as every other resolution does.
  std::string built = "/";
  // Moves to the directory the path `text` resolves to; false when it is none.
  auto move_to = [&](const std::string& text) {
    // Resolution starts at the root and locks directories on its way, so this must not be called
    // while a directory guard is held.
    auto resolved = resolve_node(*this, text, true, 0);
    const SharedDir* dir = resolved ? as_dir(resolved->node) : nullptr;
    if (!dir) {
      return false;
    }
    current = *dir;
    built = std::move(resolved->path);
    return true;
  };
  for (const std::string& name : names) {
    if (name == ".") {
      continue;
    }
    if (name == "..") {
      // The root has no parent, so ".." there stays at the root.
      if (!move_to(parent_of_path(built).value_or("/"))) {
        return io_failure(IoErrorKind::NotADirectory,
                          "Path component '..' does not resolve to a directory");
      }
      continue;
    }
    const std::string link_path = join_name(built, name);
    built = link_path;
    // Following a link has to wait until the guard below is released, so the block only records
    // that it is needed.
    bool follow_link = false;
    {
      // A write lock from the start, because the search and the insertion must be one step: two
      // callers making the same path then end up in the same directory instead of one replacing
      // the other's.
      auto dir = current->write();
      if (dir->detached) {
        return detached_directory();
      }
      auto found = dir->entries.find(name);
      if (found == dir->entries.end()) {
        // Only the directories actually made are subject to faults.
        if (auto injected = fault_->check_fault(FaultOp::CreateDir, built); !injected) {
          return injected;
        }
        SharedDir created = make_shared_dir(new_directory_node(clock_->now()));
        dir->entries.emplace(name, created);
        current = std::move(created);
        continue;
      }
      if (const SharedDir* child = as_dir(found->second)) {
        current = *child;
        continue;
      }
      if (as_file(found->second)) {
        return io_failure(IoErrorKind::NotADirectory, "Path component '" + name + "' is a file");
      }
      follow_link = true;
    }
    if (follow_link && !move_to(link_path)) {
      return io_failure(IoErrorKind::NotADirectory,
                        "Symlink '" + link_path + "' does not resolve to a directory");
    }
  }
  return {};
}

// Every failure to resolve counts as absence, so a link to a missing target gives false. Neither
// the name rules nor injected faults are consulted.
bool MemFs::exists(std::string_view path) const {
  return resolve_node(*this, path, true, 0).has_value();
}

std::expected<FsMetadata, IoError> MemFs::metadata(std::string_view path) const {
  if (auto checked = check_path(FaultOp::Metadata, path); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto resolved = resolve_node(*this, path, true, 0);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  // The resolved node is one holder of a file's buffer that is not a name.
  return describe_node(resolved->node, 1, link_time(resolved->node));
}

std::expected<FsMetadata, IoError> MemFs::symlink_metadata(std::string_view path) const {
  if (auto checked = check_path(FaultOp::Metadata, path); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // The last link is not followed, so a link is described itself; links earlier in the path still
  // are followed.
  auto resolved = resolve_node(*this, path, false, 0);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  return describe_node(resolved->node, 1, link_time(resolved->node));
}

std::expected<DosAttributes, IoError> MemFs::dos_attributes(std::string_view path) const {
  // Goes through `metadata`, so links are followed and a Metadata fault applies here too.
  auto meta = metadata(path);
  if (!meta) {
    return std::unexpected(std::move(meta.error()));
  }
  return meta->dos_attributes;
}

std::expected<void, IoError> MemFs::set_readonly(std::string_view path,
                                                 FsPermissions permissions) const {
  if (auto checked = check_path(FaultOp::Write, path); !checked) {
    return checked;
  }
  // A link is followed, so the change lands on its target and a link's own entry is not altered.
  auto resolved = resolve_node(*this, path, true, 0);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  if (const SharedFile* file = as_file(resolved->node)) {
    auto buffer = (*file)->write();
    // The flag is kept twice for a file: `readonly` is what `write_file` and truncation test,
    // `dos_attributes` is what callers are shown as attributes. Both change under one lock so they
    // cannot disagree.
    buffer->readonly = permissions.readonly;
    buffer->mode = permissions.mode;
    buffer->dos_attributes.readonly = permissions.readonly;
  } else if (const SharedDir* dir = as_dir(resolved->node)) {
    auto node = (*dir)->write();
    node->dos_attributes.readonly = permissions.readonly;
    node->mode = permissions.mode;
  }
  return {};
}

std::expected<void, IoError> MemFs::set_dos_attributes(std::string_view path,
                                                       DosAttributes attributes) const {
  if (auto checked = check_path(FaultOp::Write, path); !checked) {
    return checked;
  }
  auto resolved = resolve_node(*this, path, true, 0);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  if (const SharedFile* file = as_file(resolved->node)) {
    auto buffer = (*file)->write();
    buffer->readonly = attributes.readonly;
    buffer->dos_attributes = attributes;
    // The directory bit follows the kind of node, not the caller's value, so setting attributes
    // cannot make a file look like a directory. The branch below forces it the other way.
    buffer->dos_attributes.directory = false;
  } else if (const SharedDir* dir = as_dir(resolved->node)) {
    auto node = (*dir)->write();
    node->dos_attributes = attributes;
    node->dos_attributes.directory = true;
  }
  return {};
}

std::expected<std::vector<FsDirEntry>, IoError> MemFs::read_dir(std::string_view path) const {
  if (auto checked = check_path(FaultOp::Read, path); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // Kept apart from the resolved path because the listed paths are built from it: listing through
  // a link gives entries below the link, not below its target.
  std::string absolute = absolute_path(*this, path);
  auto resolved = resolve_node(*this, absolute, true, 0);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  const SharedDir* dir = as_dir(resolved->node);
  if (!dir) {
    return io_failure(IoErrorKind::NotADirectory, "Target is not a directory");
  }
  // Read once, so the links in one listing share the same time.
  FileTime now = now_file_time();
  std::vector<FsDirEntry> listing;
  auto locked = (*dir)->read();
  listing.reserve(locked->entries.size());
  for (const auto& [name, node] : locked->entries) {
    // The holder count is 0 here, unlike the 1 in `metadata`: the node is looked at in place in
    // its directory, so no extra copy holds the file's buffer.
    listing.push_back(FsDirEntry{join_name(absolute, name), name, describe_node(node, 0, now)});
  }
  return listing;
}

// The path must exist to its end, because the result is the path that resolution builds as it
// replaces links and "..". No fault is asked for.
std::expected<std::string, IoError> MemFs::canonicalize(std::string_view path) const {
  auto resolved = resolve_node(*this, path, true, 0);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  // A member of a local is not moved by a plain return, so the explicit move saves copying the
  // string.
  return std::move(resolved->path);
}

// Only names the directory; `create_temp_entry` is what makes it when no parent is given.
std::string MemFs::temp_dir() const { return flavor_temp_root(flavor_); }

}  // namespace fs
