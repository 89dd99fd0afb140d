#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/src/io_error.hpp"
#include "fs/src/mem/nodes.hpp"

namespace fs {

class MemFs;

// Turning in-memory path texts into tree nodes. Resolved paths start at "/"
// and join every further name with join_path, so "/a/b" resolves to "/a\b"
// and, with a drive entry, "C:/a/b" to "C:A\B".

// Most symbolic links one resolution follows.
inline constexpr std::uint32_t max_symlink_depth = 32;
// Most rewrites of a trailing ".." when looking for a parent.
inline constexpr std::uint32_t max_trailing_parent_rewrites = 64;

struct ResolvedNode {
  MemNode node;      // a new holder of a shared node, a copy of a link
  std::string path;  // links and ".." replaced by where they lead
};

struct ParentLookup {
  std::string dir_path;  // resolved path of the parent directory
  SharedDir dir;
  std::string name;  // the final name as a name key
};

// Appends `tail` to `base`: a tail with a prefix replaces the base, a rooted
// tail keeps only the base's prefix, otherwise the two are joined with '\'
// unless the base is empty, ends in a separator or is a bare drive.
std::string join_path(std::string_view base, std::string_view tail);

// Appends a name found in a directory to that directory's path. Only a name
// directly under the root can be a drive ("C:" at the root is the drive C:);
// anywhere else a drive-like name is a plain name and is joined as one.
std::string join_name(std::string_view dir_path, std::string_view name);

// The path without its last component, keeping its prefix and root; none
// when it has no component ("/", "C:").
std::optional<std::string> parent_of_path(std::string_view path);

// The components of a resolved path (prefix split from a first name), for
// comparisons that ignore which separators were used.
std::vector<std::string_view> path_compare_components(std::string_view path);

// to_flavor_path of the path against the current directory.
std::string absolute_path(const MemFs& fs, std::string_view path);

// The lookup names: name keys of drive and normal components, ".." kept, the
// root and "." dropped.
std::vector<std::string> path_names(const MemFs& fs, std::string_view path);

std::expected<ResolvedNode, IoError> resolve_node(const MemFs& fs, std::string_view path,
                                                  bool follow_final, std::uint32_t count);

// The directory that holds (or is to hold) the final name of an absolute path.
std::expected<ParentLookup, IoError> resolve_parent(const MemFs& fs, std::string_view path);

std::expected<std::pair<SharedDir, std::string>, IoError> parent_dir_and_name(
    const MemFs& fs, std::string_view path);

// The absolute path to open or create: a final symbolic link (chain) replaced
// by its target.
std::expected<std::string, IoError> resolve_final_link(const MemFs& fs, std::string_view path);

}  // namespace fs
