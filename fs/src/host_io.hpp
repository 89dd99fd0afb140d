#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "fs/src/io_error.hpp"

// Linux helpers shared by the host file system and the host temporary entries.
namespace fs::host_io {

// An owned file descriptor, closed on destruction.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }

 private:
  int fd_;
};

// The path as a NUL-terminated text for the host; a path holding a NUL byte
// would name something else there, so it is refused with InvalidInput.
std::expected<std::string, IoError> c_path(std::string_view path);

// Whether the path, links followed, names a regular file (not a directory,
// a FIFO, a socket or a device).
std::expected<bool, IoError> is_regular_file(std::string_view path);

// `dir` and `name` joined by one '/' ("" + name is name).
std::string join(std::string_view dir, std::string_view name);

// Removes one directory entry that is not a directory (a link itself, not its
// target).
std::expected<void, IoError> remove_file(std::string_view path);

// Renames `from` to `to`, replacing what `to` names where the host allows.
std::expected<void, IoError> rename(std::string_view from, std::string_view to);

// Removes a directory tree. Every level is opened relative to its parent's
// descriptor with O_NOFOLLOW, so a symbolic link inside the tree, even one
// swapped in while the walk runs, is removed itself and never followed. A
// link given as `path` is removed, not followed. A path whose last component
// is "." or "..", and the root, are refused with InvalidInput before anything
// is removed. The walk holds a fixed number of descriptors at any depth.
std::expected<void, IoError> remove_tree(std::string_view path);

}  // namespace fs::host_io
