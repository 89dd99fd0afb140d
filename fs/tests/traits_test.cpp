/*
 * Exercises the behaviour that the file system and file handle interfaces build on top of a few
 * overridden primitives. The fake file system records calls that reach it, which shows whether a
 * default forwards or answers by itself. The scripted handle supplies read, write and seek over a
 * byte vector, and its limit queues force short or interrupted transfers that the inherited loops
 * must get over. The handle tests set up data and limits first, then compare results with the
 * vector, the cursor or the caller's buffers.
 */
#include "fs/src/traits.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "fs/tests/byte_text.hpp"
#include "fs/tests/fake_file_system.hpp"

namespace fs {
namespace {

using testing::FakeFileSystem;

using testing::bytes_of;

// A handle over a byte vector. `write_limits` caps successive writes (0 makes
// a write take nothing, -1 answers Interrupted); `read_limits` caps reads.
class ScriptedHandle : public FileHandle {
 public:
  std::vector<std::uint8_t> data;
  // Shared by reads and writes, and may lie past the end of `data` after a seek.
  std::uint64_t cursor = 0;
  // Each call takes one entry from the front; once the queue is empty, calls are uncapped.
  std::deque<int> write_limits;
  std::deque<int> read_limits;
  int reads = 0;

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) override {
    ++reads;
    std::size_t n = buf.size();
    // The script comes before the end check, so a read at end of file still uses up an entry. An
    // interrupted read moves no bytes and leaves the cursor alone, so it can simply be repeated.
    if (!read_limits.empty()) {
      const int limit = read_limits.front();
      read_limits.pop_front();
      if (limit < 0) return std::unexpected(IoError::from_kind(IoErrorKind::Interrupted));
      n = std::min(n, static_cast<std::size_t>(limit));
    }
    // Zero bytes stands for end of file. The check also keeps the subtraction below from wrapping
    // when the cursor lies past the end.
    if (cursor >= data.size()) return 0;
    n = std::min<std::size_t>(n, data.size() - cursor);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(cursor), n, buf.begin());
    cursor += n;
    return n;
  }
  std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> buf) override {
    std::size_t n = buf.size();
    if (!write_limits.empty()) {
      const int limit = write_limits.front();
      write_limits.pop_front();
      if (limit < 0) return std::unexpected(IoError::from_kind(IoErrorKind::Interrupted));
      n = std::min(n, static_cast<std::size_t>(limit));
    }
    // Grows only when the write passes the end, so earlier bytes are overwritten in place. A
    // cursor past the end leaves a gap of zeros.
    if (data.size() < cursor + n) data.resize(cursor + n);
    std::copy_n(buf.begin(), n, data.begin() + static_cast<std::ptrdiff_t>(cursor));
    cursor += n;
    return n;
  }
  std::expected<std::uint64_t, IoError> seek(SeekFrom target) override {
    switch (target.origin) {
      case SeekOrigin::Start: cursor = target.start; break;
      case SeekOrigin::End: cursor = data.size() + static_cast<std::uint64_t>(target.offset); break;
      // A negative offset becomes a huge unsigned value and the addition wraps back: cursor 4 with
      // offset -3 gives 1.
      case SeekOrigin::Current: cursor += static_cast<std::uint64_t>(target.offset); break;
    }
    return cursor;
  }
  void describe(std::string& out) const override { out += "ScriptedHandle"; }
  std::expected<FsMetadata, IoError> metadata() override { return FsMetadata{}; }
  std::expected<void, IoError> set_len(std::uint64_t) override { return {}; }
  std::expected<void, IoError> sync_all() override { return {}; }
  std::expected<void, IoError> sync_data() override { return {}; }
  std::expected<void, IoError> try_lock() override { return {}; }
  std::expected<void, IoError> try_lock_shared() override { return {}; }
  std::expected<void, IoError> unlock() override { return {}; }
};

TEST(FileSystemDefaults, FailUnsupportedWithFixedMessagesBeforeTouchingAnything) {
  FakeFileSystem fs;
  TempSpec bad_spec{"a/b", "", std::nullopt};

  auto attrs = fs.set_dos_attributes("A:\\SRC\\X.S", DosAttributes{.readonly = true});
  ASSERT_FALSE(attrs);
  EXPECT_EQ(attrs.error().kind(), IoErrorKind::Unsupported);
  EXPECT_EQ(attrs.error().to_string(), "A:\\SRC\\X.S does not support attribute mutation");

  // The spec is not looked at: its bad prefix is not reported.
  auto file = fs.create_temp_file(bad_spec);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind(), IoErrorKind::Unsupported);
  EXPECT_EQ(file.error().to_string(), "this backend cannot mint temp files");

  auto dir = fs.create_temp_dir(bad_spec);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind(), IoErrorKind::Unsupported);
  EXPECT_EQ(dir.error().to_string(), "this backend cannot mint temp directories");

  // None of the three refusals went through a call that the fake records.
  EXPECT_TRUE(fs.calls.empty());
}

