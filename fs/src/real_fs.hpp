/*
 * Declares the host side of two interfaces: a FileSystem whose operations name entries by path,
 * and a FileHandle over one open descriptor. Each fallible operation answers std::expected, so a
 * caller has to look at the result before using the value. RealFs has no fields and its methods
 * are const, which is what lets one instance be shared. Per-file state lives in the handle
 * instead, and open_with passes that to the caller as a unique_ptr, so dropping the pointer ends
 * the open file.
 */
#pragma once

#include <memory>
#include <string>

#include "fs/src/traits.hpp"

namespace fs {

// The host's own file system. Stateless; any number of threads may use it.
class RealFs final : public FileSystem {
 public:
  void describe(std::string& out) const override;
  // require_regular_file branches on this: a true answer makes it examine the path through host_io
  // instead of through metadata().
  bool is_host() const override;
  std::expected<std::vector<std::uint8_t>, IoError> read_file(
      std::string_view path) const override;
  std::expected<std::string, IoError> read_to_string(std::string_view path) const override;
  std::expected<void, IoError> write_file(std::string_view path,
                                          std::span<const std::uint8_t> bytes) const override;
  // The source comes first and the destination second, as in rename. Both are string views, so
  // swapped arguments still compile.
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
  // The first argument is what the link points at and the second is the link to make; hard_link
  // keeps the same order.
  std::expected<void, IoError> symlink_file(std::string_view target,
                                            std::string_view link) const override;
  std::expected<void, IoError> symlink_dir(std::string_view target,
                                           std::string_view link) const override;
  std::expected<std::string, IoError> read_link(std::string_view path) const override;
  std::expected<void, IoError> hard_link(std::string_view existing,
                                         std::string_view link) const override;
  std::expected<std::unique_ptr<FileHandle>, IoError> open_with(
      std::string_view path, const OpenOptions& options) const override;
  // A TempEntry that holds a host file or directory removes it on destruction, so the caller must
  // keep the answer alive for as long as it needs the entry.
  std::expected<TempEntry, IoError> create_temp_file(const TempSpec& spec) const override;
  std::expected<TempEntry, IoError> create_temp_dir(const TempSpec& spec) const override;
};

std::shared_ptr<FileSystem> new_shared_real_fs();

// An open host file; closes it when destroyed.
class RealFileHandle final : public FileHandle {
 public:
  // The handle takes over `fd`. Closing it elsewhere as well would let the destructor close a
  // number the process may have reused for another file.
  RealFileHandle(int fd, std::string path);
  // A copy would close the same descriptor twice. Deleting the copies also suppresses the implicit
  // moves, so a handle changes owner through its pointer.
  RealFileHandle(const RealFileHandle&) = delete;
  RealFileHandle& operator=(const RealFileHandle&) = delete;
  ~RealFileHandle() override;

  const std::string& path() const { return path_; }

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) override;
  std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> buf) override;
  std::expected<std::uint64_t, IoError> seek(SeekFrom target) override;
  void describe(std::string& out) const override;
  std::expected<FsMetadata, IoError> metadata() override;
  std::expected<void, IoError> set_len(std::uint64_t len) override;
  std::expected<void, IoError> sync_all() override;
  std::expected<void, IoError> sync_data() override;
  std::expected<void, IoError> try_lock() override;
  std::expected<void, IoError> try_lock_shared() override;
  std::expected<void, IoError> unlock() override;

 private:
  int fd_;
  std::string path_;
};

}  // namespace fs
