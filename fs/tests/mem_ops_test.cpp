/*
 * Checks the whole-file and directory operations of the in-memory file system: writing, reading,
 * copying, creating, removing, listing and describing nodes. A typical test builds a small tree,
 * moves the clock so that old and new stamps differ, performs one operation and compares contents,
 * stamps, error text and the charged bytes from used(). Refused operations matter as much as
 * successful ones, since later steps often rely on the tree being unchanged. Fixture tests start
 * from a fresh file system, while the last test builds one for each path flavour.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fs/tests/mem_test_support.hpp"

namespace fs::test {
namespace {

class MemOps : public MemFsTest {};

TEST_F(MemOps, WriteFileChargesAndReleasesBytes) {
  fs.set_capacity_limit(8);
  // Ten bytes against a limit of 8 fail before the file is created, so neither an entry nor a
  // charge is left behind.
  auto full = fs.write_file("/f", bytes("0123456789"));
  EXPECT_EQ(kind_of(full), IoErrorKind::StorageFull);
  EXPECT_EQ(message_of(full),
            "Injected disk full: capacity limit 8 bytes exceeded (currently 0 + 10 bytes)");
  EXPECT_FALSE(fs.exists("/f"));
  EXPECT_EQ(used(), 0u);

  // Resetting the faults lifts the capacity limit as well, which is why the same ten bytes now
  // fit.
  fs.reset_fs_faults();
  must(fs.write_file("/f", bytes("0123456789")));
  EXPECT_EQ(used(), 10u);
  // An overwrite charges the difference, so going from ten bytes to four lowers the count to 4.
  must(fs.write_file("/f", bytes("abcd")));
  EXPECT_EQ(used(), 4u);

  // Growing past the limit changes nothing.
  fs.set_capacity_limit(6);
  // The limit applies to the total after replacement: 4 - 4 + 7 = 7 is over 6, while the six bytes
  // written next fit exactly. Without credit for the old contents, that second write would count
  // as 10 and fail.
  EXPECT_EQ(kind_of(fs.write_file("/f", bytes("abcdefg"))), IoErrorKind::StorageFull);
  EXPECT_EQ(text_of(*fs.read_file("/f")), "abcd");
  must(fs.write_file("/f", bytes("abcdef")));  // reaching the limit is allowed
  EXPECT_EQ(used(), 6u);
}

TEST_F(MemOps, WriteFileStampsAndKeepsStatus) {
  must(fs.write_file("/f", bytes("one")));
  // Setting an attribute between the two writes shows that overwriting reuses the node: the hidden
  // flag and creation time stay, while the other three stamps move to 2000.
  must(fs.set_dos_attributes("/f", DosAttributes{.hidden = true}));
  t.clock->set(2000);
  must(fs.write_file("/f", bytes("two")));
  auto meta = fs.metadata("/f");
  EXPECT_EQ(meta->created, ticks_at(1000));
  EXPECT_EQ(meta->modified, ticks_at(2000));
  EXPECT_EQ(meta->accessed, ticks_at(2000));
  EXPECT_EQ(meta->changed, ticks_at(2000));
  EXPECT_EQ(meta->dos_attributes, DosAttributes{.hidden = true});
  EXPECT_EQ(fs.metadata("/")->modified, ticks_at(1000));  // directories never restamp
}

TEST_F(MemOps, WriteFileThroughLinks) {
  must(fs.create_dir("/d"));
  must(fs.symlink_file("/d/new", "/l"));
  must(fs.symlink_dir("/d", "/ld"));
  // The link's target is missing, so the write creates "/d/new" instead of replacing the link with
  // a file.
  must(fs.write_file("/l", bytes("via link")));
  EXPECT_EQ(text_of(*fs.read_file("/d/new")), "via link");
  EXPECT_TRUE(fs.symlink_metadata("/l")->is_symlink);
  // This link is followed as well, so the refusal concerns the directory behind it.
  auto refused = fs.write_file("/ld", bytes("x"));
  EXPECT_EQ(kind_of(refused), IoErrorKind::IsADirectory);
  EXPECT_EQ(message_of(refused), "Target is an existing directory");
}

TEST_F(MemOps, ReadStampsAccessOnly) {
  must(fs.write_file("/f", bytes("abc")));
  must(fs.create_dir("/d"));
  t.clock->set(3000);
  (void)fs.metadata("/f");
  (void)fs.read_dir("/");
  // Checked before the read below, so that metadata and read_dir are shown to leave the access
  // time at 1000 although the clock is already at 3000.
  EXPECT_EQ(fs.metadata("/f")->accessed, ticks_at(1000));
  EXPECT_EQ(text_of(*fs.read_file("/f")), "abc");
  auto meta = fs.metadata("/f");
  EXPECT_EQ(meta->accessed, ticks_at(3000));
  EXPECT_EQ(meta->modified, ticks_at(1000));

  auto dir = fs.read_file("/d");
  EXPECT_EQ(kind_of(dir), IoErrorKind::IsADirectory);
  EXPECT_EQ(message_of(dir), "'/d' is a directory");
}

TEST_F(MemOps, ReadToStringChecksUtf8) {
  struct Case {
    std::string_view content;
    // Empty when the content is valid and should be returned unchanged.
    std::string_view error;
  };
  // 0xFF cannot start a sequence, so one byte at index 2 is bad. 0xE2 announces three bytes, and
  // "z" in third place makes the two bytes from index 1 invalid; if the text ends there instead,
  // the sequence is incomplete. The letter after the escapes must not be a hex digit, or the
  // compiler would read it as part of the escape.
  const Case cases[] = {
      {"plain \xC3\xA9", ""},
      {"ab\xFFz", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"a\xE2\x82z", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"ab\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    must(fs.write_file("/t", bytes(c.content)));
    auto text = fs.read_to_string("/t");
    if (c.error.empty()) {
      EXPECT_EQ(text.value_or(""), c.content);
    } else {
      EXPECT_EQ(kind_of(text), IoErrorKind::InvalidData);
      EXPECT_EQ(message_of(text), c.error);
    }
  }
}

TEST_F(MemOps, CopyFileCopiesBytesOnly) {
  must(fs.write_file("/src", bytes("payload")));
  must(fs.write_file("/dst", bytes("old")));
  must(fs.set_dos_attributes("/dst", DosAttributes{.system = true}));
  t.clock->set(2000);
  // The result is the number of bytes copied. The destination is overwritten in place, keeping its
  // creation time and system flag.
  EXPECT_EQ(fs.copy_file("/src", "/dst").value_or(0), 7u);
  EXPECT_EQ(text_of(*fs.read_file("/dst")), "payload");
  auto dst = fs.metadata("/dst");
  EXPECT_EQ(dst->created, ticks_at(1000));
  EXPECT_TRUE(dst->dos_attributes.system);
  // Both files now hold seven bytes; the three bytes of "old" have been released.
  EXPECT_EQ(used(), 14u);

  // A failing write keeps the source's new access time.
  must(fs.create_dir("/dir"));
  t.clock->set(3000);
  // The source is read before the destination is examined, which is why a refused copy still has a
  // side effect.
  EXPECT_EQ(message_of(fs.copy_file("/src", "/dir")), "Target is an existing directory");
  EXPECT_EQ(fs.metadata("/src")->accessed, ticks_at(3000));
}

TEST_F(MemOps, CreateDirAll) {
  must(fs.create_dir_all("/a/b/c"));
  EXPECT_TRUE(fs.metadata("/a/b/c")->is_dir);
  must(fs.create_dir_all("/a/b/c"));  // existing: no error
  EXPECT_EQ(message_of(fs.create_dir("/a/b/c")), "File or directory already exists");
  EXPECT_EQ(kind_of(fs.create_dir("/a/b/c")), IoErrorKind::AlreadyExists);

  must(fs.write_file("/a/file", bytes("x")));
  // A file in the middle of the path stops the walk, and the message names just that component.
  auto through_file = fs.create_dir_all("/a/file/c");
  EXPECT_EQ(kind_of(through_file), IoErrorKind::NotADirectory);
  EXPECT_EQ(message_of(through_file), "Path component 'file' is a file");

  must(fs.symlink_dir("/a/b", "/lb"));
  // A link to a directory is followed on the way, so the new directories appear under "/a/b".
  must(fs.create_dir_all("/lb/x/y"));
  EXPECT_TRUE(fs.metadata("/a/b/x/y")->is_dir);

  must(fs.symlink_file("/a/file", "/lf"));
  // A link to a file and a link to nothing give the same message, and the missing target is not
  // created to make the path work.
  EXPECT_EQ(message_of(fs.create_dir_all("/lf/z")),
            "Symlink '/lf' does not resolve to a directory");
  must(fs.symlink_file("/nowhere", "/dangling"));
  EXPECT_EQ(message_of(fs.create_dir_all("/dangling/z")),
            "Symlink '/dangling' does not resolve to a directory");
  // The dot-dot steps back to the root and the single dot is skipped, which leaves "/n/m".
  must(fs.create_dir_all("/a/../n/./m"));
  EXPECT_TRUE(fs.exists("/n/m"));
  // Components are walked from left to right, so "file" fails before the dot-dots after it can
  // cancel it. Simplifying the text first would turn this path into "/q" and let it succeed.
  EXPECT_EQ(message_of(fs.create_dir_all("/a/file/../../q")), "Path component 'file' is a file");
}

TEST_F(MemOps, CreateDirFailsOnMissingParent) {
  // Unlike create_dir_all, create_dir makes just the last component and reports the first missing
  // parent.
  EXPECT_EQ(message_of(fs.create_dir("/x/y")), "Path component not found: 'x'");
  EXPECT_EQ(message_of(fs.create_dir("/")), "Cannot perform operation on root directory");
}

TEST_F(MemOps, RemoveFile) {
  must(fs.write_file("/f", bytes("12345")));
  must(fs.set_readonly("/f", FsPermissions{0444, true}));
  must(fs.create_dir("/d"));
  must(fs.symlink_dir("/d", "/ld"));
  must(fs.remove_file("/f"));  // read-only does not protect from removal
  EXPECT_EQ(used(), 0u);
  must(fs.remove_file("/ld"));  // removes the link, not the directory
  EXPECT_TRUE(fs.exists("/d"));
  EXPECT_FALSE(fs.exists("/ld"));

  auto missing = fs.remove_file("/f");
  EXPECT_EQ(kind_of(missing), IoErrorKind::NotFound);
  EXPECT_EQ(message_of(missing), "File not found");
  auto dir = fs.remove_file("/d");
  EXPECT_EQ(kind_of(dir), IoErrorKind::IsADirectory);
  EXPECT_EQ(message_of(dir), "Cannot remove a directory using remove_file");
}

TEST_F(MemOps, RemoveDirAndRemoveDirAll) {
  must(fs.create_dir_all("/e"));
  must(fs.create_dir_all("/full/sub"));
  must(fs.write_file("/full/a", bytes("aaaa")));
  must(fs.write_file("/full/sub/b", bytes("bb")));
  must(fs.write_file("/outside", bytes("o")));
  must(fs.symlink_dir("/e", "/le"));
  // The three files hold 4 + 2 + 1 bytes.
  EXPECT_EQ(used(), 7u);

  struct Case {
    std::string_view path;
    // Selects remove_dir_all instead of remove_dir.
    bool all;
    IoErrorKind kind;
    std::string_view message;
  };
  // These calls must leave the tree as it is, because the steps after the loop use the same nodes.
  // The link "/le" counts as a non-directory for remove_dir although it leads to one;
  // remove_dir_all accepts it further down.
  const Case failures[] = {
      {"/none", false, IoErrorKind::NotFound, "Directory not found"},
      {"/none", true, IoErrorKind::NotFound, "Directory not found"},
      {"/outside", false, IoErrorKind::NotADirectory, "Target is not a directory"},
      {"/outside", true, IoErrorKind::NotADirectory, "Target is not a directory"},
      {"/le", false, IoErrorKind::NotADirectory, "Target is not a directory"},
      {"/full", false, IoErrorKind::DirectoryNotEmpty, "Directory not empty"},
      {"/", true, IoErrorKind::InvalidInput, "Cannot perform operation on root directory"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(std::string(c.path) + (c.all ? " (all)" : ""));
    auto result = c.all ? fs.remove_dir_all(c.path) : fs.remove_dir(c.path);
    EXPECT_EQ(kind_of(result), c.kind);
    EXPECT_EQ(message_of(result), c.message);
  }

  must(fs.remove_dir_all("/le"));  // only the link goes
  EXPECT_TRUE(fs.exists("/e"));
  must(fs.remove_dir("/e"));
  // Open handles keep their contents after the tree is gone.
  auto handle = fs.open_file("/full/sub/b");
  must(fs.remove_dir_all("/full"));
  EXPECT_FALSE(fs.exists("/full"));
  // The six bytes under "/full" are released at once, even though the open handle can still read
  // two of them. What remains is the byte in "/outside".
  EXPECT_EQ(used(), 1u);
  std::string text;
  ASSERT_TRUE((*handle)->read_to_string(text));
  EXPECT_EQ(text, "bb");
}

TEST_F(MemOps, MetadataOfEachKind) {
  must(fs.create_dir_all("/d/s1"));
  must(fs.create_dir("/d/s2"));
  must(fs.write_file("/d/f", bytes("abc")));
  must(fs.symlink_file("/d/f", "/l"));
  t.clock->set(4000);

  auto dir = fs.metadata("/d");
  EXPECT_TRUE(dir->is_dir);
  EXPECT_FALSE(dir->is_file || dir->is_symlink);
  // The file "f" adds nothing to this number.
  EXPECT_EQ(dir->nlink, 4u);  // 2 + two subdirectories
  EXPECT_EQ(dir->len, 0u);

  auto file = fs.metadata("/l");  // followed
  EXPECT_TRUE(file->is_file);
  EXPECT_EQ(file->len, 3u);
  EXPECT_EQ(file->nlink, 1u);
  EXPECT_EQ(file->permissions, (FsPermissions{0644, false}));
  // Device and inode are reported as zero, so they cannot be used to identify this file.
  EXPECT_EQ(file->dev, 0u);
  EXPECT_EQ(file->ino, 0u);

  auto link = fs.symlink_metadata("/l");
  EXPECT_TRUE(link->is_symlink);
  EXPECT_EQ(link->permissions, (FsPermissions{0777, false}));
  EXPECT_EQ(link->len, 0u);
  EXPECT_EQ(link->nlink, 1u);
  // The link was made at 1000 but reports 4000, the time of the query, so its stamps say nothing
  // about its age.
  EXPECT_EQ(link->modified, ticks_at(4000));
  EXPECT_EQ(link->changed, ticks_at(4000));
  EXPECT_EQ(link->dos_attributes, DosAttributes{});

  // Open handles hold the buffer and count as links.
  auto handle = fs.open_file("/d/f");
  // The name and the handle make two. While handles are open, this number must not be read as a
  // count of names.
  EXPECT_EQ(fs.metadata("/d/f")->nlink, 2u);
}

TEST_F(MemOps, AttributesAndPermissions) {
  must(fs.write_file("/f", bytes("x")));
  must(fs.create_dir("/d"));
  // The directory flag follows the kind of node, not the caller: it is dropped here for a file and
  // added below for "/d", where it was not passed.
  must(fs.set_dos_attributes("/f", DosAttributes{.readonly = true, .directory = true}));
  EXPECT_EQ(*fs.dos_attributes("/f"), (DosAttributes{.readonly = true}));
  EXPECT_EQ(message_of(fs.write_file("/f", bytes("y"))), "Cannot overwrite read-only file");
  must(fs.set_dos_attributes("/d", DosAttributes{.hidden = true}));
  EXPECT_EQ(*fs.dos_attributes("/d"), (DosAttributes{.hidden = true, .directory = true}));

  // Clearing the attributes first means that the read-only flag seen below can come only from
  // set_readonly.
  must(fs.set_dos_attributes("/f", DosAttributes{}));
  must(fs.set_readonly("/f", FsPermissions{0444, true}));
  auto meta = fs.metadata("/f");
  EXPECT_EQ(meta->permissions, (FsPermissions{0444, true}));
  EXPECT_TRUE(meta->dos_attributes.readonly);

  must(fs.set_readonly("/d", FsPermissions{0500, true}));
  EXPECT_EQ(fs.metadata("/d")->permissions, (FsPermissions{0500, true}));
  must(fs.write_file("/d/inside", bytes("ok")));  // a read-only directory prevents nothing
}

TEST_F(MemOps, ReadDirListsOwnNodes) {
  must(fs.create_dir_all("/d/sub"));
  must(fs.write_file("/d/f", bytes("abc")));
  must(fs.symlink_dir("/d/sub", "/d/l"));
  auto listing = fs.read_dir("/d");
  ASSERT_TRUE(listing);
  // Sorting by name fixes the order as "f", "l", "sub", so the indexes below do not depend on the
  // order in which read_dir returns entries.
  std::sort(listing->begin(), listing->end(),
            [](const FsDirEntry& a, const FsDirEntry& b) { return a.name < b.name; });
  ASSERT_EQ(listing->size(), 3u);
  // The entry path is the argument as given, joined to the name with a backslash.
  EXPECT_EQ((*listing)[0].path, "/d\\f");
  EXPECT_EQ((*listing)[0].metadata.len, 3u);
  EXPECT_EQ((*listing)[0].metadata.nlink, 1u);
  EXPECT_EQ((*listing)[1].name, "l");
  // The entry describes the link itself, not the directory it leads to.
  EXPECT_TRUE((*listing)[1].metadata.is_symlink);
  EXPECT_TRUE((*listing)[2].metadata.is_dir);

  EXPECT_TRUE(fs.read_dir("/d/sub")->empty());
  EXPECT_EQ(message_of(fs.read_dir("/d/f")), "Target is not a directory");
}

TEST_F(MemOps, ExistsNeverFails) {
  must(fs.write_file("/f", bytes("x")));
  must(fs.symlink_file("/none", "/dangling"));
  EXPECT_TRUE(fs.exists("/f"));
  // A path that runs through a file gives false instead of an error, and so does a link without a
  // target.
  EXPECT_FALSE(fs.exists("/f/x"));
  EXPECT_FALSE(fs.exists("/dangling"));
  fs.fault_injector().add_rule(
      FaultRule(FaultOp::All, "", FaultTrigger::always(), IoErrorKind::PermissionDenied));
  EXPECT_TRUE(fs.exists("/f"));  // no fault check
}

TEST(MemOpsFlavors, TempDirAndSharedHandles) {
  struct Case {
    PathFlavor flavor;
    std::string_view temp_dir;
  };
  const Case cases[] = {
      {PathFlavor::posix(), "/tmp"},
      {PathFlavor::windows(), "C:/tmp"},
      {PathFlavor::atari_tos(true, true), "A:/TMP"},
      {PathFlavor::atari_tos(false, false), "/TMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_string(c.flavor));
    MemFs fs = new_mem_fs_with_flavor(c.flavor);
    EXPECT_EQ(fs.temp_dir(), c.temp_dir);
    // Asking for the temporary directory returns its path and creates nothing.
    EXPECT_FALSE(fs.exists(c.temp_dir));
  }
  auto atari = shared_atari_mem_fs();
  EXPECT_FALSE(atari->is_host());
  EXPECT_EQ(atari->temp_dir(), "A:/TMP");
  // The name rules of this flavour apply to ordinary writes: "LONGNAME9" has nine characters where
  // eight are allowed.
  EXPECT_EQ(message_of(atari->write_file("LONGNAME9.S", bytes("x"))),
            "Atari 8.3 filename stem must be 1..8 chars (got 9 chars in 'LONGNAME9')");
  EXPECT_EQ(shared_posix_mem_fs()->temp_dir(), "/tmp");
  std::string description;
  atari->describe(description);
  // Only the start of the description is fixed; the rest may change freely.
  EXPECT_EQ(description.rfind("MemFs { root: ", 0), 0u);
}

}  // namespace
}  // namespace fs::test
