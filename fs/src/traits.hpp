#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/src/io_error.hpp"
#include "fs/src/temp.hpp"
#include "fs/src/time.hpp"

namespace fs {

// How a file is opened.
struct OpenOptions {
  bool read = false;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool create_new = false;

  friend bool operator==(const OpenOptions&, const OpenOptions&) = default;
};

// "OpenOptions { read: true, write: false, ... }"
std::string debug_string(const OpenOptions& options);

// The GEMDOS attribute set of an entry.
struct DosAttributes {
  bool readonly = false;
  bool hidden = false;
  bool system = false;
  bool volume_label = false;
  bool directory = false;
  bool archive = false;

  friend bool operator==(const DosAttributes&, const DosAttributes&) = default;
};

inline constexpr std::uint8_t dos_attr_readonly = 0x01;
inline constexpr std::uint8_t dos_attr_hidden = 0x02;
inline constexpr std::uint8_t dos_attr_system = 0x04;
inline constexpr std::uint8_t dos_attr_volume_label = 0x08;
inline constexpr std::uint8_t dos_attr_directory = 0x10;
inline constexpr std::uint8_t dos_attr_archive = 0x20;

// The set as a GEMDOS attribute byte.
std::uint8_t dos_attribute_byte(const DosAttributes& attributes);

// "DosAttributes { readonly: true, hidden: false, ... }"
std::string debug_string(const DosAttributes& attributes);

struct FsPermissions {
  std::uint32_t mode = 0;
  bool readonly = false;

  friend bool operator==(const FsPermissions&, const FsPermissions&) = default;
};

struct FsMetadata {
  FsPermissions permissions;
  std::uint64_t len = 0;
  FileTime modified;
  FileTime accessed;
  FileTime created;
  std::uint64_t nlink = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  FileTime changed{unix_epoch_ticks};
  DosAttributes dos_attributes;
  // Exactly one of the three is set.
  bool is_dir = false;
  bool is_file = false;
  bool is_symlink = false;

  friend bool operator==(const FsMetadata&, const FsMetadata&) = default;
};

struct FsDirEntry {
  std::string path;  // the listed directory joined with `name`
  std::string name;
  FsMetadata metadata;  // of the entry itself; a link is not followed
};

enum class SeekOrigin : std::uint8_t { Start, End, Current };

// A seek target: an unsigned offset from the start, or a signed one from the
// end or from the current position.
struct SeekFrom {
  SeekOrigin origin = SeekOrigin::Start;
  std::uint64_t start = 0;   // for Start
  std::int64_t offset = 0;   // for End and Current

  static constexpr SeekFrom from_start(std::uint64_t pos) { return {SeekOrigin::Start, pos, 0}; }
  static constexpr SeekFrom from_end(std::int64_t off) { return {SeekOrigin::End, 0, off}; }
  static constexpr SeekFrom from_current(std::int64_t off) { return {SeekOrigin::Current, 0, off}; }
};

// A caller's buffer that is filled from the front and may be only partly
// initialised: bytes [0, filled) hold data, bytes [0, initialized) have been
// written at least once.
class ReadBuffer {
 public:
  explicit ReadBuffer(std::span<std::uint8_t> storage) : storage_(storage) {}

  std::size_t capacity() const { return storage_.size(); }
  std::size_t filled() const { return filled_; }
  std::size_t initialized() const { return initialized_; }
  std::span<const std::uint8_t> filled_bytes() const { return storage_.first(filled_); }

  // Zero-fills the uninitialised tail (once) and answers the unfilled part.
  std::span<std::uint8_t> unfilled_initialized();
  void advance(std::size_t n);

 private:
  std::span<std::uint8_t> storage_;
  std::size_t filled_ = 0;
  std::size_t initialized_ = 0;
};

// An open file of a FileSystem; closed when destroyed. Implementations supply
// read, write, seek and the file operations; the compositions below are built
// on them unless overridden.
class FileHandle {
 public:
  virtual ~FileHandle() = default;

  // Reading.
  // Up to buf.size() bytes; 0 at the end of the file.
  virtual std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) = 0;
  // Reads into the first non-empty buffer only.
  virtual std::expected<std::size_t, IoError> read_vectored(
      std::span<const std::span<std::uint8_t>> bufs);
  virtual bool is_read_vectored() const;
  // Appends all remaining bytes; answers their number.
  virtual std::expected<std::size_t, IoError> read_to_end(std::vector<std::uint8_t>& out);
  // Appends all remaining bytes when they are UTF-8 (nothing otherwise,
  // failing with InvalidData); answers their number.
  virtual std::expected<std::size_t, IoError> read_to_string(std::string& out);
  // Fills the whole buffer or fails with UnexpectedEof.
  virtual std::expected<void, IoError> read_exact(std::span<std::uint8_t> buf);
  virtual std::expected<void, IoError> read_buf(ReadBuffer& buf);
  virtual std::expected<void, IoError> read_buf_exact(ReadBuffer& buf);

