#include "fs/src/host_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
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

// One directory of the walk below the tree's top: its identity, so that the
// walk can climb back to it through ".." and know it is the same directory,
// its name in its parent, and the names in it still to remove.
struct Level {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
  std::vector<std::string> names;
  std::size_t next = 0;
};

std::expected<Level, IoError> enter_level(int fd, std::string name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::last_os_error());
  auto names = list_names(fd);
  if (!names) return std::unexpected(std::move(names.error()));
  return Level{st.st_dev, st.st_ino, std::move(name), std::move(*names), 0};
}

// Empties the directory open as `top` (named `top_name` in `parent`) and
// removes it. The walk holds one descriptor of its own at any depth: it goes
// down through openat(O_NOFOLLOW) of each subdirectory and comes back up
// through "..", checking that ".." is still the directory it came from, so a
// tree deeper than the descriptor limit is removed, and one moved or swapped
// for a link during the walk is never left for somewhere else.
std::expected<void, IoError> remove_open_tree(int parent, const std::string& top_name, int top) {
  auto first = enter_level(top, top_name);
  if (!first) {
    ::close(top);
    return std::unexpected(std::move(first.error()));
  }
  std::vector<Level> levels;
  levels.push_back(std::move(*first));
  int current = top;
  const auto fail = [&current](IoError error) -> std::expected<void, IoError> {
    ::close(current);
    return std::unexpected(std::move(error));
  };
  for (;;) {
    Level& level = levels.back();
    if (level.next == level.names.size()) {
      if (levels.size() == 1) break;
      const int up = ::openat(current, "..", dir_open_flags);
      if (up < 0) return fail(IoError::last_os_error());
      struct stat st {};
      const Level& above = levels[levels.size() - 2];
      if (::fstat(up, &st) != 0 || st.st_dev != above.dev || st.st_ino != above.ino) {
        ::close(up);
        return fail(IoError(IoErrorKind::Other, "directory tree moved while being removed"));
      }
      ::close(current);
      current = up;
      if (::unlinkat(current, level.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        return fail(IoError::last_os_error());
      }
      levels.pop_back();
      continue;
    }
    const std::string& name = level.names[level.next++];
    struct stat st {};
    if (::fstatat(current, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return fail(IoError::last_os_error());
    }
    bool is_dir = S_ISDIR(st.st_mode);
    if (!is_dir) {
      if (::unlinkat(current, name.c_str(), 0) == 0 || errno == ENOENT) continue;
      // A directory swapped in after the check is walked like any other.
      if (errno != EISDIR) return fail(IoError::last_os_error());
      is_dir = true;
    }
    const int child = ::openat(current, name.c_str(), dir_open_flags);
    if (child < 0) {
      const int err = errno;
      if (err == ENOENT) continue;
      // Replaced by a link or a file after the check: remove that instead.
      if (err != ELOOP && err != ENOTDIR) return fail(IoError::from_os_error(err));
      if (::unlinkat(current, name.c_str(), 0) == 0 || errno == ENOENT) continue;
      return fail(IoError::last_os_error());
    }
    auto entered = enter_level(child, name);
    if (!entered) {
      ::close(child);
      return fail(std::move(entered.error()));
    }
    ::close(current);
    current = child;
    levels.push_back(std::move(*entered));
  }
  ::close(current);
  if (::unlinkat(parent, top_name.c_str(), AT_REMOVEDIR) != 0) {
    return std::unexpected(IoError::last_os_error());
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

std::expected<bool, IoError> is_regular_file(std::string_view path) {
  auto p = c_path(path);
  if (!p) return std::unexpected(std::move(p.error()));
  struct stat st {};
  if (::stat(p->c_str(), &st) != 0) return std::unexpected(IoError::last_os_error());
  return S_ISREG(st.st_mode);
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
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // "dir/." or "link/.." name a directory without naming its entry in a
  // parent, and "/" has no parent: nothing could unlink them at the end, and
  // emptying them first would lose what they hold.
  if (name == "." || name == ".." || path == "/") {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "cannot remove " + std::string(path) +
                                       ": the path does not end in a name"));
  }
  auto name_text = c_path(name);
  if (!name_text) return std::unexpected(std::move(name_text.error()));
  int parent = AT_FDCWD;
  std::optional<Fd> parent_fd;
  if (slash != std::string_view::npos) {
    auto parent_path = c_path(slash == 0 ? std::string_view("/") : path.substr(0, slash));
    if (!parent_path) return std::unexpected(std::move(parent_path.error()));
    parent_fd.emplace(::open(parent_path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd->get() < 0) return std::unexpected(IoError::last_os_error());
    parent = parent_fd->get();
  }
  const int top = ::openat(parent, name_text->c_str(), dir_open_flags);
  if (top < 0) {
    const int err = errno;
    if (err == ELOOP || err == ENOTDIR) {
      // A link given as the tree is removed itself, never followed.
      struct stat st {};
      if (::fstatat(parent, name_text->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        if (::unlinkat(parent, name_text->c_str(), 0) != 0) {
          return std::unexpected(IoError::last_os_error());
        }
        return {};
      }
    }
    return std::unexpected(IoError::from_os_error(err));
  }
  return remove_open_tree(parent, *name_text, top);
}

}  // namespace fs::host_io
