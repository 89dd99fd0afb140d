/*
 * Turns path text into nodes of the in-memory tree. A path is made absolute against the current
 * directory and split into names in the form the directories use as keys, then walked from the
 * root one directory lock at a time. One walk yields the node itself, another stops at the parent
 * so that the last name may be missing or a link, and a third follows only the final links. Links
 * and ".." restart the walk from the root, with limits that end cycles. Results are snapshots: the
 * tree may change once the locks are released, so callers recheck under their own lock.
 */
#include "fs/src/mem/resolve.hpp"

#include "fs/src/flavor.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/src/path.hpp"
#include "fs/src/utf8.hpp"

namespace fs {

namespace {

IoError too_many_links() {
  return IoError(IoErrorKind::Other, "Too many levels of symbolic links");
}

}  // namespace

// Joins as a link target is read: a tail with its own prefix replaces the base, a rooted tail
// keeps only the base's prefix, and other tails are appended. Joining "/a" and "b" gives "/a\b".
std::string join_path(std::string_view base, std::string_view tail) {
  if (path_prefix_length(tail) > 0) {
    return std::string(tail);
  }
  std::string joined;
  if (!tail.empty() && is_path_separator(tail.front())) {
    joined.append(base.substr(0, path_prefix_length(base)));
    joined.append(tail);
    return joined;
  }
  joined.append(base);
  bool bare_drive = base.size() == 2 && starts_with_drive(base);
  if (!base.empty() && !is_path_separator(base.back()) && !bare_drive) {
    joined.push_back('\\');
  }
  joined.append(tail);
  return joined;
}

// Takes `name` as one entry and does not interpret it, so below the root a drive-like name is
// appended instead of replacing the path. Directly under "/" it goes through `join_path`, where
// such a name stands alone.
std::string join_name(std::string_view dir_path, std::string_view name) {
  if (dir_path == "/") {
    return join_path(dir_path, name);
  }
  std::string joined(dir_path);
  const bool bare_drive = dir_path.size() == 2 && starts_with_drive(dir_path);
  if (!dir_path.empty() && !is_path_separator(dir_path.back()) && !bare_drive) {
    joined.push_back('\\');
  }
  joined.append(name);
  return joined;
}

// Works on the text alone. "/a\b" gives "/a", "/a" gives "/", a lone relative name gives an empty
// string, and "/" gives no value. A ".." is cut off like any other component.
std::optional<std::string> parent_of_path(std::string_view path) {
  std::size_t prefix = path_prefix_length(path);
  std::size_t root_end = prefix;
  if (root_end < path.size() && is_path_separator(path[root_end])) {
    ++root_end;
  }
  std::size_t end = path.size();
  while (end > root_end && is_path_separator(path[end - 1])) {
    --end;
  }
  if (end <= root_end) {
    return std::nullopt;  // no component
  }
  std::size_t start = end;
  while (start > root_end && !is_path_separator(path[start - 1])) {
    --start;
  }
  // Drop the separators before the removed component, but not the root.
  while (start > root_end && is_path_separator(path[start - 1])) {
    --start;
  }
  return std::string(path.substr(0, start));
}

// The components are views into `path`, so its text must outlive them.
std::vector<std::string_view> path_compare_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t prefix = path_prefix_length(path);
  if (prefix > 0) {
    components.push_back(path.substr(0, prefix));
  }
  for (std::string_view segment : path_segments(path.substr(prefix))) {
    components.push_back(segment);
  }
  return components;
}

std::string absolute_path(const MemFs& fs, std::string_view path) {
  return to_flavor_path(fs.flavor(), fs.get_current_dir(), path);
}

// A drive becomes an ordinary first name, so it is looked up as an entry of the root. Root and "."
// add nothing, which makes "/" an empty list, while ".." is kept because its meaning depends on
// links met before it.
std::vector<std::string> path_names(const MemFs& fs, std::string_view path) {
  std::vector<std::string> names;
  for (PathComponent& component : split_components(utf8_lossy(path))) {
    switch (component.kind) {
      case PathComponent::Kind::Drive:
      case PathComponent::Kind::Normal:
        names.push_back(name_key(fs.flavor(), component.text));
        break;
      case PathComponent::Kind::Parent:
        names.emplace_back("..");
        break;
      case PathComponent::Kind::Root:
      case PathComponent::Kind::Current:
        break;
    }
  }
  return names;
}

