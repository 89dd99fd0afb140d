/*
 * Delegates file-system calls to another file system held in base_: arguments go through
 * unchanged, and the result, value or error, comes back as the base gave it. No paths are
 * rewritten, no results are cached and no failures are translated here. Each call goes straight to
 * the base's own method, not back through this object. An override in a wrapper therefore affects
 * only callers of that one method, so a wrapper that changes how one operation behaves has to
 * consider the related ones too.
 */
#include "fs/src/forwarding_fs.hpp"

namespace fs {

void ForwardingFs::describe(std::string& out) const { base_.describe(out); }

bool ForwardingFs::is_host() const { return base_.is_host(); }

std::expected<std::vector<std::uint8_t>, IoError> ForwardingFs::read_file(
    std::string_view path) const {
  return base_.read_file(path);
}

// Asks the base for text directly, without going through this object's read_file, so a wrapper
// that overrides read_file alone leaves text reads as they were.
std::expected<std::string, IoError> ForwardingFs::read_to_string(std::string_view path) const {
  return base_.read_to_string(path);
}

std::expected<void, IoError> ForwardingFs::write_file(std::string_view path,
                                                      std::span<const std::uint8_t> bytes) const {
  return base_.write_file(path, bytes);
}

// Both paths are resolved by the base, and the copying happens inside it; a wrapper's read_file
// and write_file take no part.
std::expected<std::uint64_t, IoError> ForwardingFs::copy_file(std::string_view from,
                                                              std::string_view to) const {
  return base_.copy_file(from, to);
}

std::expected<void, IoError> ForwardingFs::rename(std::string_view from,
                                                  std::string_view to) const {
  return base_.rename(from, to);
}

std::expected<void, IoError> ForwardingFs::remove_file(std::string_view path) const {
  return base_.remove_file(path);
}

std::expected<void, IoError> ForwardingFs::remove_dir(std::string_view path) const {
  return base_.remove_dir(path);
}

// The base does the whole removal by its own means, so overriding remove_file or remove_dir does
// not intercept the entries removed here.
std::expected<void, IoError> ForwardingFs::remove_dir_all(std::string_view path) const {
  return base_.remove_dir_all(path);
}

std::expected<void, IoError> ForwardingFs::create_dir(std::string_view path) const {
  return base_.create_dir(path);
}

std::expected<void, IoError> ForwardingFs::create_dir_all(std::string_view path) const {
  return base_.create_dir_all(path);
}

// The result is a plain bool with no error channel. A wrapper that hides paths or makes metadata
// fail must override this as well, or the two answers disagree.
bool ForwardingFs::exists(std::string_view path) const { return base_.exists(path); }

std::expected<FsMetadata, IoError> ForwardingFs::metadata(std::string_view path) const {
  return base_.metadata(path);
}

std::expected<FsMetadata, IoError> ForwardingFs::symlink_metadata(std::string_view path) const {
  return base_.symlink_metadata(path);
}

std::expected<void, IoError> ForwardingFs::set_readonly(std::string_view path,
                                                        FsPermissions permissions) const {
  return base_.set_readonly(path, permissions);
}

std::expected<std::vector<FsDirEntry>, IoError> ForwardingFs::read_dir(
    std::string_view path) const {
  return base_.read_dir(path);
}

std::expected<std::string, IoError> ForwardingFs::canonicalize(std::string_view path) const {
  return base_.canonicalize(path);
}

std::expected<DosAttributes, IoError> ForwardingFs::dos_attributes(std::string_view path) const {
  return base_.dos_attributes(path);
}

std::expected<void, IoError> ForwardingFs::symlink_file(std::string_view target,
                                                        std::string_view link) const {
  return base_.symlink_file(target, link);
}

std::expected<void, IoError> ForwardingFs::symlink_dir(std::string_view target,
                                                       std::string_view link) const {
  return base_.symlink_dir(target, link);
}

std::expected<std::string, IoError> ForwardingFs::read_link(std::string_view path) const {
  return base_.read_link(path);
}

std::expected<void, IoError> ForwardingFs::hard_link(std::string_view existing,
                                                     std::string_view link) const {
  return base_.hard_link(existing, link);
}

// The handle is the base's own, passed on to the caller as its owner. Later reads and writes on it
// do not come back through this object, so a wrapper that must see them has to wrap the handle.
std::expected<std::unique_ptr<FileHandle>, IoError> ForwardingFs::open_with(
    std::string_view path, const OpenOptions& options) const {
  return base_.open_with(path, options);
}

}  // namespace fs
