/*
 * Checks what the nodes of the in-memory tree carry (stamps, modes, attributes, names, contents)
 * and which of it is shared or separate when a file system is copied, cloned or changed under an
 * open handle. Time comes from a ManualClock that starts at 1000 seconds and moves only when a
 * test sets it, so a stamp shows which step wrote it. That is why the clock is moved before the
 * step under test and not after it.
 */
#include <gtest/gtest.h>

#include "fs/src/mem/handle.hpp"
#include "fs/tests/mem_test_support.hpp"

namespace fs::test {
namespace {

TEST(MemTree, NewFileSystemHasEmptyStampedRoot) {
  ClockedFs t;
  auto root = t.fs.metadata("/");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->is_dir);
  EXPECT_EQ(root->permissions.mode, 0755u);
  EXPECT_EQ(root->dos_attributes, (DosAttributes{.directory = true}));
  EXPECT_EQ(root->created, ticks_at(1000));
  EXPECT_EQ(root->modified, ticks_at(1000));
  EXPECT_EQ(root->accessed, ticks_at(1000));
  EXPECT_EQ(t.fs.get_current_dir(), "/");
  EXPECT_TRUE(t.fs.read_dir("/")->empty());
  EXPECT_EQ(t.fs.fault_injector().bytes_used(), 0u);
}

TEST(MemTree, DefaultDirectoryNodeIsStampedAtTheEpoch) {
  // A node built directly has no clock to ask, so its stamp is the Unix epoch and not the test
  // clock's 1000.
  DirectoryNode node;
  EXPECT_EQ(node.created.ticks, unix_epoch_ticks);
  EXPECT_EQ(node.mode, 0755u);
  EXPECT_TRUE(node.dos_attributes.directory);
  FileBuffer file = new_file_buffer({1, 2}, {5, 0});
  EXPECT_EQ(file.mode, 0644u);
  EXPECT_EQ(file.dos_attributes, (DosAttributes{.archive = true}));
  EXPECT_EQ(file.modified, ticks_at(5));
}

TEST(MemTree, NamesFoldCaseOutsidePosix) {
  for (PathFlavor flavor : {PathFlavor::windows(), PathFlavor::atari_tos(false, false)}) {
    SCOPED_TRACE(debug_string(flavor));
    ClockedFs t(flavor);
    must(t.fs.write_file("readme.txt", bytes("hi")));
    auto listing = t.fs.read_dir("/");
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->size(), 1u);
    // The name is stored folded to upper case and lookups fold too, so any spelling finds the same
    // entry.
    EXPECT_EQ((*listing)[0].name, "README.TXT");
    EXPECT_EQ(text_of(*t.fs.read_file("ReadMe.Txt")), "hi");
  }
  ClockedFs posix;
  must(posix.fs.write_file("/a", bytes("lower")));
  must(posix.fs.write_file("/A", bytes("upper")));
  EXPECT_EQ(posix.fs.read_dir("/")->size(), 2u);
  EXPECT_EQ(text_of(*posix.fs.read_file("/a")), "lower");
}

TEST(MemTree, CopiedViewSharesEverything) {
  ClockedFs t;
  // Copying a MemFs gives a second view of one tree, not a second tree: contents, current
  // directory and byte count all show through the original. Use deep_clone for a separate one.
  MemFs view = t.fs;
  must(view.write_file("/f", bytes("abc")));
  must(view.create_dir("/d"));
  must(view.set_current_dir("/d"));
  EXPECT_EQ(text_of(*t.fs.read_file("/f")), "abc");
  EXPECT_EQ(t.fs.get_current_dir(), "/d");
  EXPECT_EQ(t.fs.fault_injector().bytes_used(), 3u);
}

