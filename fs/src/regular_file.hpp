#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "fs/src/forwarding_fs.hpp"
#include "fs/src/io_error.hpp"

namespace fs {

// InvalidInput "<path>: not a regular file" when the path, links followed,
// names something other than a regular file (a directory, a FIFO, a device,
// a terminal): reading one would block, steal another stream's bytes or
// never end. Nothing when it names a regular file or cannot be examined (a
// read then fails on its own).
std::expected<void, IoError> require_regular_file(const FileSystem& fs, std::string_view path);

// A view of a file system, which it owns, that reads regular files only:
// whole reads and handles opened for reading pass require_regular_file, then
// the view's own admit_read.
class RegularReadsFs : public ForwardingFs {
 public:
  explicit RegularReadsFs(std::shared_ptr<FileSystem> base)
      : ForwardingFs(*base), owner_(std::move(base)) {}

  std::expected<std::vector<std::uint8_t>, IoError> read_file(
      std::string_view path) const override;
  std::expected<std::string, IoError> read_to_string(std::string_view path) const override;
  std::expected<std::unique_ptr<FileHandle>, IoError> open_with(
      std::string_view path, const OpenOptions& options) const override;

 protected:
  // What a view adds to a read of the regular file `path`: `whole` when it
  // is read at once rather than through a handle. Admits every read here.
  virtual std::expected<void, IoError> admit_read(std::string_view path, bool whole) const;

 private:
  std::expected<void, IoError> check_read(std::string_view path, bool whole) const;

  std::shared_ptr<FileSystem> owner_;
};

}  // namespace fs
