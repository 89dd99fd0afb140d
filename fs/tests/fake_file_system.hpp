/*
 * Stands in for a real file system: nothing is stored, and each operation either fails with
 * Unsupported, gives a fixed answer or returns a result the test has set. Renames, removals and
 * opens first append a line to a shared call log, so a test can check both which calls were made
 * and in what order. The derived fake adds the separate removal by kind, with its own result, so
 * that a test can tell from the log and the outcome which removal path was taken.
 */
#pragma once

// A file system for tests of the interface's default bodies and of the
// in-memory temp entries: every operation fails with Unsupported unless a
// test overrides it, and the calls that matter are recorded.

#include <string>
#include <vector>

#include "fs/src/traits.hpp"

namespace fs::testing {

// Returns std::unexpected rather than an expected, so the same return statement fits methods whose
// value would be bytes, a string, a handle or nothing.
inline std::unexpected<IoError> not_here() {
  return std::unexpected(IoError(IoErrorKind::Unsupported, "not in this fake"));
}

class FakeFileSystem : public FileSystem {
 public:
  // Calls in order, as "op path" texts.
  mutable std::vector<std::string> calls;
  // Options of each open_with call, in the order of the "open_with" entries in calls. Both lists
  // are mutable because the interface's operations are const and still have to record.
  mutable std::vector<OpenOptions> opened_with;

  void describe(std::string& out) const override { out += "FakeFs"; }
  bool is_host() const override { return false; }
  std::expected<std::vector<std::uint8_t>, IoError> read_file(std::string_view) const override {
    return not_here();
  }
  std::expected<std::string, IoError> read_to_string(std::string_view) const override {
    return not_here();
  }
  std::expected<void, IoError> write_file(std::string_view,
                                          std::span<const std::uint8_t>) const override {
    return not_here();
  }
  std::expected<std::uint64_t, IoError> copy_file(std::string_view,
                                                  std::string_view) const override {
    return not_here();
  }
  std::expected<void, IoError> rename(std::string_view from, std::string_view to) const override {
    calls.push_back("rename " + std::string(from) + " " + std::string(to));
    return rename_result;
  }
  std::expected<void, IoError> remove_file(std::string_view path) const override {
    calls.push_back("remove_file " + std::string(path));
    return remove_result;
  }
  std::expected<void, IoError> remove_dir(std::string_view) const override { return not_here(); }
  std::expected<void, IoError> remove_dir_all(std::string_view path) const override {
    calls.push_back("remove_dir_all " + std::string(path));
    return remove_result;
  }
  std::expected<void, IoError> create_dir(std::string_view) const override { return not_here(); }
  std::expected<void, IoError> create_dir_all(std::string_view) const override {
    return not_here();
  }
  // The interface leaves no room for an error here, so each path just counts as absent.
  bool exists(std::string_view) const override { return false; }
  std::expected<FsMetadata, IoError> metadata(std::string_view) const override {
    return not_here();
  }
  std::expected<FsMetadata, IoError> symlink_metadata(std::string_view) const override {
    return not_here();
  }
  std::expected<void, IoError> set_readonly(std::string_view, FsPermissions) const override {
    return not_here();
  }
  std::expected<std::vector<FsDirEntry>, IoError> read_dir(std::string_view) const override {
    return not_here();
  }
  std::expected<std::string, IoError> canonicalize(std::string_view) const override {
    return not_here();
  }
  std::expected<DosAttributes, IoError> dos_attributes(std::string_view) const override {
    return not_here();
  }
  std::expected<void, IoError> symlink_file(std::string_view, std::string_view) const override {
    return not_here();
  }
  std::expected<void, IoError> symlink_dir(std::string_view, std::string_view) const override {
    return not_here();
  }
  std::expected<std::string, IoError> read_link(std::string_view) const override {
    return not_here();
  }
  std::expected<void, IoError> hard_link(std::string_view, std::string_view) const override {
    return not_here();
  }
  std::expected<std::unique_ptr<FileHandle>, IoError> open_with(
      std::string_view path, const OpenOptions& options) const override {
    // Recorded before the failure is returned, so a test can inspect the path and options of an
    // open although it never gets a handle.
    calls.push_back("open_with " + std::string(path));
    opened_with.push_back(options);
    return not_here();
  }

  // Answer of every rename. A default-constructed expected<void> holds success, so renames succeed
  // until a test assigns an error, which then stays in force for later calls.
  std::expected<void, IoError> rename_result;
  // Shared by remove_file and remove_dir_all; to see which of the two ran, look at calls.
  std::expected<void, IoError> remove_result;
};

// The same, with the removal that skips injected faults.
class FakeRemoverFileSystem : public FakeFileSystem, public TempEntryRemover {
 public:
  std::expected<void, IoError> remove_entry_by_kind(std::string_view path,
                                                    bool is_dir) const override {
    // The flag goes into the text, so passing the wrong kind shows up in the log: "/t" with is_dir
    // set gives "remove_entry_by_kind dir /t".
    calls.push_back(std::string(is_dir ? "remove_entry_by_kind dir " : "remove_entry_by_kind file ") +
                    std::string(path));
    return unchecked_remove_result;
  }

  // Kept apart from remove_result so that a test can make the ordinary removal fail while this one
  // succeeds, or the reverse.
  std::expected<void, IoError> unchecked_remove_result;
};

}  // namespace fs::testing