  // Writing.
  virtual std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> buf) = 0;
  // Writes the first non-empty buffer only.
  virtual std::expected<std::size_t, IoError> write_vectored(
      std::span<const std::span<const std::uint8_t>> bufs);
  virtual bool is_write_vectored() const;
  virtual std::expected<void, IoError> flush();
  // Repeats write until everything is written; retries Interrupted, fails with
  // WriteZero "failed to write whole buffer" when a write takes nothing.
  virtual std::expected<void, IoError> write_all(std::span<const std::uint8_t> buf);
  virtual std::expected<void, IoError> write_all_vectored(
      std::span<const std::span<const std::uint8_t>> bufs);
  // Writes already formatted text with write_all.
  virtual std::expected<void, IoError> write_fmt(std::string_view text);

  // Positioning.
  virtual std::expected<std::uint64_t, IoError> seek(SeekFrom target) = 0;
  virtual std::expected<void, IoError> rewind();
  // The file's length; the position is left where it was.
  virtual std::expected<std::uint64_t, IoError> stream_len();
  virtual std::expected<std::uint64_t, IoError> stream_position();
  virtual std::expected<void, IoError> seek_relative(std::int64_t offset);

  virtual void describe(std::string& out) const = 0;

  virtual std::expected<FsMetadata, IoError> metadata() = 0;
  virtual std::expected<void, IoError> set_len(std::uint64_t len) = 0;
  virtual std::expected<void, IoError> sync_all() = 0;
  virtual std::expected<void, IoError> sync_data() = 0;
  // Non-blocking locks; a lock held elsewhere gives WouldBlock "would block".
  virtual std::expected<void, IoError> try_lock() = 0;
  virtual std::expected<void, IoError> try_lock_shared() = 0;
  virtual std::expected<void, IoError> unlock() = 0;
};

// The interface of all file access. Path texts are UTF-8, accept '/' and '\',
// and are used unchanged; messages show a path exactly as passed. A file
// system may be shared between threads, so every operation is const.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual void describe(std::string& out) const = 0;
  virtual bool is_host() const = 0;
  virtual std::expected<std::vector<std::uint8_t>, IoError> read_file(
      std::string_view path) const = 0;
  // Contents that are not UTF-8 give InvalidData.
  virtual std::expected<std::string, IoError> read_to_string(std::string_view path) const = 0;
  virtual std::expected<void, IoError> write_file(std::string_view path,
                                                  std::span<const std::uint8_t> bytes) const = 0;
  virtual std::expected<std::uint64_t, IoError> copy_file(std::string_view from,
                                                          std::string_view to) const = 0;
  virtual std::expected<void, IoError> rename(std::string_view from,
                                              std::string_view to) const = 0;
  virtual std::expected<void, IoError> remove_file(std::string_view path) const = 0;
  virtual std::expected<void, IoError> remove_dir(std::string_view path) const = 0;
  virtual std::expected<void, IoError> remove_dir_all(std::string_view path) const = 0;
  virtual std::expected<void, IoError> create_dir(std::string_view path) const = 0;
  virtual std::expected<void, IoError> create_dir_all(std::string_view path) const = 0;
  // True exactly when metadata succeeds; never an error.
  virtual bool exists(std::string_view path) const = 0;
  virtual std::expected<FsMetadata, IoError> metadata(std::string_view path) const = 0;
  virtual std::expected<FsMetadata, IoError> symlink_metadata(std::string_view path) const = 0;
  virtual std::expected<void, IoError> set_readonly(std::string_view path,
                                                    FsPermissions permissions) const = 0;
  virtual std::expected<std::vector<FsDirEntry>, IoError> read_dir(
      std::string_view path) const = 0;
  virtual std::expected<std::string, IoError> canonicalize(std::string_view path) const = 0;
  virtual std::expected<DosAttributes, IoError> dos_attributes(std::string_view path) const = 0;
  // Default: Unsupported "<path> does not support attribute mutation".
  virtual std::expected<void, IoError> set_dos_attributes(std::string_view path,
                                                          DosAttributes attributes) const;
  virtual std::expected<void, IoError> symlink_file(std::string_view target,
                                                    std::string_view link) const = 0;
  virtual std::expected<void, IoError> symlink_dir(std::string_view target,
                                                   std::string_view link) const = 0;
  virtual std::expected<std::string, IoError> read_link(std::string_view path) const = 0;
  virtual std::expected<void, IoError> hard_link(std::string_view existing,
                                                 std::string_view link) const = 0;
  virtual std::expected<std::unique_ptr<FileHandle>, IoError> open_with(
      std::string_view path, const OpenOptions& options) const = 0;
  // Default: open_with with write, truncate and create.
  virtual std::expected<std::unique_ptr<FileHandle>, IoError> create_file(
      std::string_view path) const;
  // Default: open_with with read alone.
  virtual std::expected<std::unique_ptr<FileHandle>, IoError> open_file(
      std::string_view path) const;
  // Default: the host's temporary directory.
  virtual std::string temp_dir() const;
  // Default: Unsupported "this backend cannot mint temp files".
  virtual std::expected<TempEntry, IoError> create_temp_file(const TempSpec& spec) const;
  // Default: Unsupported "this backend cannot mint temp directories".
  virtual std::expected<TempEntry, IoError> create_temp_dir(const TempSpec& spec) const;
};

// The host's temporary directory: $TMPDIR when set and not empty, else "/tmp".
std::string host_temp_dir();

}  // namespace fs