// `count` is the number of links already followed on the way here. Nested calls receive it and
// count on, so a link to itself fails once it passes `max_symlink_depth` instead of recursing
// without end.
std::expected<ResolvedNode, IoError> resolve_node(const MemFs& fs, std::string_view path,
                                                  bool follow_final, std::uint32_t count) {
  std::string absolute = absolute_path(fs, path);
  std::vector<std::string> names = path_names(fs, absolute);
  ResolvedNode current{fs.root(), "/"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const bool last = i + 1 == names.size();
    if (name == "..") {
      // The node before ".." is not examined: a file's ".." is its
      // directory.
      std::string parent = parent_of_path(current.path).value_or("/");
      auto resolved = resolve_node(fs, parent, true, count);
      if (!resolved) {
        return resolved;
      }
      current = std::move(*resolved);
      continue;
    }
    // A nested resolution that kept its final link leaves a link here.
    while (const Symlink* link = as_symlink(current.node)) {
      // Example: for "/l/x" with `follow_final` false, where `l` links to `m` and `m` is a link
      // too, the nested call stops at `m`. It must be followed here before `x` can be looked up.
      if (++count > max_symlink_depth) {
        return std::unexpected(too_many_links());
      }
      std::string base = parent_of_path(current.path).value_or("/");
      auto resolved = resolve_node(fs, join_path(base, link->target), follow_final, count);
      if (!resolved) {
        return resolved;
      }
      current = std::move(*resolved);
    }
    const SharedDir* dir = as_dir(current.node);
    if (!dir) {
      return io_failure(IoErrorKind::NotADirectory, "Component '" + name + "' is not a directory");
    }
    // The node is copied out so that the directory lock ends before a link is resolved; that walk
    // starts at the root and may pass this directory again.
    std::optional<MemNode> entry;
    {
      auto locked = (*dir)->read();
      auto found = locked->entries.find(name);
      if (found != locked->entries.end()) {
        entry = found->second;
      }
    }
    if (!entry) {
      return io_failure(IoErrorKind::NotFound, "Path component not found: '" + name + "'");
    }
    std::string joined = join_name(current.path, name);
    const Symlink* link = as_symlink(*entry);
    if (last && (!follow_final || !link)) {
      return ResolvedNode{std::move(*entry), std::move(joined)};
    }
    if (link) {
      if (++count > max_symlink_depth) {
        return std::unexpected(too_many_links());
      }
      // A relative target counts from the directory that holds the link, which is `current.path`
      // before the link's name is added.
      auto resolved = resolve_node(fs, join_path(current.path, link->target), follow_final, count);
      if (!resolved) {
        return resolved;
      }
      current = std::move(*resolved);
    } else {
      current = ResolvedNode{std::move(*entry), std::move(joined)};
    }
  }
  // Reached for the root itself, after a trailing "..", and after a final link was followed.
  return current;
}

// Finds the directory that holds the last name, without asking whether that name exists. Callers
// must still lock the directory, check `detached` and search for the name.
std::expected<ParentLookup, IoError> resolve_parent(const MemFs& fs, std::string_view path) {
  std::string p(path);
  std::uint32_t rewrites = 0;
  while (true) {
    std::vector<std::string> names = path_names(fs, p);
    if (names.empty()) {
      return io_failure(IoErrorKind::InvalidInput, "Cannot perform operation on root directory");
    }
    if (names.back() == "..") {
      // A trailing ".." is resolved physically: the parent of where a
      // link leads, not of the link's name.
      if (rewrites == max_trailing_parent_rewrites) {
        return io_failure(IoErrorKind::InvalidInput,
                          "Too many trailing '..' components in '" + std::string(path) + "'");
      }
      // With `l` linking to "/a/b", "/l/.." resolves to "/a", and the next round yields the root
      // as parent and `a` as name.
      auto resolved = resolve_node(fs, p, true, 0);
      if (!resolved) {
        return std::unexpected(std::move(resolved.error()));
      }
      // The same components again mean the rewrite made no progress, so another round could not
      // help.
      if (path_compare_components(resolved->path) == path_compare_components(p)) {
        return io_failure(IoErrorKind::InvalidInput,
                          "Cannot resolve trailing '..' in '" + std::string(path) + "'");
      }
      p = std::move(resolved->path);
      ++rewrites;
      continue;
    }
    std::string parent_text = "/";
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      parent_text = join_name(parent_text, names[i]);
    }
    auto resolved = resolve_node(fs, parent_text, true, 0);
    if (!resolved) {
      return std::unexpected(std::move(resolved.error()));
    }
    if (const SharedDir* dir = as_dir(resolved->node)) {
      return ParentLookup{std::move(resolved->path), *dir, std::move(names.back())};
    }
    return io_failure(IoErrorKind::NotADirectory,
                      "Parent '" + parent_text + "' is a file, not a directory");
  }
}

std::expected<std::pair<SharedDir, std::string>, IoError> parent_dir_and_name(
    const MemFs& fs, std::string_view path) {
  auto lookup = resolve_parent(fs, path);
  if (!lookup) {
    return std::unexpected(std::move(lookup.error()));
  }
  return std::pair{std::move(lookup->dir), std::move(lookup->name)};
}

// Unlike `resolve_node`, a missing last name is a success here, which lets opening and writing
// create a file through a link whose target does not exist yet.
std::expected<std::string, IoError> resolve_final_link(const MemFs& fs, std::string_view path) {
  std::string p = absolute_path(fs, path);
  std::uint32_t replaced = 0;
  while (true) {
    auto lookup = resolve_parent(fs, p);
    if (!lookup) {
      return std::unexpected(std::move(lookup.error()));
    }
    std::optional<std::string> target;
    {
      auto locked = lookup->dir->read();
      auto found = locked->entries.find(lookup->name);
      if (found != locked->entries.end()) {
        if (const Symlink* link = as_symlink(found->second)) {
          target = link->target;
        }
      }
    }
    if (!target) {
      return p;
    }
    if (replaced == max_symlink_depth) {
      return std::unexpected(too_many_links());
    }
    // A relative target replaces the link's name in its own directory: "/d\l" linking to "b"
    // becomes "/d\b". The next round tests that name in turn.
    p = absolute_path(fs, join_path(parent_of_path(p).value_or("/"), *target));
    ++replaced;
  }
}

std::string MemFs::get_current_dir() const { return *current_dir_->read(); }

std::expected<void, IoError> MemFs::set_current_dir(std::string_view path) const {
  std::string absolute = absolute_path(*this, path);
  // Resolved only to prove that the path leads to a directory. Nothing holds on to that directory
  // afterwards, so it can still be removed while it is the current one.
  auto resolved = resolve_node(*this, absolute, true, 0);
  if (!resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  if (!as_dir(resolved->node)) {
    return io_failure(IoErrorKind::NotADirectory, "Cannot set CWD to a non-directory");
  }
  // The absolute text, not the resolved path: a directory reached through a
  // link keeps the link in the current directory.
  *current_dir_->write() = std::move(absolute);
  return {};
}

}  // namespace fs
