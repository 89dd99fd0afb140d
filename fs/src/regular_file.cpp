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
    regular = host_io::is_regular_file(path).value_or(true);
  } else if (const auto metadata = fs.metadata(path)) {
    regular = metadata->is_file;
  }
  if (!regular) {
    return io_failure(IoErrorKind::InvalidInput, std::string(path) + ": not a regular file");
  }
  return {};
}

}  // namespace fs
