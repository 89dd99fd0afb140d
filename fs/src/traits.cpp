/*
 * Builds the richer file operations out of the few primitives a backend must supply. The reading
 * and writing loops call the virtual read and write until the work is done and hand errors up as
 * std::expected values; the positioning helpers are plain seeks. Because these inner calls are
 * virtual too, a backend that overrides read_to_end also changes read_to_string, and one open_with
 * serves both create_file and open_file. ReadBuffer carries its fill state from one read_buf call
 * to the next. The rest renders flag sets as text or a byte and picks the host's temporary
 * directory.
 */
#include "fs/src/traits.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "fs/src/utf8.hpp"

namespace fs {
namespace {

// The separator goes in front of a flag, so only the opening call for a string passes first as
// true.
void append_flag(std::string& out, std::string_view name, bool value, bool first) {
  if (!first) out += ", ";
  out += name;
  out += value ? ": true" : ": false";
}

IoError unexpected_eof() {
  return IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
}

}  // namespace

std::string debug_string(const OpenOptions& o) {
  std::string out = "OpenOptions { ";
  append_flag(out, "read", o.read, true);
  append_flag(out, "write", o.write, false);
  append_flag(out, "append", o.append, false);
  append_flag(out, "truncate", o.truncate, false);
  append_flag(out, "create", o.create, false);
  append_flag(out, "create_new", o.create_new, false);
  out += " }";
  return out;
}

// Each flag owns one bit, so the order of the tests does not matter: readonly with archive gives
// 0x01 | 0x20 = 0x21.
std::uint8_t dos_attribute_byte(const DosAttributes& a) {
  std::uint8_t byte = 0;
  if (a.readonly) byte |= dos_attr_readonly;
  if (a.hidden) byte |= dos_attr_hidden;
  if (a.system) byte |= dos_attr_system;
  if (a.volume_label) byte |= dos_attr_volume_label;
  if (a.directory) byte |= dos_attr_directory;
  if (a.archive) byte |= dos_attr_archive;
  return byte;
}

std::string debug_string(const DosAttributes& a) {
  std::string out = "DosAttributes { ";
  append_flag(out, "readonly", a.readonly, true);
  append_flag(out, "hidden", a.hidden, false);
  append_flag(out, "system", a.system, false);
  append_flag(out, "volume_label", a.volume_label, false);
  append_flag(out, "directory", a.directory, false);
  append_flag(out, "archive", a.archive, false);
  out += " }";
  return out;
}

// Raising initialized_ to the full size makes the fill happen once. On a fresh 8-byte storage the
// first call zeroes all 8 bytes; after advance(3) the next call just answers bytes 3 to 7. As
// filled_ never exceeds initialized_, the fill cannot overwrite data already read.
std::span<std::uint8_t> ReadBuffer::unfilled_initialized() {
  if (initialized_ < storage_.size()) {
    std::fill(storage_.begin() + static_cast<std::ptrdiff_t>(initialized_), storage_.end(),
              std::uint8_t{0});
    initialized_ = storage_.size();
  }
  return storage_.subspan(filled_);
}

void ReadBuffer::advance(std::size_t n) {
  // The count is cut at the capacity: with 6 of 8 bytes filled, advance(5) stops at 8.
  filled_ = std::min(filled_ + n, storage_.size());
  // Filled bytes count as initialised even if the caller wrote them without unfilled_initialized,
  // which keeps filled_ <= initialized_.
  initialized_ = std::max(initialized_, filled_);
}

// ---- FileHandle compositions ------------------------------------------------

std::expected<std::size_t, IoError> FileHandle::read_vectored(
    std::span<const std::span<std::uint8_t>> bufs) {
  for (const auto& buf : bufs) {
    // Empty buffers are skipped because a read into one could answer 0, which callers take for the
    // end of the file.
    if (!buf.empty()) return read(buf);
  }
  // With nothing to fill, read still runs, so an error it reports reaches the caller.
  return read(std::span<std::uint8_t>{});
}

bool FileHandle::is_read_vectored() const { return false; }

std::expected<std::size_t, IoError> FileHandle::read_to_end(std::vector<std::uint8_t>& out) {
  // The vector may already hold bytes, and the answer counts just those added here.
  const std::size_t start = out.size();
  std::array<std::uint8_t, 16384> chunk;
  for (;;) {
    auto n = read(chunk);
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      // Chunks appended before the error stay in the caller's vector.
      return std::unexpected(std::move(n.error()));
    }
    if (*n == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return out.size() - start;
}

std::expected<std::size_t, IoError> FileHandle::read_to_string(std::string& out) {
  // Collected apart from the caller's string, so a read error or bad text leaves that string as it
  // was. The check needs the whole stream at once, since a multi-byte sequence may straddle two
  // chunks.
  std::vector<std::uint8_t> bytes;
  auto n = read_to_end(bytes);
  if (!n) return std::unexpected(std::move(n.error()));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_valid_utf8(text)) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  out.append(text);
  return *n;
}

// An empty buffer succeeds without a read. On failure the front of the buffer may already hold new
// bytes, and their number is not reported.
std::expected<void, IoError> FileHandle::read_exact(std::span<std::uint8_t> buf) {
  while (!buf.empty()) {
    auto n = read(buf);
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(std::move(n.error()));
    }
    if (*n == 0) return std::unexpected(unexpected_eof());
    // Relies on read answering no more than buf.size(), as subspan requires.
    buf = buf.subspan(*n);
  }
  return {};
}

