/*
 * Constructs in-memory file systems over a fresh root directory, copies one into an independent
 * tree, and combines the flavour's name rules with the injector's check. The changeable state sits
 * behind shared pointers, which is why const methods can alter it.
 */
#include "fs/src/mem/mem_fs.hpp"

#include "fs/src/mem/resolve.hpp"

namespace fs {

// Members are initialised in declaration order, so `root_` reads the clock before `clock_` takes
// it over by move. Declaring `clock_` ahead of `root_` would leave a null pointer here.
MemFs::MemFs(PathFlavor flavor, std::shared_ptr<Clock> clock)
    : root_(make_shared_dir(new_directory_node(clock->now()))),
      flavor_(flavor),
      current_dir_(std::make_shared<RwLock<std::string>>("/")),
      fault_(std::make_shared<FaultInjector>()),
      clock_(std::move(clock)),
      ns_lock_(std::make_shared<std::mutex>()) {}

MemFs new_mem_fs_with_clock(PathFlavor flavor, std::shared_ptr<Clock> clock) {
  return MemFs(flavor, std::move(clock));
}

MemFs new_mem_fs_with_flavor(PathFlavor flavor) { return MemFs(flavor, shared_system_clock()); }

MemFs new_mem_fs() { return MemFs(PathFlavor::posix(), shared_system_clock()); }

MemFs deep_clone(const MemFs& fs) {
  // The snapshot is complete and the source's locks are released before the copy is filled.
  NodeSnapshot::Directory snapshot = snapshot_tree(*fs.root_);
  MemFs copy(fs.flavor_, fs.clock_);
  *copy.root_->write() = restore_tree(snapshot);
  // Restoring the tree charges nothing, so the count is set from the result. A 10-byte file under
  // two names counts 20, as the copy holds two files.
  copy.fault_->set_bytes_used(subtree_bytes(*copy.root_->read()));
  *copy.current_dir_->write() = fs.get_current_dir();
  return copy;
}

std::shared_ptr<FileSystem> shared_atari_mem_fs() {
  return std::make_shared<MemFs>(PathFlavor::atari_tos(true, true), shared_system_clock());
}

std::shared_ptr<FileSystem> shared_posix_mem_fs() {
  return std::make_shared<MemFs>(PathFlavor::posix(), shared_system_clock());
}

FileTime MemFs::now_file_time() const { return file_time_from_timestamp(clock_->now()); }

std::expected<void, IoError> MemFs::check_path(FaultOp op, std::string_view path) const {
  // A name the flavour refuses fails here and never reaches the injector.
  if (auto valid = validate_path(flavor_, path); !valid) {
    return valid;
  }
  return fault_->check_fault(op, path);
}

void MemFs::describe(std::string& out) const {
  out.append("MemFs { root: RwLock { data: ");
  describe_directory(*root_->read(), out);
  out.append(" }, flavor: ");
  out.append(debug_string(flavor_));
  out.append(", current_dir: RwLock { data: \"");
  out.append(get_current_dir());
  out.append("\" }, fault: ");
  fault_->describe(out);
  out.append(", clock: ");
  clock_->describe(out);
  out.append(", ns_lock: Mutex }");
}

std::expected<void, IoError> MemFs::set_file_readonly(std::string_view path, bool readonly) const {
  auto resolved = resolve_node(*this, path, true, 0);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  const SharedFile* file = as_file(resolved->node);
  if (!file) {
    return io_failure(IoErrorKind::InvalidInput, "Not a regular file");
  }
  auto buffer = (*file)->write();
  // The flag is stored twice; both are set under one lock so that they agree.
  buffer->readonly = readonly;
  buffer->dos_attributes.readonly = readonly;
  return {};
}

}  // namespace fs
