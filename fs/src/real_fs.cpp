/*
 * Carries out file system operations on the Linux host through system calls and reports failures
 * as IoError values. Where a method makes the call itself, its path first passes through c_path,
 * whose error is returned before the call is made. A failed call is turned into an error from
 * errno straight away, since later calls may overwrite it. Status queries by path, by directory
 * entry and by open descriptor meet in stat_at, so they fill FsMetadata by the same rules.
 * open_with hands its descriptor to a RealFileHandle, which owns it until destruction.
 */
#include "fs/src/real_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "fs/src/host_io.hpp"
#include "fs/src/utf8.hpp"

namespace fs {
namespace {

using host_io::c_path;
using host_io::Fd;

// The host's own mode bits are not passed on: FsPermissions carries one of these two values, so a
// 0755 file reports 0644 and a 0555 file 0444.
constexpr std::uint32_t mode_readonly = 0444;
constexpr std::uint32_t mode_writable = 0644;
// The most one read or write call takes, as Linux limits it anyway.
constexpr std::size_t max_io_chunk = 0x7ffff000;

std::unexpected<IoError> os_error() { return std::unexpected(IoError::last_os_error()); }

FileTime file_time(const statx_timestamp& t) {
  return file_time_from_timestamp(t.tv_sec, t.tv_nsec);
}

// FsMetadata from the host's status record. The host has no hidden, system or
// volume-label attributes; a file is read-only when no write bit is set.
FsMetadata metadata_from_statx(const struct statx& st) {
  FsMetadata md;
  const bool is_symlink = S_ISLNK(st.stx_mode);
  const bool is_dir = S_ISDIR(st.stx_mode);
  const bool readonly = (st.stx_mode & 0222) == 0;
  md.permissions = FsPermissions{readonly ? mode_readonly : mode_writable, readonly};
  md.len = st.stx_size;
  md.modified = file_time(st.stx_mtime);
  md.accessed = file_time(st.stx_atime);
  // Filesystems that keep no birth time leave STATX_BTIME unset in the returned mask; the
  // modification time is used then.
  md.created = (st.stx_mask & STATX_BTIME) != 0 ? file_time(st.stx_btime) : md.modified;
  md.nlink = st.stx_nlink;
  md.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  md.ino = st.stx_ino;
  md.changed = file_time(st.stx_ctime);
  if (md.changed.ticks <= 0) md.changed = FileTime{unix_epoch_ticks};
  md.is_symlink = is_symlink;
  md.is_dir = is_dir && !is_symlink;
  // Everything that is neither directory nor link counts as a file, so devices, sockets and pipes
  // do too and also get the archive flag.
  md.is_file = !md.is_dir && !md.is_symlink;
  md.dos_attributes.readonly = readonly;
  md.dos_attributes.directory = md.is_dir;
  md.dos_attributes.archive = md.is_file;
  return md;
}

// What a directory listing knows of an entry it cannot inspect: its type
// from the directory itself, and the defaults of an entry whose identity
// cannot be read (one link, device and inode 0, times at the Unix epoch).
std::optional<FsMetadata> metadata_from_dirent_type(unsigned char type) {
  FsMetadata md;
  switch (type) {
    case DT_DIR: md.is_dir = true; break;
    case DT_LNK: md.is_symlink = true; break;
    // Filesystems may leave the type out of their directory entries; without it the caller has to
    // report its own error.
    case DT_UNKNOWN: return std::nullopt;
    default: md.is_file = true; break;
  }
  md.permissions = FsPermissions{mode_writable, false};
  md.modified = md.accessed = md.created = FileTime{unix_epoch_ticks};
  md.nlink = 1;
  md.dos_attributes.directory = md.is_dir;
  md.dos_attributes.archive = md.is_file;
  return md;
}

// Birth time is not part of the basic set and has to be asked for by itself.
constexpr unsigned statx_mask = STATX_BASIC_STATS | STATX_BTIME;

// A relative path is looked up from dirfd: AT_FDCWD for the working directory, an open directory
// for its entries or, with an empty path and AT_EMPTY_PATH, the file behind the descriptor itself.
std::expected<FsMetadata, IoError> stat_at(int dirfd, const char* path, int flags) {
  struct statx st {};
  if (::statx(dirfd, path, flags, statx_mask, &st) != 0) return os_error();
  return metadata_from_statx(st);
}

std::expected<FsMetadata, IoError> stat_path(std::string_view path, bool follow) {
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  return stat_at(AT_FDCWD, p->c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

// Appends everything left in `fd` to `out` (bytes or text). Room reserved for
// the whole file is filled first; only when it is full is a small probe read
// made before growing, so a file read into exactly its size is never copied
// into a buffer twice as large just to find its end.
template <typename Buffer>
std::expected<void, IoError> read_all_fd(int fd, Buffer& out) {
  // A 10000-byte file with room for 10001 takes two reads: the first fills 10000, the second asks
  // for the one spare byte and gets 0, which is the end. A buffer without room starts with the
  // probe instead.
  for (;;) {
    if (out.size() == out.capacity()) {
      std::array<char, 64> probe;
      const ssize_t n = ::read(fd, probe.data(), probe.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error();
      }
      if (n == 0) return {};
      out.insert(out.end(), probe.begin(), probe.begin() + n);
      // After a full probe of 64 bytes the room becomes 8192; once more than 4096 bytes are held
      // it is twice the size, which keeps reads and copies few for files of unknown length.
      out.reserve(std::max<std::size_t>(out.size() * 2, 8192));
      continue;
    }
    const std::size_t old = out.size();
    ssize_t n = 0;
    int err = 0;
    // Reads into the room after the bytes held and returns the size kept.
    const auto read_tail = [&](auto* data, std::size_t size) {
      n = ::read(fd, data + old, std::min(size - old, max_io_chunk));
      // Saved here because resizing the buffer afterwards may change errno.
      err = errno;
      // A failed read returns -1; clamping it to 0 keeps exactly the bytes held before.
      return old + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    };
    if constexpr (std::is_same_v<Buffer, std::string>) {
      // The room is read into as it is: zero-filling a source's worth of
      // bytes first would be thrown away at once.
      out.resize_and_overwrite(out.capacity(), read_tail);
    } else {
      out.resize(out.capacity());
      out.resize(read_tail(out.data(), out.size()));
    }
    if (n < 0) {
      if (err == EINTR) continue;
      return std::unexpected(IoError::from_os_error(err));
    }
    if (n == 0) return {};
  }
}

// Reads the whole file at `path` into a byte or text buffer.
template <typename Buffer>
std::expected<Buffer, IoError> read_whole_file(std::string_view path) {
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  Fd fd(::open(p->c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_error();
  Buffer out;
  struct stat st {};
  // The size is only a hint: files under /proc can report 0 although they have content, and a file
  // may grow while it is read. The extra byte leaves room to meet the end of the file without a
  // probe.
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    out.reserve(static_cast<std::size_t>(st.st_size) + 1);
  }
  if (auto r = read_all_fd(fd.get(), out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<void, IoError> write_all_fd(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), max_io_chunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (n == 0) {
      return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Sets or clears write permission. Clearing read-only adds only the owner's
// write bit: a file never becomes group- or world-writable this way.
std::expected<void, IoError> apply_readonly(const std::string& path, bool readonly) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error();
  // 07777 drops the file type bits and keeps set-uid, set-gid and sticky. For example 0664 becomes
  // 0444 when made read-only and 0644 when made writable again, so the group's write bit does not
  // come back.
  mode_t mode = st.st_mode & 07777;
  mode = readonly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (::chmod(path.c_str(), mode) != 0) return os_error();
  return {};
}

std::string hex_byte(std::uint8_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", static_cast<unsigned>(value));
  return buf;
}

// Everything but the last component of `path` ("/" for a name at the root),
// or nothing for a single relative name or the root itself.
std::optional<std::string_view> parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "/a//b/" was trimmed to "/a//b"; the cut at the last slash leaves "/a/", and the next loop
  // makes it "/a".
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return std::nullopt;
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return parent.empty() ? std::string_view("/") : parent;
}

bool is_directory(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries the deepest directory first and climbs only on ENOENT. With only "a" present, "a/b/c"
// fails, the inner call makes "a/b", and the second mkdir then makes "a/b/c". The recursion ends
// because a parent is shorter than its path.
std::expected<void, IoError> create_dir_all_impl(std::string_view path) {
  if (path.empty()) return {};
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  if (::mkdir(p->c_str(), 0777) == 0) return {};
  int err = errno;
  if (err == ENOENT) {
    if (auto parent = parent_of(path)) {
      if (auto r = create_dir_all_impl(*parent); !r) return r;
      if (::mkdir(p->c_str(), 0777) == 0) return {};
      err = errno;
    }
  }
  // An existing directory, or one made meanwhile by someone else, is fine.
  if (is_directory(p->c_str())) return {};
  return std::unexpected(IoError::from_os_error(err));
}

}  // namespace

// ---- RealFs -----------------------------------------------------------------

void RealFs::describe(std::string& out) const { out += "RealFs"; }

bool RealFs::is_host() const { return true; }

std::expected<std::vector<std::uint8_t>, IoError> RealFs::read_file(std::string_view path) const {
  return read_whole_file<std::vector<std::uint8_t>>(path);
}

std::expected<std::string, IoError> RealFs::read_to_string(std::string_view path) const {
  auto text = read_whole_file<std::string>(path);
  if (!text) return text;
  // Checked as a whole after reading, since a multi-byte character may be split between two reads.
  if (!is_valid_utf8(*text)) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return text;
}

std::expected<void, IoError> RealFs::write_file(std::string_view path,
                                                std::span<const std::uint8_t> bytes) const {
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  Fd fd(::open(p->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return os_error();
  return write_all_fd(fd.get(), bytes);
}

std::expected<std::uint64_t, IoError> RealFs::copy_file(std::string_view from,
                                                        std::string_view to) const {
  auto f = c_path(from);
  if (!f) return std::unexpected(std::move(f.error()));
  auto t = c_path(to);
  if (!t) return std::unexpected(std::move(t.error()));
  // The source is opened and checked before the target is touched, so a missing or unsuitable
  // source creates nothing.
  Fd src(::open(f->c_str(), O_RDONLY | O_CLOEXEC));
  if (src.get() < 0) return os_error();
  struct stat src_st {};
  if (::fstat(src.get(), &src_st) != 0) return os_error();
  if (!S_ISREG(src_st.st_mode)) {
    return std::unexpected(IoError::from_os_error(S_ISDIR(src_st.st_mode) ? EISDIR : EINVAL));
  }
  // Opened without truncation first: copying a file onto itself (or onto a
  // hard link of itself) must fail, not empty the source.
  Fd dst(::open(t->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, src_st.st_mode & 0777));
  // The mode given to open applies only to a newly created target, and later writes go through
  // this descriptor, so a read-only source mode does not block them.
  if (dst.get() < 0) return os_error();
  struct stat dst_st {};
  if (::fstat(dst.get(), &dst_st) != 0) return os_error();
  // Device and inode together identify a file whatever path or link led to it.
  if (dst_st.st_dev == src_st.st_dev && dst_st.st_ino == src_st.st_ino) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "cannot copy " + std::string(from) + " onto itself"));
  }
  if (::ftruncate(dst.get(), 0) != 0) return os_error();
  std::uint64_t copied = 0;
  std::vector<std::uint8_t> buf(65536);
  for (;;) {
    const ssize_t n = ::read(src.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (n == 0) break;
    if (auto r = write_all_fd(dst.get(), std::span(buf.data(), static_cast<std::size_t>(n)));
        !r) {
      return std::unexpected(std::move(r.error()));
    }
    copied += static_cast<std::uint64_t>(n);
  }
  // The copy carries the source's permissions, read-only included.
  if (::fchmod(dst.get(), src_st.st_mode & 07777) != 0) return os_error();
  return copied;
}

std::expected<void, IoError> RealFs::rename(std::string_view from, std::string_view to) const {
  return host_io::rename(from, to);
}

std::expected<void, IoError> RealFs::remove_file(std::string_view path) const {
  return host_io::remove_file(path);
}

std::expected<void, IoError> RealFs::remove_dir(std::string_view path) const {
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  if (::rmdir(p->c_str()) != 0) return os_error();
  return {};
}

std::expected<void, IoError> RealFs::remove_dir_all(std::string_view path) const {
  return host_io::remove_tree(path);
}

std::expected<void, IoError> RealFs::create_dir(std::string_view path) const {
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  if (::mkdir(p->c_str(), 0777) != 0) return os_error();
  return {};
}

std::expected<void, IoError> RealFs::create_dir_all(std::string_view path) const {
  return create_dir_all_impl(path);
}

// Follows links, so a dangling link does not exist here; a path that cannot be inspected, for
// example for want of search permission, is reported as absent too.
bool RealFs::exists(std::string_view path) const { return metadata(path).has_value(); }

std::expected<FsMetadata, IoError> RealFs::metadata(std::string_view path) const {
  return stat_path(path, true);
}

std::expected<FsMetadata, IoError> RealFs::symlink_metadata(std::string_view path) const {
  return stat_path(path, false);
}

std::expected<void, IoError> RealFs::set_readonly(std::string_view path,
                                                  FsPermissions permissions) const {
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  return apply_readonly(*p, permissions.readonly);
}

std::expected<std::vector<FsDirEntry>, IoError> RealFs::read_dir(std::string_view path) const {
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  DIR* dir = ::opendir(p->c_str());
  if (dir == nullptr) return os_error();
  std::vector<FsDirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It has
    // to be cleared for each entry, because the calls made in the loop may have set it.
    errno = 0;
    const dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return std::unexpected(IoError::from_os_error(err));
      return entries;
    }
    const std::string_view raw = ent->d_name;
    if (raw == "." || raw == "..") continue;
    // Looked up relative to the open directory, so the result stays right even if the directory is
    // renamed during the listing; links are described as links, not followed.
    auto md = stat_at(::dirfd(dir), ent->d_name, AT_SYMLINK_NOFOLLOW);
    if (!md) {
      // Removed since the enumeration named it: no longer an entry.
      if (md.error().raw_os_error() == ENOENT) continue;
      // An entry that cannot be inspected (a folder readable but not
      // searchable, a damaged entry) is still listed with the type the
      // directory itself records; only one of unknown type fails the listing.
      auto typed = metadata_from_dirent_type(ent->d_type);
      if (!typed) {
        ::closedir(dir);
        return std::unexpected(std::move(md.error()));
      }
      md = *typed;
    }
    // The path is built from the raw name, while the name field has bytes that are not UTF-8
    // replaced and so need not match the name on disk.
    entries.push_back(FsDirEntry{host_io::join(path, raw), utf8_lossy(raw), *md});
  }
}

std::expected<std::string, IoError> RealFs::canonicalize(std::string_view path) const {
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  // With a null buffer realpath allocates the result itself, hence the free below. It resolves
  // links and needs the path to exist.
  char* resolved = ::realpath(p->c_str(), nullptr);
  if (resolved == nullptr) return os_error();
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::expected<DosAttributes, IoError> RealFs::dos_attributes(std::string_view path) const {
  auto md = metadata(path);
  if (!md) return std::unexpected(std::move(md.error()));
  return md->dos_attributes;
}

std::expected<void, IoError> RealFs::set_dos_attributes(std::string_view path,
                                                        DosAttributes wanted) const {
  auto current = dos_attributes(path);
  if (!current) return std::unexpected(std::move(current.error()));
  // The host can change the read-only flag only; the directory flag is not
  // the caller's to change and is not compared.
  DosAttributes request = wanted;
  request.directory = current->directory;
  DosAttributes representable = *current;
  representable.readonly = wanted.readonly;
  // Compared before anything is changed, so a refused request leaves the file as it was. A file
  // reports archive set: asking for read-only with archive kept passes, asking for archive to be
  // cleared is refused.
  if (request != representable) {
    return std::unexpected(IoError(
        IoErrorKind::Unsupported, "host filesystem cannot represent GEMDOS attribute change on " +
                                      std::string(path) + ": wanted " +
                                      hex_byte(dos_attribute_byte(request)) + ", host reports " +
                                      hex_byte(dos_attribute_byte(representable))));
  }
  // Without a change chmod is not called, so the request succeeds even on a file owned by someone
  // else.
  if (wanted.readonly != current->readonly) {
    auto p = c_path(path);
    if (!p) return std::unexpected(std::move(p.error()));
    return apply_readonly(*p, wanted.readonly);
  }
  return {};
}

std::expected<void, IoError> RealFs::symlink_file(std::string_view target,
                                                  std::string_view link) const {
  auto t = c_path(target);
  if (!t) return std::unexpected(std::move(t.error()));
  auto l = c_path(link);
  if (!l) return std::unexpected(std::move(l.error()));
  // The target is stored as text and need not exist; a relative one is later read from the link's
  // own directory.
  if (::symlink(t->c_str(), l->c_str()) != 0) return os_error();
  return {};
}

std::expected<void, IoError> RealFs::symlink_dir(std::string_view target,
                                                 std::string_view link) const {
  // Links carry no file-or-directory mark on this host.
  return symlink_file(target, link);
}

std::expected<std::string, IoError> RealFs::read_link(std::string_view path) const {
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(p->c_str(), buf.data(), buf.size());
    if (n < 0) return os_error();
    // readlink cuts a long target off without saying so and adds no terminating zero. Only a count
    // below the buffer size proves it complete: a 256-byte target fills the first buffer and is
    // read again with 512.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

std::expected<void, IoError> RealFs::hard_link(std::string_view existing,
                                               std::string_view link) const {
  auto e = c_path(existing);
  if (!e) return std::unexpected(std::move(e.error()));
  auto l = c_path(link);
  if (!l) return std::unexpected(std::move(l.error()));
  // With flags 0 a symbolic link given as the existing path is itself linked, not its target.
  if (::linkat(AT_FDCWD, e->c_str(), AT_FDCWD, l->c_str(), 0) != 0) return os_error();
  return {};
}

std::expected<std::unique_ptr<FileHandle>, IoError> RealFs::open_with(
    std::string_view path, const OpenOptions& o) const {
  // Append counts as write access. With create_new the file is new and empty, so truncating
  // changes nothing, and append with truncate is allowed only in that case.
  const bool writes = o.write || o.append;
  if ((!writes && (o.truncate || o.create || o.create_new)) ||
      (o.truncate && o.append && !o.create_new)) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "creating or truncating a file requires write or append access"));
  }
  if (!o.read && !writes) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "must specify at least one of read, write, or append access"));
  }
  int flags = O_CLOEXEC;
  if (o.read && writes) {
    flags |= O_RDWR;
  } else if (writes) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (o.append) flags |= O_APPEND;
  if (o.create_new) {
    // O_EXCL makes the check and the creation one step: the open fails if the name exists, even as
    // a dangling link. create and truncate add nothing to that and are left out.
    flags |= O_CREAT | O_EXCL;
  } else {
    if (o.create) flags |= O_CREAT;
    if (o.truncate) flags |= O_TRUNC;
  }
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  const int fd = ::open(p->c_str(), flags, 0666);
  if (fd < 0) return os_error();
  // From here on the handle owns the descriptor and closes it in its destructor.
  return std::make_unique<RealFileHandle>(fd, std::string(path));
}

std::expected<TempEntry, IoError> RealFs::create_temp_file(const TempSpec& spec) const {
  return create_host_temp_entry(spec, spec.parent ? *spec.parent : temp_dir(), TempKind::File);
}

std::expected<TempEntry, IoError> RealFs::create_temp_dir(const TempSpec& spec) const {
  return create_host_temp_entry(spec, spec.parent ? *spec.parent : temp_dir(), TempKind::Dir);
}

std::shared_ptr<FileSystem> new_shared_real_fs() { return std::make_shared<RealFs>(); }

// ---- RealFileHandle ---------------------------------------------------------

RealFileHandle::RealFileHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

RealFileHandle::~RealFileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// One call only: fewer bytes than asked for are normal, 0 for a non-empty buffer means the end of
// the file, and an interrupted call is returned as an error.
std::expected<std::size_t, IoError> RealFileHandle::read(std::span<std::uint8_t> buf) {
  const ssize_t n = ::read(fd_, buf.data(), std::min(buf.size(), max_io_chunk));
  if (n < 0) return os_error();
  return static_cast<std::size_t>(n);
}

std::expected<std::size_t, IoError> RealFileHandle::write(std::span<const std::uint8_t> buf) {
  const ssize_t n = ::write(fd_, buf.data(), std::min(buf.size(), max_io_chunk));
  if (n < 0) return os_error();
  return static_cast<std::size_t>(n);
}

std::expected<std::uint64_t, IoError> RealFileHandle::seek(SeekFrom target) {
  off_t offset = 0;
  int whence = SEEK_SET;
  switch (target.origin) {
    case SeekOrigin::Start:
      // Checked because a start above the largest off_t would turn negative in the cast.
      if (target.start > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return std::unexpected(IoError::from_os_error(EINVAL));
      }
      offset = static_cast<off_t>(target.start);
      break;
    case SeekOrigin::End:
      offset = target.offset;
      whence = SEEK_END;
      break;
    case SeekOrigin::Current:
      offset = target.offset;
      whence = SEEK_CUR;
      break;
  }
  // A position past the end is allowed and the file grows only on a write there; one before the
  // start fails with EINVAL.
  const off_t pos = ::lseek(fd_, offset, whence);
  if (pos < 0) return os_error();
  return static_cast<std::uint64_t>(pos);
}

void RealFileHandle::describe(std::string& out) const {
  out += "RealFileHandle { file: File { fd: ";
  out += std::to_string(fd_);
  out += " }, path: \"";
  out += path_;
  out += "\" }";
}

std::expected<FsMetadata, IoError> RealFileHandle::metadata() {
  return stat_at(fd_, "", AT_EMPTY_PATH);
}

std::expected<void, IoError> RealFileHandle::set_len(std::uint64_t len) {
  if (len > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::unexpected(IoError::from_os_error(EINVAL));
  }
  // Extending fills with zero bytes; the file position stays where it is, even if it now lies past
  // the end.
  if (::ftruncate(fd_, static_cast<off_t>(len)) != 0) return os_error();
  return {};
}

std::expected<void, IoError> RealFileHandle::sync_all() {
  if (::fsync(fd_) != 0) return os_error();
  return {};
}

std::expected<void, IoError> RealFileHandle::sync_data() {
  if (::fdatasync(fd_) != 0) return os_error();
  return {};
}

namespace {

// flock locks belong to the open file description, so two handles of one
// process on one file exclude each other as two processes would.
std::expected<void, IoError> lock_fd(int fd, int operation) {
  if (::flock(fd, operation | LOCK_NB) == 0) return {};
  // A lock held elsewhere is an expected outcome and gets its own kind, so callers can tell it
  // from a real failure.
  if (errno == EWOULDBLOCK) return std::unexpected(IoError(IoErrorKind::WouldBlock, "would block"));
  return os_error();
}

}  // namespace

// On a handle that already holds a shared lock this asks for a conversion, which flock does by
// dropping the old lock first; a refused upgrade may leave no lock.
std::expected<void, IoError> RealFileHandle::try_lock() { return lock_fd(fd_, LOCK_EX); }

std::expected<void, IoError> RealFileHandle::try_lock_shared() { return lock_fd(fd_, LOCK_SH); }

std::expected<void, IoError> RealFileHandle::unlock() {
  if (::flock(fd_, LOCK_UN) != 0) return os_error();
  return {};
}

}  // namespace fs
