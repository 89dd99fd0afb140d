/*
 * Screens reads so that they reach the underlying file system only for regular files. Whole reads,
 * and opens that ask for reading, go through check_read, which first examines the path and then
 * calls the virtual admit_read, where a derived view can refuse more. Only when both succeed is
 * the call forwarded to base().
 */
#include "fs/src/regular_file.hpp"

#include <string>

#include "fs/src/host_io.hpp"
#include "fs/src/traits.hpp"

namespace fs {

std::expected<void, IoError> require_regular_file(const FileSystem& fs, std::string_view path) {
  // The host's metadata takes FIFOs and devices for files, so the host is
  // asked itself.
  bool regular = true;
  if (fs.is_host()) {
    // A failed examination counts as regular, so the read that follows reports the real error,
    // such as a missing file.
    regular = host_io::is_regular_file(path).value_or(true);
  } else if (const auto metadata = fs.metadata(path)) {
    regular = metadata->is_file;
  }
  if (!regular) {
    return io_failure(IoErrorKind::InvalidInput, std::string(path) + ": not a regular file");
  }
  return {};
}

std::expected<void, IoError> RegularReadsFs::admit_read(std::string_view, bool) const {
  return {};
}

std::expected<void, IoError> RegularReadsFs::check_read(std::string_view path, bool whole) const {
  if (auto regular = require_regular_file(base(), path); !regular) return regular;
  return admit_read(path, whole);
}

std::expected<std::vector<std::uint8_t>, IoError> RegularReadsFs::read_file(
    std::string_view path) const {
  if (auto admitted = check_read(path, true); !admitted) return std::unexpected(admitted.error());
  return base().read_file(path);
}

std::expected<std::string, IoError> RegularReadsFs::read_to_string(std::string_view path) const {
  if (auto admitted = check_read(path, true); !admitted) return std::unexpected(admitted.error());
  return base().read_to_string(path);
}

std::expected<std::unique_ptr<FileHandle>, IoError> RegularReadsFs::open_with(
    std::string_view path, const OpenOptions& options) const {
  // An open without read access skips the check, so admit_read does not see it.
  if (options.read) {
    if (auto admitted = check_read(path, false); !admitted) {
      return std::unexpected(admitted.error());
    }
  }
  return base().open_with(path, options);
}

}  // namespace fs