TEST(MemTree, DeepCloneIsAnIndependentSnapshot) {
  ClockedFs t;
  must(t.fs.create_dir_all("/d/e"));
  must(t.fs.write_file("/d/e/f", bytes("12345")));
  // One node now has two names. The clone does not keep that tie, which the byte count, the link
  // count and the write to /g below all depend on.
  must(t.fs.hard_link("/d/e/f", "/g"));
  must(t.fs.symlink_file("/g", "/l"));
  must(t.fs.set_dos_attributes("/d", DosAttributes{.hidden = true}));
  must(t.fs.set_current_dir("/d"));
  t.fs.set_capacity_limit(1000);
  t.fs.fault_injector().add_rule(
      FaultRule(FaultOp::Read, "/nothing", FaultTrigger::always(), IoErrorKind::Other));
  // With the clock moved on, a clone that stamped its nodes afresh would show 2000; the created
  // stamps must still read 1000.
  t.clock->set(2000);

  MemFs copy = deep_clone(t.fs);
  // The link pair became two files: 10 bytes counted, no rules, no limit.
  EXPECT_EQ(copy.fault_injector().bytes_used(), 10u);
  EXPECT_EQ(copy.fault_injector().rule_count(), 0u);
  EXPECT_EQ(copy.fault_injector().capacity_limit(), std::nullopt);
  EXPECT_EQ(copy.get_current_dir(), "/d");
  EXPECT_EQ(copy.flavor(), t.fs.flavor());
  EXPECT_EQ(copy.clock(), t.fs.clock());
  EXPECT_EQ(*copy.read_link("/l"), "/g");
  auto d = copy.metadata("/d");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->created, ticks_at(1000));
  EXPECT_TRUE(d->dos_attributes.hidden);
  EXPECT_EQ(copy.metadata("/")->created, ticks_at(1000));
  EXPECT_EQ(copy.metadata("/g")->nlink, 1u);

  // /g shared its node with /d/e/f in the source, so this write shows two separations at once:
  // from the copy's own /d/e/f and from the source's /g.
  must(copy.write_file("/g", bytes("changed")));
  EXPECT_EQ(text_of(*copy.read_file("/d/e/f")), "12345");
  EXPECT_EQ(text_of(*t.fs.read_file("/g")), "12345");
  must(t.fs.remove_dir_all("/d"));
  EXPECT_TRUE(copy.exists("/d/e/f"));
}

TEST(MemTree, SetFileReadonlyFollowsLinksAndRefusesDirectories) {
  ClockedFs t;
  must(t.fs.write_file("/f", bytes("x")));
  must(t.fs.symlink_file("/f", "/l"));
  must(t.fs.create_dir("/d"));
  auto refused = t.fs.set_file_readonly("/d", true);
  EXPECT_EQ(kind_of(refused), IoErrorKind::InvalidInput);
  EXPECT_EQ(message_of(refused), "Not a regular file");

  // The move to 5000 makes an unwanted stamp visible: modified must stay at 1000 after the flag
  // changes.
  t.clock->set(5000);
  // The call goes through the link to /f and sets the flag in both the permissions and the DOS
  // attributes, which must agree.
  must(t.fs.set_file_readonly("/l", true));
  auto meta = t.fs.metadata("/f");
  EXPECT_TRUE(meta->permissions.readonly);
  EXPECT_TRUE(meta->dos_attributes.readonly);
  EXPECT_EQ(meta->modified, ticks_at(1000));  // no stamp
  EXPECT_EQ(message_of(t.fs.write_file("/f", bytes("y"))), "Cannot overwrite read-only file");
  must(t.fs.set_file_readonly("/f", false));
  must(t.fs.write_file("/f", bytes("y")));
}

TEST(MemTree, RemovedFileStaysReadableThroughOpenHandle) {
  ClockedFs t;
  must(t.fs.write_file("/f", bytes("kept")));
  // The handle must be opened before the removal: it keeps the contents alive once the name is
  // gone from the tree.
  auto handle = t.fs.open_file("/f");
  ASSERT_TRUE(handle);
  must(t.fs.remove_file("/f"));
  EXPECT_FALSE(t.fs.exists("/f"));
  std::vector<std::uint8_t> out;
  ASSERT_TRUE((*handle)->read_to_end(out));
  EXPECT_EQ(text_of(out), "kept");
}

}  // namespace
}  // namespace fs::test
