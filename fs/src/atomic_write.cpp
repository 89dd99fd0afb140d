#include "fs/src/atomic_write.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "fs/src/host_io.hpp"
#include "fs/src/path.hpp"
#include "fs/src/temp.hpp"
#include "fs/src/traits.hpp"

namespace fs {
namespace {

// Whether the existing target must be written in place: anything but a
// regular file. The host's metadata takes FIFOs and devices for files, so
// the host is asked itself.
bool is_special_target(const FileSystem& fs, std::string_view path, const FsMetadata& metadata) {
  if (fs.is_host()) return !host_io::is_regular_file(path).value_or(true);
  return !metadata.is_file && !metadata.is_dir;
}

// The mode a host product gets: the old target's, or what creating it
// afresh would have given (0666 less the umask). The temporary starts
// owner-only.
void give_host_mode(const std::string& temp, const std::string& target, bool existed) {
  struct stat st {};
  mode_t mode = 0;
  if (existed && ::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  (void)::chmod(temp.c_str(), mode);
}

}  // namespace

std::expected<void, IoError> write_file_atomically(const FileSystem& fs, std::string_view path,
                                                   std::span<const std::uint8_t> bytes) {
  std::string target(path);
  const auto metadata = fs.metadata(path);
  if (metadata) {
    if (is_special_target(fs, path, *metadata)) return fs.write_file(path, bytes);
    if (const auto link = fs.symlink_metadata(path); link && link->is_symlink) {
      if (auto resolved = fs.canonicalize(path)) target = std::move(*resolved);
    }
  }

  TempSpec spec;
  spec.prefix = ".re-rov-";
  spec.suffix = ".tmp";
  const std::optional<std::string> parent = parent_path(target);
  spec.parent = parent && !parent->empty() ? *parent : std::string(".");
  auto entry = fs.create_temp_file(spec);
  if (!entry) {
    if (entry.error().kind() == IoErrorKind::Unsupported) return fs.write_file(path, bytes);
    return std::unexpected(std::move(entry.error()));
  }
  TempFileGuard guard(std::move(*entry));
  const std::string temp = guard.entry()->path();
  if (auto written = fs.write_file(temp, bytes); !written) return written;
  if (fs.is_host()) give_host_mode(temp, target, metadata.has_value());
  if (auto persisted = std::move(guard).persist(target); !persisted) {
    return std::unexpected(std::move(persisted.error()));
  }
  return {};
}

}  // namespace fs
