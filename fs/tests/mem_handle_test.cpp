/*
 * Follows open handles of the in-memory file system. Handles on one file share its buffer but each
 * has its own cursor and access rights, and a path lookup through the file system sees their
 * writes at once. A handle call first checks the rights, then asks the fault injector, and only
 * then changes bytes, time stamps or the count of used bytes. That count covers files a name still
 * reaches, so the tests compare it before and after growing, cutting and removing.
 */
#include <gtest/gtest.h>

#include "fs/src/mem/handle.hpp"
#include "fs/tests/mem_test_support.hpp"

namespace fs::test {
namespace {

class MemHandle : public MemFsTest {
 protected:
  // Reports a failed open and hands back nullptr. ASSERT cannot be used here, because it returns
  // without a value and this function has to return one.
  std::unique_ptr<FileHandle> open(std::string_view path, OpenOptions options) {
    auto handle = fs.open_with(path, options);
    EXPECT_TRUE(handle) << handle.error().to_string();
    return handle ? std::move(*handle) : nullptr;
  }
  // Reads by path and not through the handle, to show what others see of the handle's writes.
  std::string contents(std::string_view path) const { return text_of(*fs.read_file(path)); }
};

TEST_F(MemHandle, PermissionsComeBeforeFaultsAndStamps) {
  must(fs.write_file("/f", bytes("abc")));
  // All three are opened before the rule is added, since it covers Open as well.
  auto writer = open("/f", OpenOptions{.write = true, .create = true});
  auto reader = open("/f", OpenOptions{.read = true});
  auto appender = open("/f", OpenOptions{.append = true});
  fs.fault_injector().add_rule(
      FaultRule(FaultOp::All, "", FaultTrigger::always(), IoErrorKind::Other));
  t.clock->set(2000);

  std::uint8_t buf[4];
  auto read = writer->read(buf);
  EXPECT_EQ(kind_of(read), IoErrorKind::PermissionDenied);
  EXPECT_EQ(message_of(read), "File not opened with read permissions");
  auto write = reader->write(bytes("x"));
  EXPECT_EQ(message_of(write), "File not opened with write permissions");
  // Append alone does not allow changing the length, so the message is the one a read-only handle
  // gets.
  auto set_len = appender->set_len(1);
  EXPECT_EQ(message_of(set_len), "File not opened with write permissions");
  // Three calls refused for lack of rights, and no hit: the injector was never asked.
  EXPECT_EQ(fs.fault_injector().rule_hits(0), 0u);

  EXPECT_EQ(message_of(reader->read(buf)), "Injected fault: op=Read, path='/f', kind=Other");
  EXPECT_EQ(message_of(reader->metadata()), "Injected fault: op=Metadata, path='/f', kind=Other");
  // Seeking, syncing and locking have no fault check, so they succeed under a rule that matches
  // everything.
  EXPECT_TRUE(reader->seek(SeekFrom::from_end(0)));
  EXPECT_TRUE(reader->sync_all());
  EXPECT_TRUE(reader->try_lock());
  fs.reset_fs_faults();
  // The clock stood at 2000 during the failed read. The old stamp shows that an injected failure
  // does not count as an access.
  EXPECT_EQ(fs.metadata("/f")->accessed, ticks_at(1000));
}

TEST_F(MemHandle, WritesBeyondTheEndFillWithZeros) {
  auto handle = open("/f", OpenOptions{.read = true, .write = true, .create = true});
  // Seeking past the end changes nothing by itself. The write then fills offsets 0 to 9 with zeros
  // and puts 3 bytes at 10, so 13 bytes are charged and not just the 3 written.
  ASSERT_EQ(*handle->seek(SeekFrom::from_start(10)), 10u);
  EXPECT_EQ(*handle->write(bytes("abc")), 3u);
  EXPECT_EQ(*handle->stream_position(), 13u);
  EXPECT_EQ(contents("/f"), std::string(10, '\0') + "abc");
  EXPECT_EQ(used(), 13u);

  auto empty = open("/g", OpenOptions{.write = true, .create = true});
  ASSERT_TRUE(empty->seek(SeekFrom::from_start(5)));
  // Writing nothing beyond the end still extends the file to the cursor, here by 5 zeros, and
  // these are charged too: 13 + 5 = 18.
  EXPECT_EQ(*empty->write({}), 0u);
  EXPECT_EQ(contents("/g"), std::string(5, '\0'));
  EXPECT_EQ(used(), 18u);
}

TEST_F(MemHandle, FileSizeLimitComesBeforeCapacity) {
  auto handle = open("/f", OpenOptions{.write = true, .create = true});
  fs.set_capacity_limit(4);
  ASSERT_TRUE(handle->seek(SeekFrom::from_start(max_mem_file_size)));
  // The end would be at 536870912 + 1, which breaks both the file size limit and the capacity of
  // 4. The size limit is checked first, so the kind is OutOfMemory and not StorageFull.
  auto too_far = handle->write(bytes("x"));
  EXPECT_EQ(kind_of(too_far), IoErrorKind::OutOfMemory);
  EXPECT_EQ(message_of(too_far),
            "In-memory file capacity limit exceeded (max 536870912 bytes, requested 536870913)");
  auto too_long = handle->set_len(max_mem_file_size + 1);
  EXPECT_EQ(message_of(too_long),
            "In-memory file capacity limit exceeded (max 536870912 bytes, requested 536870913)");

  ASSERT_TRUE(handle->seek(SeekFrom::from_start(2)));
  // Counted from the end of the empty file: a gap of 2 plus 3 bytes makes 5, one over the
  // capacity.
  auto full = handle->write(bytes("xyz"));
  EXPECT_EQ(kind_of(full), IoErrorKind::StorageFull);
  EXPECT_EQ(message_of(full),
            "Injected disk full: capacity limit 4 bytes exceeded (currently 0 + 5 bytes)");
  // A refused write leaves both the length and the cursor as they were, so the gap was not filled
  // in before the check.
  EXPECT_EQ(fs.metadata("/f")->len, 0u);
  EXPECT_EQ(*handle->stream_position(), 2u);

  // The cursor may stand at the largest offset, but adding 1 byte would wrap to 0 and look like a
  // small file, so the overflow is caught before the limits.
  ASSERT_TRUE(handle->seek(SeekFrom::from_start(UINT64_MAX)));
  EXPECT_EQ(message_of(handle->write(bytes("x"))), "File offset calculation overflowed");
}

TEST_F(MemHandle, WriteEndingExactlyAtTheSizeLimitSucceeds) {
  auto handle = open("/f", OpenOptions{.write = true, .create = true});
  // One byte at limit - 1 ends exactly at the limit, which is still allowed. The rest of the file
  // is the zero-filled gap.
  ASSERT_TRUE(handle->seek(SeekFrom::from_start(max_mem_file_size - 1)));
  EXPECT_EQ(*handle->write(bytes("x")), 1u);
  EXPECT_EQ(fs.metadata("/f")->len, max_mem_file_size);
  must(handle->set_len(0));
  // Cutting the file gives back the zeros of the gap as well as the byte that was written.
  EXPECT_EQ(used(), 0u);
}

TEST_F(MemHandle, Seeking) {
  must(fs.write_file("/f", bytes("0123456789")));
  auto handle = open("/f", OpenOptions{.read = true});
  struct Case {
    SeekFrom target;
    std::uint64_t expected;  // or the error below when `fails`
    std::string_view error;
  };
  // The rows run on one handle and depend on their order: 4, then +3 gives 7, then -7 gives 0, and
  // the refused -1 leaves 0. The file has 10 bytes, so -10 from the end is 0 and +5 is 15, where
  // the cursor stays through the two INT64_MIN rows. These have no positive counterpart in 64
  // signed bits and must still be reported as negative offsets. From UINT64_MAX one more step
  // overflows.
  const Case cases[] = {
      {SeekFrom::from_start(4), 4, ""},
      {SeekFrom::from_current(3), 7, ""},
      {SeekFrom::from_current(-7), 0, ""},
      {SeekFrom::from_current(-1), 0, "Cannot seek to negative offset"},
      {SeekFrom::from_end(-10), 0, ""},
      {SeekFrom::from_end(-11), 0, "Cannot seek to negative offset"},
      {SeekFrom::from_end(5), 15, ""},
      {SeekFrom::from_end(INT64_MIN), 15, "Cannot seek to negative offset"},
      {SeekFrom::from_current(INT64_MIN), 15, "Cannot seek to negative offset"},
      {SeekFrom::from_start(UINT64_MAX), UINT64_MAX, ""},
      {SeekFrom::from_current(1), UINT64_MAX, "Cursor overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto position = handle->seek(c.target);
    if (c.error.empty()) {
      EXPECT_EQ(position.value_or(0), c.expected);
    } else {
      EXPECT_EQ(kind_of(position), IoErrorKind::InvalidInput);
      EXPECT_EQ(message_of(position), c.error);
    }
    EXPECT_EQ(*handle->stream_position(), c.expected);  // a failed seek keeps the cursor
  }
  ASSERT_TRUE(handle->seek(SeekFrom::from_start(3)));
  // stream_len must not leave the cursor at the end, so the position is checked again after it.
  EXPECT_EQ(*handle->stream_len(), 10u);
  EXPECT_EQ(*handle->stream_position(), 3u);
}

TEST_F(MemHandle, ReadAtOrBeyondTheEndStillStamps) {
  must(fs.write_file("/f", bytes("ab")));
  auto handle = open("/f", OpenOptions{.read = true});
  std::uint8_t buf[8];
  EXPECT_EQ(*handle->read(buf), 2u);
  t.clock->set(3000);
  // At the end a read succeeds with 0 bytes and still counts as an access at 3000, while the
  // modification time stays at 1000.
  EXPECT_EQ(*handle->read(buf), 0u);
  EXPECT_EQ(fs.metadata("/f")->accessed, ticks_at(3000));
  EXPECT_EQ(fs.metadata("/f")->modified, ticks_at(1000));
}

TEST_F(MemHandle, HandlesShareTheBufferWithoutFlushing) {
  auto first = open("/f", OpenOptions{.write = true, .create = true});
  auto second = open("/f", OpenOptions{.read = true});
  must(first->write_all(bytes("shared")));
  std::string text;
  ASSERT_TRUE(second->read_to_string(text));
  EXPECT_EQ(text, "shared");
  // Locks exclude nobody here: both handles get one, and the first gets it a second time.
  EXPECT_TRUE(first->try_lock());
  EXPECT_TRUE(second->try_lock());
  EXPECT_TRUE(first->try_lock());
  // Each handle counts as a holder; the asking one does not.
  EXPECT_EQ(first->metadata()->nlink, 2u);
  // The name and the two handles make 3.
  EXPECT_EQ(fs.metadata("/f")->nlink, 3u);
}

TEST_F(MemHandle, SetLenAdjustsBytesAndKeepsCursor) {
  const std::string hundred(100, 'x');
  must(fs.write_file("/f", bytes(hundred)));
  auto handle = open("/f", OpenOptions{.read = true, .write = true});
  ASSERT_TRUE(handle->seek(SeekFrom::from_start(50)));
  t.clock->set(2000);
  must(handle->set_len(0));
  EXPECT_EQ(used(), 0u);  // the 100 bytes are released
  // Cutting the file does not pull the cursor back. At 50 in an empty file, the read below finds
  // nothing instead of failing.
  EXPECT_EQ(*handle->stream_position(), 50u);
  std::uint8_t buf[4];
  EXPECT_EQ(*handle->read(buf), 0u);
  EXPECT_EQ(fs.metadata("/f")->modified, ticks_at(2000));

  must(handle->set_len(8));
  // The old 'x' bytes must not come back when the file grows again; the new part is zeros.
  EXPECT_EQ(contents("/f"), std::string(8, '\0'));
  EXPECT_EQ(used(), 8u);
  fs.set_capacity_limit(10);
  // Growing from 8 to 11 needs 3 more bytes, and 8 + 3 exceeds the capacity of 10.
  EXPECT_EQ(kind_of(handle->set_len(11)), IoErrorKind::StorageFull);

  // Set after the handle was opened for writing. The flag is looked at on each change and not only
  // on open, so the handle loses the power to write.
  must(fs.set_file_readonly("/f", true));
  EXPECT_EQ(message_of(handle->set_len(1)), "Cannot truncate read-only file");
  EXPECT_EQ(message_of(handle->write(bytes("x"))), "Cannot write to read-only file");
}

TEST_F(MemHandle, AppendOnlyWritesAtTheEnd) {
  must(fs.write_file("/f", bytes("abc")));
  auto handle = open("/f", OpenOptions{.append = true});
  // Moving the cursor does not matter to an append handle: "de" still lands after "abc", and "f"
  // after that.
  ASSERT_TRUE(handle->seek(SeekFrom::from_start(0)));
  EXPECT_EQ(*handle->write(bytes("de")), 2u);
  ASSERT_TRUE(handle->seek(SeekFrom::from_start(1)));
  must(handle->write_all(bytes("f")));
  EXPECT_EQ(contents("/f"), "abcdef");
  EXPECT_EQ(message_of(handle->set_len(0)), "File not opened with write permissions");
}

TEST_F(MemHandle, SurvivesRemovalOfItsName) {
  must(fs.write_file("/f", bytes("abc")));
  auto handle = open("/f", OpenOptions{.read = true, .write = true});
  must(fs.remove_file("/f"));
  // The bytes leave the count with the name, although the handle keeps them alive.
  EXPECT_EQ(used(), 0u);
  ASSERT_TRUE(handle->seek(SeekFrom::from_end(0)));
  must(handle->write_all(bytes("def")));
  // value() throws if the rewind failed, which fails the test before a read from the wrong place.
  handle->rewind().value();
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(handle->read_to_end(out));
  EXPECT_EQ(text_of(out), "abcdef");
  // The name is gone and the asking handle does not count itself, which leaves 0.
  EXPECT_EQ(handle->metadata()->nlink, 0u);
  // Contents no name reaches are not counted, so growing or cutting them
  // leaves the count of the tree alone.
  EXPECT_EQ(used(), 0u);
  must(handle->set_len(100));
  EXPECT_EQ(used(), 0u);
  must(fs.write_file("/g", bytes("12")));
  must(handle->set_len(1));
  // Cutting the nameless file from 100 bytes to 1 must not release 99 from the count, which now
  // holds only the 2 bytes of "/g".
  EXPECT_EQ(used(), 2u);
}

TEST_F(MemHandle, ReadIntoAnEmptyBufferTakesNothing) {
  must(fs.write_file("/f", bytes("abc")));
  auto handle = open("/f", OpenOptions{.read = true});
  EXPECT_EQ(*handle->read({}), 0u);
  // Two empty spans, so the vectored read has buffers to visit but no room in them, and the cursor
  // must not move.
  std::span<std::uint8_t> none[2];
  EXPECT_EQ(*handle->read_vectored(none), 0u);
  EXPECT_EQ(*handle->stream_position(), 0u);
}

}  // namespace
}  // namespace fs::test