std::expected<void, IoError> FileHandle::read_buf(ReadBuffer& buf) {
  auto n = read(buf.unfilled_initialized());
  // An error leaves the filled count unchanged, so the caller can repeat the call.
  if (!n) return std::unexpected(std::move(n.error()));
  buf.advance(*n);
  return {};
}

std::expected<void, IoError> FileHandle::read_buf_exact(ReadBuffer& buf) {
  while (buf.filled() < buf.capacity()) {
    const std::size_t before = buf.filled();
    auto r = read_buf(buf);
    if (!r) {
      if (r.error().kind() == IoErrorKind::Interrupted) continue;
      return r;
    }
    // read_buf gives no count, so an unchanged fill level is how the end of the file is noticed;
    // without this test the loop would not end.
    if (buf.filled() == before) return std::unexpected(unexpected_eof());
  }
  return {};
}

// The count covers that one buffer alone, so a caller with several must call again for the others.
std::expected<std::size_t, IoError> FileHandle::write_vectored(
    std::span<const std::span<const std::uint8_t>> bufs) {
  for (const auto& buf : bufs) {
    if (!buf.empty()) return write(buf);
  }
  return write(std::span<const std::uint8_t>{});
}

bool FileHandle::is_write_vectored() const { return false; }

std::expected<void, IoError> FileHandle::flush() { return {}; }

std::expected<void, IoError> FileHandle::write_all(std::span<const std::uint8_t> buf) {
  while (!buf.empty()) {
    auto n = write(buf);
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(std::move(n.error()));
    }
    // Taking nothing has to be an error here, because retrying with the same bytes could loop
    // forever.
    if (*n == 0) {
      return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    // The clamp keeps subspan in range should a write claim more than it was given.
    buf = buf.subspan(std::min(*n, buf.size()));
  }
  return {};
}

std::expected<void, IoError> FileHandle::write_all_vectored(
    std::span<const std::span<const std::uint8_t>> bufs) {
  for (const auto& buf : bufs) {
    // Buffers go out in order and the first failure stops the loop, with the earlier ones already
    // written.
    if (auto r = write_all(buf); !r) return r;
  }
  return {};
}

std::expected<void, IoError> FileHandle::write_fmt(std::string_view text) {
  return write_all(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, IoError> FileHandle::rewind() {
  auto r = seek(SeekFrom::from_start(0));
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

std::expected<std::uint64_t, IoError> FileHandle::stream_len() {
  auto old = seek(SeekFrom::from_current(0));
  if (!old) return old;
  auto len = seek(SeekFrom::from_end(0));
  if (!len) return len;
  // At position 10 of a 100-byte file the seeks answer 10 and 100, then a third returns to 10. A
  // position already at the end saves that third seek. If the way back fails, its error replaces
  // the length.
  if (*old != *len) {
    if (auto back = seek(SeekFrom::from_start(*old)); !back) return back;
  }
  return len;
}

std::expected<std::uint64_t, IoError> FileHandle::stream_position() {
  return seek(SeekFrom::from_current(0));
}

std::expected<void, IoError> FileHandle::seek_relative(std::int64_t offset) {
  auto r = seek(SeekFrom::from_current(offset));
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

// ---- FileSystem default bodies --------------------------------------------

std::expected<void, IoError> FileSystem::set_dos_attributes(std::string_view path,
                                                            DosAttributes) const {
  std::string message(path);
  message += " does not support attribute mutation";
  return std::unexpected(IoError(IoErrorKind::Unsupported, std::move(message)));
}

std::expected<std::unique_ptr<FileHandle>, IoError> FileSystem::create_file(
    std::string_view path) const {
  OpenOptions options;
  options.write = true;
  options.truncate = true;
  options.create = true;
  return open_with(path, options);
}

std::expected<std::unique_ptr<FileHandle>, IoError> FileSystem::open_file(
    std::string_view path) const {
  OpenOptions options;
  options.read = true;
  return open_with(path, options);
}

std::string FileSystem::temp_dir() const { return host_temp_dir(); }

std::expected<TempEntry, IoError> FileSystem::create_temp_file(const TempSpec&) const {
  return std::unexpected(IoError(IoErrorKind::Unsupported, "this backend cannot mint temp files"));
}

std::expected<TempEntry, IoError> FileSystem::create_temp_dir(const TempSpec&) const {
  return std::unexpected(
      IoError(IoErrorKind::Unsupported, "this backend cannot mint temp directories"));
}

std::string host_temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  // The value is passed on as it stands, with no check that the directory exists.
  if (dir != nullptr && *dir != '\0') return dir;
  return "/tmp";
}

}  // namespace fs
