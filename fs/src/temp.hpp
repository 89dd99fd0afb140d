#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fs/src/io_error.hpp"

namespace fs {

class FileSystem;

// A request for a uniquely named temporary entry.
struct TempSpec {
  std::string prefix;
  std::string suffix;
  // Directory to make the entry in; none means the implementation's temp dir.
  std::optional<std::string> parent;
};

// Prefix "vz-fs-", no suffix, no parent.
TempSpec default_temp_spec();

// Neither the prefix nor the suffix may hold '/' or '\'.
std::expected<void, IoError> validate_temp_spec(const TempSpec& spec);

enum class TempKind : std::uint8_t { File, Dir };

// "File" or "Dir".
std::string_view temp_kind_name(TempKind kind);

// A host temporary file (K File) or directory tree (K Dir) that removes itself
// when destroyed unless released.
template <TempKind K>
class HostTemp {
 public:
  explicit HostTemp(std::string path);
  HostTemp(HostTemp&& other) noexcept;
  HostTemp& operator=(HostTemp&& other) noexcept;
  ~HostTemp();

  const std::string& path() const { return path_; }
  // Disarms the object; the entry stays.
  std::string release();

 private:
  std::string path_;
  bool armed_ = true;
};

using HostTempFile = HostTemp<TempKind::File>;
using HostTempDir = HostTemp<TempKind::Dir>;

extern template class HostTemp<TempKind::File>;
extern template class HostTemp<TempKind::Dir>;

// An entry in an in-memory file system; `fs` shares all of that file
// system's state. Dropping it alone removes nothing: the guards do.
struct MemTempEntry {
  std::shared_ptr<FileSystem> fs;
  std::string path;
  TempKind kind = TempKind::File;
};

// Implemented by file systems whose temp entries must be removable without
// the injected-fault check that their ordinary removals make.
class TempEntryRemover {
 public:
  // Removes `path` as remove_dir_all (is_dir) or remove_file would, minus the
  // fault check.
  virtual std::expected<void, IoError> remove_entry_by_kind(std::string_view path,
                                                            bool is_dir) const = 0;

 protected:
  ~TempEntryRemover() = default;
};

// A created temporary entry: a host file (HostPath), a host directory
// (HostDir) or an in-memory entry (Mem).
class TempEntry {
 public:
  using Variant = std::variant<HostTempFile, HostTempDir, MemTempEntry>;

  explicit TempEntry(HostTempFile file) : v_(std::move(file)) {}
  explicit TempEntry(HostTempDir dir) : v_(std::move(dir)) {}
  explicit TempEntry(MemTempEntry mem) : v_(std::move(mem)) {}

  const Variant& variant() const { return v_; }
  const std::string& path() const;
  // The entry is a file (HostPath, or Mem of kind File).
  bool is_file() const;

  // "HostPath(\"...\")", "HostDir(\"...\")" or
  // "Mem { fs: ..., path: \"...\", kind: File }".
  std::string debug_string() const;

  // Gives up the removal and answers the entry's path.
  std::expected<std::string, IoError> keep() &&;
  // Moves the entry to `dest` and answers `dest`. On failure the entry is
  // removed and the move's error answered.
  std::expected<std::string, IoError> persist(std::string_view dest) &&;

 private:
  template <TempKind>
  friend class TempGuard;

  // Removes the entry now; an in-memory entry through remove_file or
  // remove_dir_all, so injected faults apply.
  std::expected<void, IoError> close() &&;
  // Removes the entry now; an in-memory entry without the fault check.
  std::expected<void, IoError> discard() &&;

  Variant v_;
};

// Owns a temporary entry of kind K until it is kept, persisted, closed or
// dropped; dropping an armed guard removes the entry. persist accepts only an
// entry of kind K.
template <TempKind K>
class TempGuard {
 public:
  explicit TempGuard(TempEntry entry);
  TempGuard(TempGuard&& other) noexcept;
  TempGuard& operator=(TempGuard&& other) noexcept;
  ~TempGuard();

  bool is_armed() const { return entry_.has_value(); }
  const TempEntry* entry() const { return entry_ ? &*entry_ : nullptr; }

  std::expected<std::string, IoError> keep() &&;
  std::expected<std::string, IoError> persist(std::string_view dest) &&;
  std::expected<void, IoError> close() &&;

 private:
  // Takes the entry out, disarming the guard.
  TempEntry take();

  std::optional<TempEntry> entry_;
};

using TempFileGuard = TempGuard<TempKind::File>;
using TempDirGuard = TempGuard<TempKind::Dir>;

extern template class TempGuard<TempKind::File>;
extern template class TempGuard<TempKind::Dir>;

// Makes a host file or directory named prefix + 6 random [A-Za-z0-9] + suffix
// in `dir`, exclusively and owner-only, drawing a new name on a clash.
std::expected<TempEntry, IoError> create_host_temp_entry(const TempSpec& spec,
                                                         std::string_view dir,
                                                         TempKind kind);

}  // namespace fs