TEST(FileSystemDefaults, CreateAndOpenPassExactlyTheirPresetFlags) {
  FakeFileSystem fs;
  (void)fs.create_file("out.o");
  (void)fs.open_file("in.s");
  ASSERT_EQ(fs.opened_with.size(), 2u);
  EXPECT_EQ(fs.calls[0], "open_with out.o");
  EXPECT_EQ(fs.opened_with[0], (OpenOptions{.write = true, .truncate = true, .create = true}));
  EXPECT_EQ(fs.calls[1], "open_with in.s");
  EXPECT_EQ(fs.opened_with[1], (OpenOptions{.read = true}));
}

TEST(FileSystemDefaults, TempDirIsTheHostTemporaryDirectory) {
  FakeFileSystem fs;
  const char* saved = std::getenv("TMPDIR");
  // Copied because a later setenv may overwrite or free the string that getenv returned.
  const std::string saved_value = saved ? saved : "";
  setenv("TMPDIR", "/var/scratch", 1);
  EXPECT_EQ(fs.temp_dir(), "/var/scratch");
  // An empty value counts as unset, so both cases fall back to /tmp.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(fs.temp_dir(), "/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(fs.temp_dir(), "/tmp");
  // The environment is shared by the whole process. If the variable was unset at the start, the
  // unsetenv above has already restored that state.
  if (saved) setenv("TMPDIR", saved_value.c_str(), 1);
}

TEST(Records, DebugRenderingsAndAttributeByte) {
  EXPECT_EQ(debug_string(OpenOptions{.read = true, .create_new = true}),
            "OpenOptions { read: true, write: false, append: false, truncate: false, "
            "create: false, create_new: true }");
  EXPECT_EQ(debug_string(DosAttributes{.hidden = true, .archive = true}),
            "DosAttributes { readonly: false, hidden: true, system: false, volume_label: false, "
            "directory: false, archive: true }");

  struct Case {
    DosAttributes attrs;
    std::uint8_t byte;
  };
  // Each flag has its own bit, so combinations add up: 0x01 + 0x02 + 0x20 = 0x23.
  const Case cases[] = {
      {{}, 0x00},
      {{.readonly = true}, 0x01},
      {{.hidden = true}, 0x02},
      {{.system = true}, 0x04},
      {{.volume_label = true}, 0x08},
      {{.directory = true}, 0x10},
      {{.archive = true}, 0x20},
      {{.readonly = true, .hidden = true, .archive = true}, 0x23},
      {{true, true, true, true, true, true}, 0x3F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_string(c.attrs));
    EXPECT_EQ(dos_attribute_byte(c.attrs), c.byte);
  }
}

TEST(FileHandleWriting, WriteAllRetriesInterruptedAndContinuesShortWrites) {
  ScriptedHandle h;
  // The calls take "ab", fail as interrupted, take "c", then take "def" under the cap of 10.
  h.write_limits = {2, -1, 1, 10};
  ASSERT_TRUE(h.write_all(bytes_of("abcdef")));
  EXPECT_EQ(std::string(h.data.begin(), h.data.end()), "abcdef");
}

TEST(FileHandleWriting, WriteAllFailsWithWriteZeroWhenNothingIsTaken) {
  ScriptedHandle h;
  // "abc" goes through, then a write that takes nothing must end the loop with an error instead of
  // spinning. The three bytes already written stay.
  h.write_limits = {3, 0};
  auto r = h.write_all(bytes_of("abcdef"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::WriteZero);
  EXPECT_EQ(r.error().to_string(), "failed to write whole buffer");
  EXPECT_EQ(h.data.size(), 3u);
}

TEST(FileHandleWriting, VectoredWritesUseTheFirstNonEmptyBufferAndWriteAllUsesEvery) {
  ScriptedHandle h;
  const std::span<const std::uint8_t> bufs[] = {{}, bytes_of("xy"), bytes_of("z")};
  // A single vectored write skips the empty buffer and stops after "xy", without going on to "z".
  // The later calls append "xyz" and "!" at the cursor.
  auto n = h.write_vectored(bufs);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);
  EXPECT_FALSE(h.is_write_vectored());
  ASSERT_TRUE(h.write_all_vectored(bufs));
  ASSERT_TRUE(h.write_fmt("!"));
  EXPECT_EQ(std::string(h.data.begin(), h.data.end()), "xyxyz!");
}

