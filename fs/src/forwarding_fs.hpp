/*
 * Gives file-system wrappers a base class whose only state is a reference to the wrapped file
 * system. A derived class passes that file system to the constructor, overrides the operations it
 * alters, and reaches the unaltered behaviour through base(). Wrappers can be stacked, since the
 * wrapped object may itself be a forwarding one; a call then travels inward one layer at a time
 * until a layer answers it.
 */
#pragma once

#include "fs/src/traits.hpp"

namespace fs {

// A file system that passes every operation to another one, borrowed, so a
// wrapper overrides only what it changes. The interface's default operations
// (set_dos_attributes, create_file, open_file, the temporary entries) are
// not forwarded: a wrapper keeps the defaults unless it supplies its own.
class ForwardingFs : public FileSystem {
 public:
  // Stores a reference only, so the base must outlive this object; passing a temporary would leave
  // the reference dangling once the full expression ends.
  explicit ForwardingFs(const FileSystem& base) : base_(base) {}

  // The way for a derived class to reach the wrapped file system, as the member itself is private.
  // Calling base().read_file(path) inside an override of read_file skips the override and so
  // cannot recurse.
  const FileSystem& base() const { return base_; }

  void describe(std::string& out) const override;
  bool is_host() const override;
  std::expected<std::vector<std::uint8_t>, IoError> read_file(
      std::string_view path) const override;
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
  // Forwarded separately from metadata, so the base decides how the two relate.
  bool exists(std::string_view path) const override;
  std::expected<FsMetadata, IoError> metadata(std::string_view path) const override;
  std::expected<FsMetadata, IoError> symlink_metadata(std::string_view path) const override;
  std::expected<void, IoError> set_readonly(std::string_view path,
                                            FsPermissions permissions) const override;
  std::expected<std::vector<FsDirEntry>, IoError> read_dir(std::string_view path) const override;
  std::expected<std::string, IoError> canonicalize(std::string_view path) const override;
  std::expected<DosAttributes, IoError> dos_attributes(std::string_view path) const override;
  std::expected<void, IoError> symlink_file(std::string_view target,
                                            std::string_view link) const override;
  std::expected<void, IoError> symlink_dir(std::string_view target,
                                           std::string_view link) const override;
  std::expected<std::string, IoError> read_link(std::string_view path) const override;
  std::expected<void, IoError> hard_link(std::string_view existing,
                                         std::string_view link) const override;
  std::expected<std::unique_ptr<FileHandle>, IoError> open_with(
      std::string_view path, const OpenOptions& options) const override;

 private:
  // Not owned and never destroyed here. Being a reference, it cannot be pointed at another file
  // system later, and it makes the class non-assignable.
  const FileSystem& base_;
};

}  // namespace fs
