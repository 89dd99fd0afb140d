// Renaming and links in the in-memory file system: POSIX rename rules, the
// namespace lock and the lock order across two directories.

#include <algorithm>
#include <functional>

#include "fs/src/mem/mem_fs.hpp"
#include "fs/src/mem/resolve.hpp"

namespace fs {

namespace {

std::unexpected<IoError> into_descendant() {
  return io_failure(IoErrorKind::InvalidInput,
                    "Cannot rename a directory to a descendant of itself");
}

// Whether `path` is `base` or lies below it, component by component.
bool is_same_or_below(std::string_view path, std::string_view base) {
  std::vector<std::string_view> inner = path_compare_components(path);
  std::vector<std::string_view> outer = path_compare_components(base);
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

// Moves entry `from_name` of `from` to `to_name` of `to` (the same node when
// the directories are one). `holds_source` tells whether a directory about to
// be replaced is the source's parent or one of its ancestors: such a directory
// is never empty, and it is already locked or above a locked one, so it must
// not be locked here.
std::expected<void, IoError> move_entry(DirectoryNode& from, const std::string& from_name,
                                        DirectoryNode& to, const std::string& to_name,
                                        const std::function<bool(const SharedDir&)>& holds_source,
                                        FaultInjector& fault) {
  if (from.detached || to.detached) {
    return detached_directory();
  }
  auto source = from.entries.find(from_name);
  if (source == from.entries.end()) {
    return io_failure(IoErrorKind::NotFound, "Source file not found");
  }
  const bool source_is_dir = as_dir(source->second) != nullptr;
  auto destination = to.entries.find(to_name);
  if (destination != to.entries.end()) {
    const MemNode& replaced = destination->second;
    if (const SharedFile* file = as_file(replaced)) {
      if (source_is_dir) {
        return io_failure(IoErrorKind::NotADirectory,
                          "Cannot overwrite non-directory with directory");
      }
      // Nothing is released when the replaced name is another hard link
      // of the moved file, or one of several names.
      fault.release_bytes(drop_name(*file));
    } else if (const SharedDir* dir = as_dir(replaced)) {
      if (!source_is_dir) {
        return io_failure(IoErrorKind::IsADirectory,
                          "Cannot overwrite directory with non-directory");
      }
      if (holds_source(*dir)) {
        return io_failure(IoErrorKind::DirectoryNotEmpty, "Destination directory is not empty");
      }
      auto replaced_dir = (*dir)->write();
      if (!replaced_dir->entries.empty()) {
        return io_failure(IoErrorKind::DirectoryNotEmpty, "Destination directory is not empty");
      }
      replaced_dir->detached = true;
    } else if (source_is_dir) {
      return io_failure(IoErrorKind::NotADirectory,
                        "Cannot overwrite non-directory with directory");
    }
  }
  MemNode moved = std::move(source->second);
  from.entries.erase(source);
  to.entries.insert_or_assign(to_name, std::move(moved));
  return {};
}

}  // namespace

std::expected<void, IoError> MemFs::rename(std::string_view from, std::string_view to) const {
  for (std::string_view path : {from, to}) {
    if (auto valid = validate_path(flavor_, path); !valid) {
      return valid;
    }
  }
  if (auto injected = fault_->check_fault(FaultOp::Delete, from); !injected) {
    return injected;
  }
  if (auto injected = fault_->check_fault(FaultOp::Write, to); !injected) {
    return injected;
  }
  const std::string from_abs = absolute_path(*this, from);
  const std::string to_abs = absolute_path(*this, to);
  std::vector<std::string> from_names = path_names(*this, from_abs);
  std::vector<std::string> to_names = path_names(*this, to_abs);
  if (from_names.size() < to_names.size() &&
      std::equal(from_names.begin(), from_names.end(), to_names.begin())) {
    return into_descendant();
  }

  std::lock_guard namespace_guard(*ns_lock_);
  auto source = resolve_parent(*this, from_abs);
  if (!source) {
    return std::unexpected(std::move(source.error()));
  }
  auto destination = resolve_parent(*this, to_abs);
  if (!destination) {
    return std::unexpected(std::move(destination.error()));
  }

  if (source->dir == destination->dir) {
    if (source->name == destination->name) {
      if (!source->dir->read()->entries.contains(source->name)) {
        return io_failure(IoErrorKind::NotFound, "Source file not found");
      }
      return {};
    }
    auto dir = source->dir->write();
    auto never = [](const SharedDir&) { return false; };
    return move_entry(*dir, source->name, *dir, destination->name, never, *fault_);
  }

  // Resolved paths have links replaced, so this also catches a move into
  // the directory itself through a link.
  const std::string source_path = join_name(source->dir_path, source->name);
  if (is_same_or_below(destination->dir_path, source_path)) {
    return into_descendant();
  }
  // While the namespace lock is held no directory moves, so resolved paths
  // tell ancestors. An ancestor is locked before its descendant (everyone
  // else locks top down); unrelated directories by ascending address.
  const bool source_above = is_same_or_below(destination->dir_path, source->dir_path);
  const bool destination_above = is_same_or_below(source->dir_path, destination->dir_path);
  bool source_first =
      source_above ||
      (!destination_above && std::less<const void*>()(source->dir.get(), destination->dir.get()));
  // The replaced directory would be the source's parent or above it: it
  // holds the source, so it is not empty, and it is already locked or an
  // ancestor of a locked directory.
  const std::string destination_path = join_name(destination->dir_path, destination->name);
  auto holds_source = [&](const SharedDir& dir) {
    return dir == source->dir || is_same_or_below(source->dir_path, destination_path);
  };
  auto first = source_first ? source->dir->write() : destination->dir->write();
  auto second = source_first ? destination->dir->write() : source->dir->write();
  DirectoryNode& from_dir = source_first ? *first : *second;
  DirectoryNode& to_dir = source_first ? *second : *first;
  return move_entry(from_dir, source->name, to_dir, destination->name, holds_source, *fault_);
}

std::expected<void, IoError> MemFs::hard_link(std::string_view existing,
                                              std::string_view link) const {
  std::lock_guard namespace_guard(*ns_lock_);
  for (std::string_view path : {existing, link}) {
    if (auto valid = validate_path(flavor_, path); !valid) {
      return valid;
    }
  }
  if (auto injected = fault_->check_fault(FaultOp::Write, link); !injected) {
    return injected;
  }
  auto resolved = resolve_node(*this, existing, true, 0);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  const SharedFile* file = as_file(resolved->node);
  if (!file) {
    return io_failure(IoErrorKind::PermissionDenied, "Cannot hardlink a directory");
  }
  auto parent = parent_dir_and_name(*this, absolute_path(*this, link));
  if (!parent) {
    return std::unexpected(std::move(parent.error()));
  }
  auto dir = parent->first->write();
  if (dir->detached) {
    return detached_directory();
  }
  if (dir->entries.contains(parent->second)) {
    return io_failure(IoErrorKind::AlreadyExists,
                      "Destination '" + std::string(link) + "' already exists");
  }
  // The same buffer under a second name: nothing is copied or charged,
  // unless the file lost its last name since it was found, when its bytes
  // count again.
  {
    auto buffer = (*file)->write();
    if (buffer->names++ == 0) {
      fault_->charge_bytes(buffer->data.size());
    }
  }
  dir->entries.emplace(parent->second, *file);
  return {};
}

std::expected<void, IoError> MemFs::symlink_file(std::string_view target,
                                                 std::string_view link) const {
  if (auto checked = check_path(FaultOp::Write, link); !checked) {
    return checked;
  }
  auto lookup = resolve_parent(*this, absolute_path(*this, link));
  if (!lookup) {
    return std::unexpected(std::move(lookup.error()));
  }
  auto dir = lookup->dir->write();
  if (dir->detached) {
    return detached_directory();
  }
  if (dir->entries.contains(lookup->name)) {
    return io_failure(IoErrorKind::AlreadyExists, "Target already exists");
  }
  // The target is kept as written: not checked, not made absolute.
  dir->entries.emplace(lookup->name, Symlink{std::string(target)});
  return {};
}

std::expected<void, IoError> MemFs::symlink_dir(std::string_view target,
                                                std::string_view link) const {
  return symlink_file(target, link);
}

std::expected<std::string, IoError> MemFs::read_link(std::string_view path) const {
  auto resolved = resolve_node(*this, path, false, 0);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  if (const Symlink* link = as_symlink(resolved->node)) {
    return link->target;
  }
  return io_failure(IoErrorKind::InvalidInput, "Target is not a symbolic link");
}

}  // namespace fs