TEST(FileHandleReading, ReadExactFailsAtEndOfFile) {
  ScriptedHandle h;
  h.data = {1, 2, 3};
  // One byte arrives, the next read is interrupted, and the uncapped third read delivers the
  // other.
  h.read_limits = {1, -1};
  std::uint8_t two[2];
  ASSERT_TRUE(h.read_exact(two));
  EXPECT_EQ(two[1], 2);
  std::uint8_t more[2];
  // Only one byte is left for two places, so the read after it returns zero and the call fails.
  auto r = h.read_exact(more);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::UnexpectedEof);
}

TEST(FileHandleReading, ReadToStringRefusesNonUtf8AndAppendsNothing) {
  ScriptedHandle h;
  // 0xFF cannot occur in UTF-8, so even the valid "ok" before it must not reach `out`.
  h.data = {'o', 'k', 0xFF};
  std::string out = "keep";
  auto r = h.read_to_string(out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().to_string(), "stream did not contain valid UTF-8");
  EXPECT_EQ(out, "keep");

  ScriptedHandle good;
  good.data = {'h', 0xC3, 0xA9};
  auto n = good.read_to_string(out);
  ASSERT_TRUE(n);
  // Counts the bytes read by this call: two characters, the second of two bytes, without the four
  // bytes of "keep".
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(out, "keeph\xC3\xA9");
}

TEST(FileHandleReading, ReadToEndAppendsAcrossShortAndInterruptedReads) {
  ScriptedHandle h;
  h.data.assign(40000, 7);
  // Five bytes, an interruption, 100 bytes, then uncapped reads up to the end.
  h.read_limits = {5, -1, 100};
  std::vector<std::uint8_t> out{9};
  auto n = h.read_to_end(out);
  ASSERT_TRUE(n);
  // The count leaves out the byte that was in the vector beforehand, while the size includes it.
  EXPECT_EQ(*n, 40000u);
  EXPECT_EQ(out.size(), 40001u);
  EXPECT_EQ(out.front(), 9);
  EXPECT_EQ(out.back(), 7);
}

TEST(FileHandleReading, ReadBufZeroFillsOnceAndReadBufExactFillsOrFails) {
  ScriptedHandle h;
  h.data = {1, 2, 3, 4, 5};
  std::uint8_t storage[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  ReadBuffer buf(storage);
  // The cap makes the first read fill one byte of four, so `filled` and `initialized` can be told
  // apart.
  h.read_limits = {1};
  ASSERT_TRUE(h.read_buf(buf));
  EXPECT_EQ(buf.filled(), 1u);
  EXPECT_EQ(buf.initialized(), 4u);
  EXPECT_EQ(storage[3], 0);  // zero-filled before the first read
  // Continues after the byte already filled, adding 2, 3 and 4.
  ASSERT_TRUE(h.read_buf_exact(buf));
  EXPECT_EQ(buf.filled(), 4u);
  EXPECT_EQ(storage[3], 4);

  std::uint8_t more_storage[3];
  ReadBuffer more(more_storage);
  // Only the 5 is left. The call fails for want of two more bytes, but the one it got still counts
  // as filled.
  auto r = h.read_buf_exact(more);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(more.filled(), 1u);
}

TEST(FileHandleReading, VectoredReadFillsTheFirstNonEmptyBuffer) {
  ScriptedHandle h;
  h.data = {1, 2, 3};
  std::uint8_t a[2];
  const std::span<std::uint8_t> bufs[] = {{}, a};
  auto n = h.read_vectored(bufs);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(a[0], 1);
  EXPECT_FALSE(h.is_read_vectored());
}

TEST(FileHandlePositioning, StreamLenLeavesThePositionAndSeekHelpersMove) {
  ScriptedHandle h;
  h.data.assign(10, 0);
  ASSERT_TRUE(h.seek(SeekFrom::from_start(4)));
  // The cursor has to be back at 4 afterwards, although the handle's default metadata cannot
  // supply the length of 10.
  auto len = h.stream_len();
  ASSERT_TRUE(len);
  EXPECT_EQ(*len, 10u);
  EXPECT_EQ(h.cursor, 4u);
  ASSERT_TRUE(h.seek_relative(-3));
  EXPECT_EQ(*h.stream_position(), 1u);
  ASSERT_TRUE(h.rewind());
  EXPECT_EQ(h.cursor, 0u);
  EXPECT_TRUE(h.flush());
}

}  // namespace
}  // namespace fs
