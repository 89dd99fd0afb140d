/*
 * Exercises opening files and making temporary entries in the in-memory file system. The open
 * tests share a fixture whose stamps read 1000 until a test moves the clock, and they look at both
 * the error returned and what the call left behind: contents, stamps and charged bytes. The
 * temporary-entry tests build their own file systems, first checking how a name is composed, then
 * where entries are placed, and last how guards remove, keep or move them. Names draw on a counter
 * shared between file systems, so a test that predicts names has to read it first.
 */
#include <gtest/gtest.h>

#include "fs/src/mem/handle.hpp"
#include "fs/src/mem/temp_names.hpp"
#include "fs/tests/mem_test_support.hpp"

namespace fs::test {
namespace {

constexpr OpenOptions read_only{.read = true};
constexpr OpenOptions create_rw{.read = true, .write = true, .create = true};

class MemOpen : public MemFsTest {};

TEST_F(MemOpen, MissingFile) {
  auto missing = fs.open_with("/f", read_only);
  EXPECT_EQ(kind_of(missing), IoErrorKind::NotFound);
  EXPECT_EQ(message_of(missing), "File not found");
  EXPECT_FALSE(fs.exists("/f"));

  // Moving the clock here separates the new file's stamps from the root's. The file gets 2000
  // while "/" still reads 1000, so gaining an entry does not restamp the parent.
  t.clock->set(2000);
  // The create option is enough by itself to make the file, without read or write.
  ASSERT_TRUE(fs.open_with("/f", OpenOptions{.create = true}));
  auto meta = fs.metadata("/f");
  EXPECT_EQ(meta->len, 0u);
  EXPECT_EQ(meta->permissions.mode, 0644u);
  EXPECT_EQ(meta->dos_attributes, DosAttributes{.archive = true});
  EXPECT_EQ(meta->created, ticks_at(2000));
  EXPECT_EQ(fs.metadata("/")->modified, ticks_at(1000));
}

TEST_F(MemOpen, TruncationNeedsWrite) {
  must(fs.write_file("/f", bytes("contents")));
  t.clock->set(2000);
  // Truncation without write access is accepted but has no effect, so the eight bytes survive.
  ASSERT_TRUE(fs.open_with("/f", OpenOptions{.read = true, .truncate = true}));
  EXPECT_EQ(text_of(*fs.read_file("/f")), "contents");

  // With write access the same option empties the file and gives its eight bytes back to the byte
  // count.
  ASSERT_TRUE(fs.open_with("/f", OpenOptions{.write = true, .truncate = true}));
  auto meta = fs.metadata("/f");
  EXPECT_EQ(meta->len, 0u);
  EXPECT_EQ(meta->modified, ticks_at(1000));  // no stamp
  EXPECT_EQ(used(), 0u);

  must(fs.write_file("/f", bytes("again")));
  must(fs.set_file_readonly("/f", true));
  // The refusal has to come before anything is dropped: the text stays "again" and its 5 bytes
  // stay charged.
  auto refused = fs.create_file("/f");
  EXPECT_EQ(kind_of(refused), IoErrorKind::PermissionDenied);
  EXPECT_EQ(message_of(refused), "Cannot truncate read-only file");
  EXPECT_EQ(text_of(*fs.read_file("/f")), "again");
  EXPECT_EQ(used(), 5u);
}

TEST_F(MemOpen, CreateNewAndDirectories) {
  must(fs.create_dir("/d"));
  must(fs.write_file("/f", bytes("x")));
  must(fs.symlink_file("/f", "/l"));
  // A directory, a file and a link are refused alike. For "/d" the create_new check wins over the
  // directory check, which is what a plain read-only open meets below.
  for (std::string_view path : {"/d", "/f", "/l"}) {
    SCOPED_TRACE(path);
    auto exists = fs.open_with(path, OpenOptions{.write = true, .create_new = true});
    EXPECT_EQ(kind_of(exists), IoErrorKind::AlreadyExists);
    EXPECT_EQ(message_of(exists), "File already exists with create_new");
  }
  auto dir = fs.open_with("/d", read_only);
  EXPECT_EQ(kind_of(dir), IoErrorKind::IsADirectory);
  EXPECT_EQ(message_of(dir), "Cannot open a directory as a file");
}

TEST_F(MemOpen, AppendStartsAtTheEnd) {
  must(fs.write_file("/f", bytes("12345")));
  // Append works without the write option, and the position starts at 5, the length of "12345",
  // instead of 0.
  auto appending = fs.open_with("/f", OpenOptions{.append = true});
  EXPECT_EQ(*(*appending)->stream_position(), 5u);
  auto plain = fs.open_with("/f", OpenOptions{.write = true});
  EXPECT_EQ(*(*plain)->stream_position(), 0u);
}

TEST_F(MemOpen, FollowsFinalLinks) {
  must(fs.create_dir("/d"));
  // The target does not exist yet but its parent does, so opening the link with create makes the
  // file at "/d/target" and leaves the link in place.
  must(fs.symlink_file("/d/target", "/l"));
  auto created = fs.open_with("/l", create_rw);
  ASSERT_TRUE(created);
  // The cast is unchecked and relies on this file system handing out MemFileHandle objects. The
  // handle reports the resolved path, not the link it was opened through.
  EXPECT_EQ(static_cast<MemFileHandle&>(**created).path(), "/d/target");
  EXPECT_TRUE(fs.symlink_metadata("/l")->is_symlink);
  EXPECT_TRUE(fs.metadata("/d/target")->is_file);

  must(fs.symlink_dir("/d", "/ld"));
  EXPECT_EQ(kind_of(fs.open_with("/ld", read_only)), IoErrorKind::IsADirectory);

  // An injected fault on the link's path stops before the lookup; one on
  // the target stops after the link has been read.
  fs.fault_injector().add_rule(
      FaultRule(FaultOp::Open, "/d/target", FaultTrigger::always(), IoErrorKind::Other));
  EXPECT_EQ(message_of(fs.open_with("/l", read_only)),
            "Injected fault: op=Open, path='/d/target', kind=Other");
  // The rule on the target is still installed, so an error naming "/l" proves that the link's own
  // path is checked first.
  fs.fault_injector().add_rule(
      FaultRule(FaultOp::Open, "/l", FaultTrigger::always(), IoErrorKind::NotFound));
  EXPECT_EQ(message_of(fs.open_with("/l", read_only)),
            "Injected fault: op=Open, path='/l', kind=NotFound");
}

TEST(MemTempNames, FlavourRules) {
  struct Case {
    PathFlavor flavor;
    std::string prefix, suffix;
    std::uint64_t counter;
    std::string_view expected;  // or the error message
  };
  // Strict names come out in upper case, with a stem of at most eight characters and an extension
  // of at most three, so ".source" becomes ".SOU". The row built with (false, true) keeps its name
  // as given.
  const PathFlavor strict = PathFlavor::atari_tos(true, true);
  // In strict names the counter has priority over the prefix. With 123, five characters remain and
  // "vz-fs-" is cut to "VZ-FS"; with 12345678 the prefix disappears. Suffix text before its first
  // dot joins the stem and the rest forms the extension, so "a.b.c" gives "VZFS1A.BC". Seven
  // suffix characters and the two digits of 10 make nine, which is an error.
  const Case cases[] = {
      {strict, "vz-fs-", "", 0, "VZ-FS-0"},
      {strict, "vz-fs-", "", 42, "VZ-FS-42"},
      {strict, "vz-fs-", "", 123, "VZ-FS123"},
      {strict, "", ".tmp", 7, "VZFS7.TMP"},
      {strict, "x", ".source", 1, "X1.SOU"},
      {strict, "", "a.b.c", 1, "VZFS1A.BC"},
      {strict, "a b!", "", 12345678, "12345678"},
      {strict, "p", "abcdefg", 10,
       "temp name suffix 'abcdefg' leaves no room for the name counter in an 8.3 stem"},
      {PathFlavor::posix(), "tmp", ".s", 5, "tmp5.s"},
      {PathFlavor::atari_tos(false, true), "vz-fs-", ".tmp", 3, "vz-fs-3.tmp"},
      {PathFlavor::posix(), "a/b", "", 1, "temp name hint 'a/b' contains a path separator"},
      {strict, "ok", "x\\y", 1, "temp name hint 'x\\y' contains a path separator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto name = mem_temp_name(c.flavor, TempSpec{c.prefix, c.suffix, std::nullopt}, c.counter);
    // One comparison serves both kinds of row, taking the name on success and the error text
    // otherwise.
    EXPECT_EQ(name ? *name : name.error().to_string(), c.expected);
    if (!name) {
      EXPECT_EQ(name.error().kind(), IoErrorKind::InvalidInput);
    }
  }
}

TEST(MemTempEntries, CreatedUnderTheFlavoursTempRoot) {
  struct Case {
    PathFlavor flavor;
    std::string_view root;
  };
  const Case cases[] = {
      {PathFlavor::posix(), "/tmp"},
      {PathFlavor::atari_tos(true, true), "A:/TMP"},
      {PathFlavor::atari_tos(true, false), "/TMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    // A fresh file system has no temporary root, so finding it below shows that create_temp_file
    // made it.
    ClockedFs t(c.flavor);
    auto entry = t.fs.create_temp_file(default_temp_spec());
    ASSERT_TRUE(entry) << entry.error().to_string();
    EXPECT_TRUE(t.fs.metadata(c.root)->is_dir);
    EXPECT_TRUE(t.fs.metadata(entry->path())->is_file);
    // Searching backwards from index 0 makes this a prefix test. The entry is joined to its root
    // with a backslash, under the posix flavour too.
    EXPECT_EQ(entry->path().rfind(std::string(c.root) + "\\", 0), 0u) << entry->path();
    auto dir = t.fs.create_temp_dir(TempSpec{"d", "", std::string(c.root)});
    ASSERT_TRUE(dir);
    EXPECT_TRUE(t.fs.metadata(dir->path())->is_dir);
  }
}

TEST(MemTempEntries, ParentMustExistAndSpecIsChecked) {
  ClockedFs t;
  // A parent named in the spec has to exist already; only the default root is made on demand.
  auto missing = t.fs.create_temp_file(TempSpec{"x", "", "/nowhere"});
  EXPECT_EQ(kind_of(missing), IoErrorKind::NotFound);
  EXPECT_EQ(message_of(missing), "temp parent '/nowhere' does not exist");

  // The temporary root is made before the name is checked.
  auto bad = t.fs.create_temp_dir(TempSpec{"a/b", "", std::nullopt});
  EXPECT_EQ(message_of(bad), "temp name hint 'a/b' contains a path separator");
  EXPECT_TRUE(t.fs.exists("/tmp"));
  EXPECT_TRUE(t.fs.read_dir("/tmp")->empty());
}

TEST(MemTempEntries, GivesUpAfterSixteenTakenNames) {
  ClockedFs t(PathFlavor::atari_tos(true, true));
  must(t.fs.create_dir_all("A:/TMP"));
  // Occupy the next 16 names the shared counter will produce.
  std::uint64_t next = temp_name_counter.load();
  for (std::uint64_t i = next; i < next + 16; ++i) {
    auto name = mem_temp_name(t.fs.flavor(), default_temp_spec(), i);
    must(t.fs.create_dir("A:/TMP/" + *name));
  }
  auto full = t.fs.create_temp_file(default_temp_spec());
  EXPECT_EQ(kind_of(full), IoErrorKind::AlreadyExists);
  EXPECT_EQ(message_of(full), "could not find a free temp name");
  // Failed attempts use up counter values too, so sixteen collisions move it by exactly sixteen.
  EXPECT_EQ(temp_name_counter.load(), next + 16);
}

TEST(MemTempEntries, GuardsRemoveThroughTheFileSystem) {
  ClockedFs t;
  // The rule stays active until reset_fs_faults, so both uses are followed by a reset before the
  // next guard is tested.
  auto delete_fault = [&] {
    t.fs.fault_injector().add_rule(
        FaultRule(FaultOp::Delete, "", FaultTrigger::always(), IoErrorKind::PermissionDenied));
  };
  {
    TempFileGuard guard(*t.fs.create_temp_file(default_temp_spec()));
    std::string path = guard.entry()->path();
    delete_fault();
    // Closing consumes the guard and returns the removal error, which a destructor has no way to
    // report. The path was copied out beforehand for that reason.
    auto closed = std::move(guard).close();
    EXPECT_EQ(kind_of(closed), IoErrorKind::PermissionDenied);
    EXPECT_TRUE(t.fs.exists(path));  // an injected failure leaves it
    t.fs.reset_fs_faults();
  }
  std::string dropped_path;
  {
    TempDirGuard guard(*t.fs.create_temp_dir(default_temp_spec()));
    dropped_path = guard.entry()->path();
    // The file inside shows that dropping the guard removes a directory together with its
    // contents.
    must(t.fs.write_file(dropped_path + "/inner", bytes("x")));
    delete_fault();
  }
  EXPECT_FALSE(t.fs.exists(dropped_path));  // a drop makes no fault check
  t.fs.reset_fs_faults();

  TempFileGuard kept(*t.fs.create_temp_file(default_temp_spec()));
  // Keeping consumes the guard without deleting and hands back the path, which from here on is the
  // caller's to clean up.
  auto path = std::move(kept).keep();
  ASSERT_TRUE(path);
  EXPECT_TRUE(t.fs.exists(*path));

  TempFileGuard moved(*t.fs.create_temp_file(default_temp_spec()));
  // Persisting moves the entry to the given path and returns that path; an error would show up as
  // a mismatch.
  EXPECT_EQ(std::move(moved).persist("/final").value_or(""), "/final");
  EXPECT_TRUE(t.fs.exists("/final"));
}

}  // namespace
}  // namespace fs::test
