#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/src/fault_injector.hpp"
#include "fs/src/flavor.hpp"
#include "fs/src/mem/nodes.hpp"
#include "fs/src/mem/rw_lock.hpp"
#include "fs/src/temp.hpp"
#include "fs/src/time.hpp"
#include "fs/src/traits.hpp"

namespace fs {

// The in-memory file system: a tree of directories, files and symbolic links
// under one path flavour, stamped by a clock and watched by a fault injector.
//
// A MemFs value is a view: copying it shares the tree, the current directory,
// the injector, the clock and the namespace lock. deep_clone makes an
// independent tree.
//
// Lock order: ns_lock (rename and hard link only); then directory write locks
// (two unrelated directories in ascending address order, an ancestor before
// its descendant); then nodes top down; then the injector's locks. Path
// resolution holds at most one directory read lock at a time.
class MemFs final : public FileSystem, public TempEntryRemover {
 public:
  MemFs(PathFlavor flavor, std::shared_ptr<Clock> clock);
  MemFs(const MemFs&) = default;
  MemFs& operator=(const MemFs&) = default;
  ~MemFs() override = default;

  // FileSystem.
  void describe(std::string& out) const override;
  bool is_host() const override { return false; }
  std::expected<std::vector<std::uint8_t>, IoError> read_file(std::string_view path) const override;
  std::expected<std::string, IoError> read_to_string(std::string_view path) const override;
  std::expected<void, IoError> write_file(std::string_view path,
                                          std::span<const std::uint8_t> bytes) const override;
  std::expected<std::uint64_t, IoError> copy_file(std::string_view from,
                                                  std::string_view to) const override;
  std::expected<void, IoError> rename(std::string_view from, std::string_view to) const override;
  std::expected<void, IoError> remove_file(std::string_view path) const override;
  std::expected<void, IoError> remove_dir(std::string_view path) const override;
  std::expected<void, IoError> remove_dir_all(std::string_view path) const override;
  std::expected<void, IoError> create_dir(std::string_view path) const override;
  std::expected<void, IoError> create_dir_all(std::string_view path) const override;
  bool exists(std::string_view path) const override;
  std::expected<FsMetadata, IoError> metadata(std::string_view path) const override;
  std::expected<FsMetadata, IoError> symlink_metadata(std::string_view path) const override;
  std::expected<void, IoError> set_readonly(std::string_view path,
                                            FsPermissions permissions) const override;
  std::expected<std::vector<FsDirEntry>, IoError> read_dir(std::string_view path) const override;
  std::expected<std::string, IoError> canonicalize(std::string_view path) const override;
  std::expected<DosAttributes, IoError> dos_attributes(std::string_view path) const override;
  std::expected<void, IoError> set_dos_attributes(std::string_view path,
                                                  DosAttributes attributes) const override;
  std::expected<void, IoError> symlink_file(std::string_view target,
                                            std::string_view link) const override;
  std::expected<void, IoError> symlink_dir(std::string_view target,
                                           std::string_view link) const override;
  std::expected<std::string, IoError> read_link(std::string_view path) const override;
  std::expected<void, IoError> hard_link(std::string_view existing,
                                         std::string_view link) const override;
  std::expected<std::unique_ptr<FileHandle>, IoError> open_with(
      std::string_view path, const OpenOptions& options) const override;
  std::string temp_dir() const override;
  std::expected<TempEntry, IoError> create_temp_file(const TempSpec& spec) const override;
  std::expected<TempEntry, IoError> create_temp_dir(const TempSpec& spec) const override;

  // Removes as remove_dir_all (is_dir) or remove_file, without the fault
  // check; the flavour's name check stays.
  std::expected<void, IoError> remove_entry_by_kind(std::string_view path,
                                                    bool is_dir) const override;

  // Outside the FileSystem interface.
  Timestamp now() const { return clock_->now(); }
  void reset_fs_faults() const { fault_->reset_faults(); }
  // The bytes already used are not compared with the new limit.
  void set_capacity_limit(std::uint64_t bytes) const { fault_->set_capacity_limit(bytes); }
  // Sets a file's read-only flag (and its readonly attribute); a final link
  // is followed. No name check, no fault check, no time stamp.
  std::expected<void, IoError> set_file_readonly(std::string_view path, bool readonly) const;
  std::string get_current_dir() const;
  std::expected<void, IoError> set_current_dir(std::string_view path) const;

  PathFlavor flavor() const { return flavor_; }
  const SharedDir& root() const { return root_; }
  // The injector shared by this file system and its handles; rules are
  // added here.
  FaultInjector& fault_injector() const { return *fault_; }
  const std::shared_ptr<FaultInjector>& fault() const { return fault_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }

 private:
  friend MemFs deep_clone(const MemFs& fs);

  FileTime now_file_time() const;
  FileTime link_time(const MemNode& node) const;
  // The name check of the flavour, then the injected-fault check.
  std::expected<void, IoError> check_path(FaultOp op, std::string_view path) const;
  std::expected<void, IoError> remove_file_unchecked(std::string_view path) const;
  std::expected<void, IoError> remove_dir_all_unchecked(std::string_view path) const;
  std::expected<TempEntry, IoError> create_temp_entry(const TempSpec& spec, TempKind kind) const;

  SharedDir root_;
  PathFlavor flavor_;
  std::shared_ptr<RwLock<std::string>> current_dir_;
  std::shared_ptr<FaultInjector> fault_;
  std::shared_ptr<Clock> clock_;
  // Serialises rename and hard link; guards no data.
  std::shared_ptr<std::mutex> ns_lock_;
};

MemFs new_mem_fs_with_clock(PathFlavor flavor, std::shared_ptr<Clock> clock);
// With a new system clock.
MemFs new_mem_fs_with_flavor(PathFlavor flavor);
// Posix, with a new system clock.
MemFs new_mem_fs();
// An independent copy: same flavour, clock, times and current directory; a
// fresh injector whose bytes used are the copy's file lengths; files linked
// under several names become independent files.
MemFs deep_clone(const MemFs& fs);

// A new empty in-memory file system behind a shared handle: Atari TOS with
// strict 8.3 names and drive letters, or Posix.
std::shared_ptr<FileSystem> shared_atari_mem_fs();
std::shared_ptr<FileSystem> shared_posix_mem_fs();

}  // namespace fs
