#include "fs/src/host_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fs::host_io {
namespace {

constexpr int dir_open_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in the directory open as `dirfd`, without "." and "..".
std::expected<std::vector<std::string>, IoError> list_names(int dirfd) {
  const int dup_fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return std::unexpected(IoError::last_os_error());
  DIR* dir = ::fdopendir(dup_fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(dup_fd);
    return std::unexpected(IoError::from_os_error(err));
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return std::unexpected(IoError::from_os_error(err));
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

std::expected<void, IoError> remove_contents(int dirfd);

// Empties the directory `name` of `dirfd`, open as `child` (closed here), and
// removes it; one that vanished meanwhile is no error.
std::expected<void, IoError> remove_open_dir_at(int dirfd, const std::string& name, int child) {
  Fd child_fd(child);
  if (auto r = remove_contents(child_fd.get()); !r) return r;
  if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return std::unexpected(IoError::last_os_error());
  }
  return {};
}

// Removes `name` inside `dirfd`: a directory with its contents, anything else
// (a link included) by unlinking it. An entry that vanished meanwhile is no error.
std::expected<void, IoError> remove_entry_at(int dirfd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(IoError::last_os_error());
  }
  if (S_ISDIR(st.st_mode)) {
    const int child = ::openat(dirfd, name.c_str(), dir_open_flags);
    if (child < 0) {
      const int err = errno;
      if (err == ENOENT) return {};
      // Replaced by a link or a file after the check: remove that instead.
      if (err != ELOOP && err != ENOTDIR) return std::unexpected(IoError::from_os_error(err));
    } else {
      return remove_open_dir_at(dirfd, name, child);
    }
  }
  if (::unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  if (errno == EISDIR) {
    // A directory swapped in after the check: walk it through its descriptor.
    const int child = ::openat(dirfd, name.c_str(), dir_open_flags);
    if (child < 0) return std::unexpected(IoError::last_os_error());
    return remove_open_dir_at(dirfd, name, child);
  }
  return std::unexpected(IoError::last_os_error());
}

std::expected<void, IoError> remove_contents(int dirfd) {
  auto names = list_names(dirfd);
  if (!names) return std::unexpected(std::move(names.error()));
  for (const auto& name : *names) {
    if (auto r = remove_entry_at(dirfd, name); !r) return r;
  }
  return {};
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, IoError> c_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "path contains a NUL byte"));
  }
  return std::string(path);
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::expected<void, IoError> remove_file(std::string_view path) {
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  if (::unlink(p->c_str()) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<void, IoError> rename(std::string_view from, std::string_view to) {
  auto f = c_path(from);
  if (!f) return std::unexpected(std::move(f.error()));
  auto t = c_path(to);
  if (!t) return std::unexpected(std::move(t.error()));
  if (::rename(f->c_str(), t->c_str()) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<void, IoError> remove_tree(std::string_view path) {
  // A trailing '/' makes the kernel resolve a final symbolic link even under
  // O_NOFOLLOW, so "link/" would empty the link's target: drop it first.
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  const int fd = ::open(p->c_str(), dir_open_flags);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP || err == ENOTDIR) {
      struct stat st {};
      if (::lstat(p->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (::unlink(p->c_str()) != 0) return std::unexpected(IoError::last_os_error());
        return {};
      }
    }
    return std::unexpected(IoError::from_os_error(err));
  }
  {
    Fd dir_fd(fd);
    if (auto r = remove_contents(dir_fd.get()); !r) return r;
  }
  if (::rmdir(p->c_str()) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

}  // namespace fs::host_io
