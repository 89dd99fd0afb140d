// Opening in-memory files and making temporary entries.

#include "fs/src/mem/handle.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/src/mem/resolve.hpp"
#include "fs/src/mem/temp_names.hpp"

namespace fs {

// Creation, truncation and the kind checks happen under the parent's write lock. Only a link
// leaves that block with `buffer` unset, and it is then resolved and opened through a second call.
std::expected<std::unique_ptr<FileHandle>, IoError> MemFs::open_with(
    std::string_view path, const OpenOptions& options) const {
  if (auto valid = validate_path(flavor_, path); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  if (auto injected = fault_->check_fault(FaultOp::Open, path); !injected) {
    return std::unexpected(std::move(injected.error()));
  }
  std::string absolute = absolute_path(*this, path);
  auto lookup = resolve_parent(*this, absolute);
  if (!lookup) {
    return std::unexpected(std::move(lookup.error()));
  }
  {
    // Held from the lookup to the handle, so the entry cannot appear or
    // vanish in between.
    auto dir = lookup->dir->write();
    if (dir->detached) {
      return detached_directory();
    }
    auto found = dir->entries.find(lookup->name);
    SharedFile buffer;
    if (found == dir->entries.end()) {
      if (!options.create && !options.create_new) {
        return io_failure(IoErrorKind::NotFound, "File not found");
      }
      // An empty file holds no bytes, so creation needs neither a capacity check nor a charge.
      buffer = make_shared_file(new_file_buffer({}, clock_->now()));
      dir->entries.emplace(lookup->name, buffer);
    } else {
      // Tested before the entry's kind, so even a link that leads nowhere counts as existing.
      if (options.create_new) {
        return io_failure(IoErrorKind::AlreadyExists, "File already exists with create_new");
      }
      if (as_dir(found->second)) {
        return io_failure(IoErrorKind::IsADirectory, "Cannot open a directory as a file");
      }
      if (const SharedFile* file = as_file(found->second)) {
        buffer = *file;
        // `truncate` without `write` is ignored, and the read-only flag is looked at here only
        // when truncating.
        if (options.truncate && options.write) {
          auto data = buffer->write();
          if (data->readonly) {
            return io_failure(IoErrorKind::PermissionDenied, "Cannot truncate read-only file");
          }
          std::uint64_t len = data->data.size();
          data->data.clear();
          // The bytes of a file without a name have already been given back; releasing them again
          // would make the count too low.
          if (data->names > 0) {
            fault_->release_bytes(len);
          }
        }
      }
    }
    if (buffer) {
      return new_mem_file_handle(std::move(absolute), std::move(buffer), options, fault_, clock_);
    }
  }
  // A link: open where the chain of links leads, all checks again.
  auto target = resolve_final_link(*this, absolute);
  if (!target) {
    return std::unexpected(std::move(target.error()));
  }
  // The directory guard is gone by now, which matters because resolving the link locks directories
  // again. With `create`, a link to a missing name creates the file at that target.
  return open_with(*target, options);
}

std::expected<TempEntry, IoError> MemFs::create_temp_file(const TempSpec& spec) const {
  return create_temp_entry(spec, TempKind::File);
}

std::expected<TempEntry, IoError> MemFs::create_temp_dir(const TempSpec& spec) const {
  return create_temp_entry(spec, TempKind::Dir);
}

std::expected<TempEntry, IoError> MemFs::create_temp_entry(const TempSpec& spec,
                                                           TempKind kind) const {
  std::string parent;
  if (spec.parent) {
    if (!exists(*spec.parent)) {
      return io_failure(IoErrorKind::NotFound, "temp parent '" + *spec.parent + "' does not exist");
    }
    parent = *spec.parent;
  } else {
    parent = flavor_temp_root(flavor_);
    if (auto made = create_dir_all(parent); !made) {
      return std::unexpected(std::move(made.error()));
    }
  }
  for (int attempt = 0; attempt < max_temp_name_attempts; ++attempt) {
    // Each attempt draws a fresh number, so a retry does not repeat the counter that just
    // collided.
    std::uint64_t counter = temp_name_counter.fetch_add(1);
    auto name = mem_temp_name(flavor_, spec, counter);
    if (!name) {
      return std::unexpected(std::move(name.error()));
    }
    std::string path = join_name(parent, *name);
    std::expected<void, IoError> made;
    if (kind == TempKind::Dir) {
      made = create_dir(path);
    } else {
      // `create_new` makes the test for a free name and the insertion one step under the directory
      // lock. The handle closes at the end of this branch, while the file stays under its name.
      auto handle = open_with(path, OpenOptions{.write = true, .create_new = true});
      if (!handle) {
        made = std::unexpected(std::move(handle.error()));
      }
    }
    if (made) {
      return TempEntry(MemTempEntry{std::make_shared<MemFs>(*this), std::move(path), kind});
    }
    // Only a taken name is worth another attempt; other errors, injected faults included, would
    // not be cured by a new name.
    if (made.error().kind() != IoErrorKind::AlreadyExists) {
      return std::unexpected(std::move(made.error()));
    }
  }
  return io_failure(IoErrorKind::AlreadyExists, "could not find a free temp name");
}

}  // namespace fs
