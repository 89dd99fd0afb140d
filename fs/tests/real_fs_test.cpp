/*
 * Exercises RealFs against the host's own file system: opening, locking, metadata, listing,
 * copying, recursive removal and temporary entries. The tests share a fixture that gives each one
 * a new scratch directory and a RealFs. The scratch directory prepares files and inspects outcomes
 * by direct host calls, so RealFs is not judged by its own answers alone. Failures come back as
 * values, so the tests look at an error's kind and often at its exact text. Tests that change
 * process-wide state, such as the descriptor limit or TMPDIR, put it back before their final
 * checks.
 */
#include "fs/src/real_fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fs/tests/byte_text.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace fs {
namespace {

using testing::ScratchDir;

using testing::bytes_of;

// GoogleTest builds a new fixture object for each test, so no files carry over from one test to
// the next. RealFs takes full host paths while the ScratchDir helpers take names relative to the
// directory; at() turns the second form into the first.
class RealFsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. Without it, a scratch directory that
  // could not be made would have an empty path, and at("f") would name "/f" in the host's root.
  void SetUp() override { ASSERT_TRUE(dir.ok()); }

  std::string at(std::string_view name) const { return dir / name; }

  ScratchDir dir;
  RealFs fs;
};

TEST_F(RealFsTest, IdentifiesItselfAsTheHost) {
  std::string name;
  fs.describe(name);
  EXPECT_EQ(name, "RealFs");
  EXPECT_TRUE(fs.is_host());
  auto shared = new_shared_real_fs();
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(shared->is_host());
}

// Covers both refusal messages and the one exception. Options that ask to create or truncate get
// the creation message even when no access is given at all, as with create_new alone; the access
// message is for options that ask for nothing.
TEST_F(RealFsTest, OpenWithRefusesFlagSetsThatDoNotFormAnOpening) {
  const std::string creating = "creating or truncating a file requires write or append access";
  const std::string access = "must specify at least one of read, write, or append access";
  struct Case {
    OpenOptions options;
    std::string message;
  };
  const Case cases[] = {
      {{}, access},
      {{.read = true, .create = true}, creating},
      {{.read = true, .truncate = true}, creating},
      {{.create_new = true}, creating},
      {{.append = true, .truncate = true}, creating},
      {{.write = true, .append = true, .truncate = true, .create = true}, creating},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_string(c.options));
    // A missing directory shows that the host is never asked.
    auto h = fs.open_with(at("missing/file"), c.options);
    // The path lies in a directory that does not exist, so an opening that reached the host would
    // fail with NotFound. InvalidInput therefore shows that the options were checked first.
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(h.error().to_string(), c.message);
  }
  // truncate with append is allowed when the file is created new.
  auto fresh = fs.open_with(at("fresh"),
                            {.append = true, .truncate = true, .create_new = true});
  // The streamed text is evaluated only when the expectation fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(fresh) << fresh.error().to_string();
}

// Walks through the ways of opening an existing or a missing file. The inner blocks close the
// handle before the contents are read back through the scratch directory.
TEST_F(RealFsTest, OpenWithCreationFlags) {
  dir.write("f", "hello");
  {
    auto h = fs.create_file(at("f"));
    ASSERT_TRUE(h);
  }
  // create_file empties a file that is already there: the five bytes of "hello" are gone although
  // nothing was written.
  EXPECT_EQ(dir.read("f"), "");

  auto missing = fs.open_file(at("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  EXPECT_FALSE(dir.has("nope"));

  // Truncation alone does not imply creation, so a missing file is still NotFound.
  auto truncate_only = fs.open_with(at("nope"), {.write = true, .truncate = true});
  ASSERT_FALSE(truncate_only);
  EXPECT_EQ(truncate_only.error().kind(), IoErrorKind::NotFound);

  auto twice = fs.open_with(at("f"), {.write = true, .create_new = true});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind(), IoErrorKind::AlreadyExists);

  dir.write("log", "ab");
  {
    auto h = fs.open_with(at("log"), {.append = true});
    ASSERT_TRUE(h);
    // Append mode must ignore the position. If the write went to offset 0 it would cover "ab" and
    // leave "cd"; landing at the end gives "abcd".
    ASSERT_TRUE((*h)->seek(SeekFrom::from_start(0)));
    ASSERT_TRUE((*h)->write_all(bytes_of("cd")));
  }
  EXPECT_EQ(dir.read("log"), "abcd");
}

// Runs one handle through a chain of calls in which each step depends on the position or length
// left by the one before, so the order must be kept when steps are added.
TEST_F(RealFsTest, HandleReadsWritesSeeksAndDescribesItself) {
  auto h = fs.open_with(at("data"), {.read = true, .write = true, .create = true});
  ASSERT_TRUE(h);
  FileHandle& file = **h;
  ASSERT_TRUE(file.write_all(bytes_of("0123456789")));
  ASSERT_TRUE(file.seek(SeekFrom::from_start(3)));
  // Asking for the length must leave the position alone. An implementation that seeks to the end
  // to find it has to come back, and the next line checks for 3 rather than 10.
  EXPECT_EQ(*file.stream_len(), 10u);
  EXPECT_EQ(*file.stream_position(), 3u);
  std::uint8_t two[2];
  ASSERT_TRUE(file.read_exact(two));
  EXPECT_EQ(two[0], '3');
  // The two-byte read moved the position from 3 to 5. One byte before the end of ten is offset 9,
  // which leaves exactly one byte for read_to_end.
  EXPECT_EQ(*file.seek(SeekFrom::from_end(-1)), 9u);
  std::vector<std::uint8_t> rest;
  EXPECT_EQ(*file.read_to_end(rest), 1u);
  // The position is 10 at this point, past the new end of 4, so the later read needs the rewind to
  // see "0123".
  ASSERT_TRUE(file.set_len(4));
  auto md = file.metadata();
  ASSERT_TRUE(md);
  EXPECT_EQ(md->len, 4u);
  EXPECT_TRUE(md->is_file);
  EXPECT_TRUE(file.sync_all());
  EXPECT_TRUE(file.sync_data());
  EXPECT_TRUE(file.flush());
  ASSERT_TRUE(file.rewind());
  std::string text;
  ASSERT_TRUE(file.read_to_string(text));
  EXPECT_EQ(text, "0123");
  // After the four bytes were read the position is 4, so this asks for offset -96, which must be
  // refused rather than clamped to 0.
  auto bad = file.seek(SeekFrom::from_current(-100));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), IoErrorKind::InvalidInput);

  std::string description;
  file.describe(description);
  EXPECT_NE(description.find("RealFileHandle"), std::string::npos);
  EXPECT_NE(description.find("file"), std::string::npos);
  EXPECT_NE(description.find(at("data")), std::string::npos);
}

// The lock has to belong to the handle, not to the process. POSIX record locks taken through fcntl
// belong to the process, so with them the second handle would be granted the lock here and the
// test would fail.
TEST_F(RealFsTest, LocksExcludeOtherHandlesOfTheSameProcess) {
  dir.write("lock", "");
  auto a = fs.open_with(at("lock"), {.read = true, .write = true});
  auto b = fs.open_with(at("lock"), {.read = true, .write = true});
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  ASSERT_TRUE((*a)->try_lock());
  // While the first handle holds the exclusive lock, the second one can get neither kind.
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    auto r = shared ? (*b)->try_lock_shared() : (*b)->try_lock();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::WouldBlock);
    EXPECT_EQ(r.error().to_string(), "would block");
  }
  ASSERT_TRUE((*a)->unlock());
  // Two shared locks may stand side by side, but the second handle cannot become exclusive until
  // the first one is gone.
  ASSERT_TRUE((*a)->try_lock_shared());
  EXPECT_TRUE((*b)->try_lock_shared());
  auto exclusive = (*b)->try_lock();
  ASSERT_FALSE(exclusive);
  EXPECT_EQ(exclusive.error().kind(), IoErrorKind::WouldBlock);
  a->reset();  // closing releases the lock
  EXPECT_TRUE((*b)->try_lock());
}

// Covers raw bytes, text decoding, sizes that need several reads, files without a known size, and
// the full shape of a host error.
TEST_F(RealFsTest, ReadAndWriteWholeFiles) {
  // The length is given explicitly because the text starts with a NUL byte; without it the string
  // would come out empty. The byte 0xFF cannot occur in UTF-8, so the same file reads well as
  // bytes and fails as text.
  const std::string bin("\x00\x01\xFF\n", 4);
  ASSERT_TRUE(fs.write_file(at("bin"), bytes_of(bin)));
  auto bytes = fs.read_file(at("bin"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), bin);

  auto text = fs.read_to_string(at("bin"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(text.error().to_string(), "stream did not contain valid UTF-8");

  ASSERT_TRUE(fs.write_file(at("bin"), bytes_of("caf\xC3\xA9")));
  EXPECT_EQ(*fs.read_to_string(at("bin")), "caf\xC3\xA9");

  // Sizes around the growth steps, and a file whose size the host does not
  // report, come back whole.
  for (const std::size_t size : {std::size_t{63}, std::size_t{64}, std::size_t{8193},
                                 std::size_t{300001}}) {
    SCOPED_TRACE(size);
    std::string big(size, '\0');
    // A repeating alphabet makes a lost, doubled or misplaced block visible, since 64 and 8192 are
    // not multiples of 26. Byte 64, for instance, is 'm' and not 'a'.
    for (std::size_t i = 0; i < size; ++i) big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(fs.write_file(at("big"), bytes_of(big)));
    auto back = fs.read_to_string(at("big"));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, big);
    auto raw = fs.read_file(at("big"));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->size(), size);
  }
  // Linux gives files under /proc a length of 0, so a reader that trusted the length would return
  // nothing. Checking both the first label and the final newline shows that reading went on to the
  // end.
  auto unsized = fs.read_to_string("/proc/self/status");
  ASSERT_TRUE(unsized);
  EXPECT_TRUE(unsized->starts_with("Name:")) << *unsized;
  EXPECT_TRUE(unsized->ends_with("\n"));

  auto missing = fs.read_file(at("none"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(missing.error().raw_os_error(), ENOENT);
  // The wording is taken from strerror, so the check follows the C library's text; only the suffix
  // with the number 2, the value of ENOENT on Linux, is fixed.
  EXPECT_EQ(missing.error().to_string(), std::string(std::strerror(ENOENT)) + " (os error 2)");
}

// A C string ends at its first NUL, so the host would see only the path of "a", which exists.
// Without the refusal, read_file would return "x" from the wrong file and exists would answer
// true.
TEST_F(RealFsTest, PathWithNulByteIsRefused) {
  dir.write("a", "x");
  auto r = fs.read_file(at("a") + std::string(1, '\0') + "b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_FALSE(fs.exists(at("a") + std::string(1, '\0')));
}

// Compares what RealFs reports with a direct stat of the same file, then looks at a directory, a
// link seen from both sides, and a hard link.
TEST_F(RealFsTest, MetadataOfFilesDirectoriesAndLinks) {
  dir.write("f", "12345");
  dir.mkdir("d");
  // The target is relative, and the host resolves it from the directory that holds the link, so it
  // reaches the scratch file "f".
  dir.symlink("f", "link");
  ::chmod(at("d").c_str(), 0555);

  auto f = fs.metadata(at("f"));
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->is_file);
  EXPECT_FALSE(f->is_dir || f->is_symlink);
  EXPECT_EQ(f->len, 5u);
  // The file was created by an output stream, which asks for 0666 less the umask, so 0644 holds
  // under a umask of 022. The second member is the read-only flag.
  EXPECT_EQ(f->permissions, (FsPermissions{0644, false}));
  EXPECT_EQ(f->dos_attributes, (DosAttributes{.archive = true}));
  struct stat st {};
  ASSERT_EQ(::stat(at("f").c_str(), &st), 0);
  EXPECT_EQ(f->ino, st.st_ino);
  EXPECT_EQ(f->dev, st.st_dev);
  EXPECT_EQ(f->nlink, 1u);
  // Times are compared after the host's seconds and nanoseconds went through the same conversion,
  // so any rounding applies equally to both sides.
  EXPECT_EQ(f->modified, file_time_from_timestamp(st.st_mtim.tv_sec,
                                                  static_cast<std::uint32_t>(st.st_mtim.tv_nsec)));
  EXPECT_EQ(f->changed, file_time_from_timestamp(st.st_ctim.tv_sec,
                                                 static_cast<std::uint32_t>(st.st_ctim.tv_nsec)));
  EXPECT_LE(f->created, f->modified);
  // A creation time left at the Unix epoch would satisfy the previous line; this one demands a
  // real date.
  EXPECT_GT(f->created.ticks, unix_epoch_ticks);

  auto d = fs.metadata(at("d"));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->is_dir);
  // Reported modes leave out the execute bits: 0555 becomes 0444 here, and 0755 becomes 0644
  // below. Read-only is set because no write bit remains.
  EXPECT_EQ(d->permissions, (FsPermissions{0444, true}));
  EXPECT_EQ(d->dos_attributes, (DosAttributes{.readonly = true, .directory = true}));
  ::chmod(at("d").c_str(), 0755);
  EXPECT_EQ(fs.metadata(at("d"))->permissions.mode, 0644u);

  auto followed = fs.metadata(at("link"));
  ASSERT_TRUE(followed);
  EXPECT_TRUE(followed->is_file);
  // metadata follows the link and describes "f", while symlink_metadata describes the link itself,
  // which counts as neither file nor directory and carries neither of those attributes.
  auto own = fs.symlink_metadata(at("link"));
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->is_symlink);
  EXPECT_FALSE(own->is_file || own->is_dir);
  EXPECT_FALSE(own->dos_attributes.archive || own->dos_attributes.directory);

  // A hard link is a second name for the same inode, so the link count goes from 1 to 2 and both
  // names report the same number.
  ASSERT_TRUE(fs.hard_link(at("f"), at("f2")));
  EXPECT_EQ(fs.metadata(at("f"))->nlink, 2u);
  EXPECT_EQ(fs.metadata(at("f2"))->ino, f->ino);
}

// Existence is a plain yes or no, so each reason for failing must come out as false: a link
// without its target, a file used as a directory, a missing name and an empty path.
TEST_F(RealFsTest, ExistsIsFalseForEveryFailure) {
  dir.write("f", "x");
  dir.symlink("gone", "dangling");
  dir.symlink("f", "good");
  struct Case {
    std::string path;
    bool exists;
  };
  const Case cases[] = {
      {at("f"), true},
      {at("good"), true},
      {dir.path(), true},
      {at("dangling"), false},
      {at("f/below"), false},
      {at("missing"), false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs.exists(c.path), c.exists);
  }
  // A path the caller may not search (meaningless for root, who may).
  if (::geteuid() != 0) {
    dir.mkdir("locked");
    dir.write("locked/inside", "x");
    ::chmod(at("locked").c_str(), 0);
    EXPECT_FALSE(fs.exists(at("locked/inside")));
    ::chmod(at("locked").c_str(), 0755);
  }
}

// Of these attributes the host can hold only read-only, through the write bits; archive goes with
// files and directory with directories. A request that differs elsewhere has to fail without
// leaving a half-made change behind.
TEST_F(RealFsTest, SetDosAttributesChangesOnlyTheReadOnlyFlag) {
  dir.write("f", "x");
  DosAttributes wanted{.readonly = true, .archive = true};
  ASSERT_TRUE(fs.set_dos_attributes(at("f"), wanted));
  // Read-only means that no write bit is left for owner, group or others.
  EXPECT_EQ(dir.mode("f") & 0222, 0u);
  EXPECT_EQ(*fs.dos_attributes(at("f")), wanted);

  // The directory flag is not the caller's to change and is not compared.
  wanted.directory = true;
  EXPECT_TRUE(fs.set_dos_attributes(at("f"), wanted));

  // Hidden cannot be held: the file stays exactly as it was.
  const unsigned before = dir.mode("f");
  const std::string path = at("f");
  // Wanted 0x23 is read-only 0x01, hidden 0x02 and archive 0x20. The host can offer 0x21, so only
  // hidden is in the way.
  auto hidden = fs.set_dos_attributes(path, {.readonly = true, .hidden = true, .archive = true});
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().kind(), IoErrorKind::Unsupported);
  EXPECT_EQ(hidden.error().to_string(), "host filesystem cannot represent GEMDOS attribute change on " +
                                            path + ": wanted 0x23, host reports 0x21");
  EXPECT_EQ(dir.mode("f"), before);

  // Even clearing read-only is refused when another flag cannot be held.
  auto no_archive = fs.set_dos_attributes(path, {});
  ASSERT_FALSE(no_archive);
  EXPECT_EQ(no_archive.error().to_string(),
            "host filesystem cannot represent GEMDOS attribute change on " + path +
                ": wanted 0x00, host reports 0x20");
  EXPECT_EQ(dir.mode("f"), before);

  dir.mkdir("d");
  // A directory does not show the archive flag, so 0x30, directory 0x10 plus archive 0x20, cannot
  // be met and 0x10 is reported.
  auto dir_archive = fs.set_dos_attributes(at("d"), {.directory = true, .archive = true});
  ASSERT_FALSE(dir_archive);
  EXPECT_EQ(dir_archive.error().to_string(),
            "host filesystem cannot represent GEMDOS attribute change on " + at("d") +
                ": wanted 0x30, host reports 0x10");

  auto missing = fs.set_dos_attributes(at("none"), {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

// Clearing read-only must not open a file to group or others. Starting from 0444, adding all write
// bits would give 0666; the expected result is 0644.
TEST_F(RealFsTest, ClearingReadOnlyAddsOnlyTheOwnersWriteBit) {
  struct Case {
    unsigned before;
    unsigned after;
  };
  const Case cases[] = {{0444, 0644}, {0400, 0600}, {0440, 0640}, {0555, 0755}, {0644, 0644}};
  dir.write("f", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    ::chmod(at("f").c_str(), c.before);
    // Only the flag counts. The mode 0777 in the same argument is deliberately different from each
    // expected result, so applying it would show.
    ASSERT_TRUE(fs.set_readonly(at("f"), {0777, false}));
    EXPECT_EQ(dir.mode("f"), c.after);
  }
  ::chmod(at("f").c_str(), 0666);
  // Setting read-only removes all three write bits, 0666 to 0444. Clearing it afterwards gives
  // 0644 and not the old 0666, since the earlier group and other bits are not remembered.
  ASSERT_TRUE(fs.set_readonly(at("f"), {0644, true}));
  EXPECT_EQ(dir.mode("f"), 0444u);
  ASSERT_TRUE(fs.set_dos_attributes(at("f"), {.archive = true}));
  EXPECT_EQ(dir.mode("f"), 0644u);
}

// Entries describe themselves, so a dangling link is listed as a link and does not fail the
// listing.
TEST_F(RealFsTest, ReadDirListsEntriesWithoutFollowingLinks) {
  dir.mkdir("d");
  dir.write("d/file", "abc");
  dir.mkdir("d/sub");
  dir.symlink("nowhere", "d/dangling");
  dir.write("d/bad\xFFname", "");
  auto entries = fs.read_dir(at("d"));
  ASSERT_TRUE(entries);
  // The host promises no order for directory entries, so they are sorted before being picked by
  // index.
  std::sort(entries->begin(), entries->end(),
            [](const FsDirEntry& a, const FsDirEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries->size(), 4u);
  // The byte 0xFF is not valid UTF-8, so the display name carries the replacement character
  // U+FFFD, which is EF BF BD in UTF-8. The path keeps the raw byte, because only that still names
  // the file on the host.
  EXPECT_EQ((*entries)[0].name, "bad\xEF\xBF\xBDname");
  EXPECT_EQ((*entries)[0].path, at("d/bad\xFFname"));
  EXPECT_EQ((*entries)[1].name, "dangling");
  EXPECT_TRUE((*entries)[1].metadata.is_symlink);
  EXPECT_EQ((*entries)[2].name, "file");
  EXPECT_EQ((*entries)[2].path, at("d/file"));
  EXPECT_EQ((*entries)[2].metadata.len, 3u);
  EXPECT_TRUE((*entries)[2].metadata.is_file);
  EXPECT_TRUE((*entries)[3].metadata.is_dir);

  dir.mkdir("empty");
  auto empty = fs.read_dir(at("empty"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto of_file = fs.read_dir(at("d/file"));
  ASSERT_FALSE(of_file);
  EXPECT_EQ(of_file.error().kind(), IoErrorKind::NotADirectory);
  // A trailing separator is not doubled.
  auto slashed = fs.read_dir(at("d/"));
  ASSERT_TRUE(slashed);
  for (const auto& e : *slashed) {
    EXPECT_TRUE(e.path.starts_with(at("d/"))) << e.path;
    EXPECT_EQ(e.path.find("//"), std::string::npos) << e.path;
  }
}

TEST_F(RealFsTest, ReadDirListsEntriesThatCannotBeInspected) {
  // In a folder that can be read but not searched, no entry can be
  // inspected; the listing still names them all with the types the folder
  // records. Run in a child without root's rights, which would search anyway.
  dir.mkdir("d");
  dir.write("d/file", "abc");
  dir.mkdir("d/sub");
  dir.symlink("nowhere", "d/link");
  // mkdtemp creates the scratch directory with mode 0700, which would shut out the child once it
  // has another user ID. The subdirectory then gets 0444: names can be read, entries cannot be
  // reached.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(at("d").c_str(), 0444), 0);
  // The child gives up its group before its user, because after setuid it would lack the right to
  // change the group. Its exit code tells the cases apart: 1 for a failed listing, 2 when rights
  // could not be dropped, 3 for wrong entries. Leaving through _Exit skips cleanup, so the scratch
  // directory stays for the parent. The link count of 1 for "sub" is what an uninspected entry
  // reports.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
        auto entries = fs.read_dir(at("d"));
        if (!entries) {
          std::fprintf(stderr, "read_dir failed: %s\n", entries.error().to_string().c_str());
          std::_Exit(1);
        }
        std::sort(entries->begin(), entries->end(),
                  [](const FsDirEntry& a, const FsDirEntry& b) { return a.name < b.name; });
        const bool as_expected =
            entries->size() == 3 && (*entries)[0].name == "file" &&
            (*entries)[0].metadata.is_file && (*entries)[0].path == at("d/file") &&
            (*entries)[1].name == "link" && (*entries)[1].metadata.is_symlink &&
            (*entries)[2].name == "sub" && (*entries)[2].metadata.is_dir &&
            (*entries)[2].metadata.dos_attributes.directory && (*entries)[2].metadata.nlink == 1;
        std::_Exit(as_expected ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  ::chmod(at("d").c_str(), 0755);
}

// The second scratch directory stands for data that must survive: links inside the tree, and links
// given as the tree, all point into it, and its contents are checked after the removals.
TEST_F(RealFsTest, RemoveDirAllNeverFollowsLinks) {
  ScratchDir outside;
  ASSERT_TRUE(outside.ok());
  outside.write("precious", "keep me");
  outside.mkdir("inner");
  outside.write("inner/also", "keep");

  dir.mkdir("tree");
  dir.mkdir("tree/a");
  dir.mkdir("tree/a/b");
  dir.write("tree/a/b/f", "x");
  dir.symlink(outside.path(), "tree/a/to_dir");
  dir.symlink(outside / "precious", "tree/to_file");

  ASSERT_TRUE(fs.remove_dir_all(at("tree")));
  EXPECT_FALSE(dir.has("tree"));
  EXPECT_EQ(outside.read("precious"), "keep me");
  EXPECT_EQ(outside.read("inner/also"), "keep");

  // Deep trees and read-only files inside them go as well.
  std::string deep = "deep";
  dir.mkdir(deep);
  // Each level adds "/d", so the file ends up 200 levels below "deep". Its read-only mode does not
  // matter to the host, where unlinking needs write access to the directory and not to the file.
  for (int i = 0; i < 200; ++i) {
    deep += "/d";
    dir.mkdir(deep);
  }
  dir.write(deep + "/ro", "x");
  ::chmod(at(deep + "/ro").c_str(), 0444);
  ASSERT_TRUE(fs.remove_dir_all(at("deep")));
  EXPECT_FALSE(dir.has("deep"));

  // A link given as the tree itself is removed, not followed.
  dir.symlink(outside.path(), "alias");
  ASSERT_TRUE(fs.remove_dir_all(at("alias")));
  EXPECT_FALSE(dir.has("alias"));
  EXPECT_TRUE(outside.has("precious"));
  // So is one named with trailing separators, which would make the host
  // resolve it; a directory named that way is removed as usual.
  dir.symlink(outside.path(), "slashed");
  ASSERT_TRUE(fs.remove_dir_all(at("slashed//")));
  EXPECT_FALSE(dir.has("slashed"));
  EXPECT_EQ(outside.read("precious"), "keep me");
  dir.mkdir("gone");
  dir.write("gone/f", "x");
  ASSERT_TRUE(fs.remove_dir_all(at("gone/")));
  EXPECT_FALSE(dir.has("gone"));

  dir.write("plain", "x");
  // Recursive removal is for directories and links; an ordinary file is refused and a missing path
  // is an error, not a silent success.
  auto on_file = fs.remove_dir_all(at("plain"));
  ASSERT_FALSE(on_file);
  EXPECT_EQ(on_file.error().kind(), IoErrorKind::NotADirectory);
  auto missing = fs.remove_dir_all(at("none"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST_F(RealFsTest, RemoveDirAllRefusesAPathNotEndingInAName) {
  // Such a path names a directory without its entry in a parent: it could
  // never be unlinked, so it must not be emptied first either.
  ScratchDir outside;
  ASSERT_TRUE(outside.ok());
  outside.write("precious", "keep me");
  dir.mkdir("d");
  dir.write("d/f", "keep");
  dir.symlink(outside.path(), "link");
  // The list covers "." and ".." at the end, with extra separators and through a link. After each
  // refusal both the local and the outside file are read, since an error returned after emptying
  // the directory would be too late.
  for (const char* path : {"d/.", "d/./", "d//.", "d/..", "link/.", "link/./", "link/.."}) {
    SCOPED_TRACE(path);
    auto r = fs.remove_dir_all(at(path));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(dir.read("d/f"), "keep");
    EXPECT_EQ(outside.read("precious"), "keep me");
  }
  // The directory itself, named plainly, still goes.
  ASSERT_TRUE(fs.remove_dir_all(at("d/../d")));
  EXPECT_FALSE(dir.has("d"));
}

// A walk that kept one descriptor open for each level would run out at 256, and one that built
// full paths would pass Linux's path limit of 4096 bytes, as 5000 levels of "d/" need about 10000.
TEST_F(RealFsTest, RemoveDirAllTakesATreeDeeperThanTheDescriptorLimit) {
  constexpr int depth = 5000;
  {
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // The tree is built relative to an open directory for the same reason. Only the current level
    // stays open: each parent is closed once its child has been opened.
    for (int i = 0; i < depth; ++i) {
      ASSERT_EQ(::mkdirat(fd, i == 0 ? "deep" : "d", 0755), 0) << i;
      const int next = ::openat(fd, i == 0 ? "deep" : "d", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      ASSERT_GE(next, 0) << i;
      fd = next;
    }
    const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(fd);
  }
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered, so the process may raise it again without special rights.
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The limit is restored before the result is checked, because a failing assertion returns at
  // once and would leave the low limit to later tests.
  auto removed = fs.remove_dir_all(at("deep"));
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(removed) << removed.error().to_string();
  EXPECT_FALSE(dir.has("deep"));
}

TEST_F(RealFsTest, RemoveDirAllSurvivesALinkSwappedInDuringTheWalk) {
  // The outside directory holds files of the same names as the one being
  // removed. Once the walk is inside "sub", a second thread moves "sub" away
  // and plants a link to the outside in its place: a walk that re-resolves
  // paths would now delete the outside files.
  constexpr int files = 100;
  ScratchDir outside;
  ASSERT_TRUE(outside.ok());
  // Answers -1 if the directory cannot be read or vanishes during the count. For the waiting
  // thread that is also less than 100, so a "sub" that is already gone ends the wait as well.
  const auto count = [](const std::string& path) {
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      ++n;
    }
    return ec ? -1 : n;
  };
  // The timing differs from run to run, so the race is tried five times. Each round fills both
  // directories again, because the files inside have to number 100 at the start.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < files; ++i) outside.write("f" + std::to_string(i), "keep");
    dir.mkdir("tree");
    dir.mkdir("tree/sub");
    for (int i = 0; i < files; ++i) dir.write("tree/sub/f" + std::to_string(i), "x");
    std::atomic<bool> walk_done = false;
    std::thread swapper([&] {
      // Waits for the walk to start emptying "sub"; gives up if it never does.
      for (;;) {
        const int left = count(at("tree/sub"));
        if (left < files || walk_done) break;
      }
      // If the walk has already removed "sub", the rename fails and no link is planted.
      if (::rename(at("tree/sub").c_str(), at("held").c_str()) == 0) {
        (void)::symlink(outside.path().c_str(), at("tree/sub").c_str());
      }
    });
    (void)fs.remove_dir_all(at("tree"));
    // Set before the join; otherwise a walk that failed before touching "sub" would leave the
    // other thread waiting for ever. The result of the removal is ignored because it depends on
    // who wins the race.
    walk_done = true;
    swapper.join();
    std::error_code ec;
    // Clears what the race left behind, so that "tree" and "held" are free for the next round.
    // remove_all deletes a planted link without following it, so the count after it reflects only
    // what RealFs did.
    std::filesystem::remove_all(at("tree"), ec);
    std::filesystem::remove_all(at("held"), ec);
    ASSERT_EQ(count(outside.path()), files);
  }
}

// create_dir_all accepts a directory that is already there, with or without a trailing separator,
// while create_dir insists on making a new one in an existing parent.
TEST_F(RealFsTest, CreateAndRemoveDirectories) {
  ASSERT_TRUE(fs.create_dir_all(at("x/y/z")));
  EXPECT_TRUE(fs.metadata(at("x/y/z"))->is_dir);
  EXPECT_TRUE(fs.create_dir_all(at("x/y/z")));
  EXPECT_TRUE(fs.create_dir_all(at("x/y/z/")));
  auto again = fs.create_dir(at("x/y"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), IoErrorKind::AlreadyExists);
  auto orphan = fs.create_dir(at("q/r"));
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind(), IoErrorKind::NotFound);

  dir.write("file", "x");
  // A file in the middle of the path gives NotADirectory, but a file at its end gives
  // AlreadyExists.
  auto through_file = fs.create_dir_all(at("file/sub"));
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error().kind(), IoErrorKind::NotADirectory);
  auto over_file = fs.create_dir_all(at("file"));
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error().kind(), IoErrorKind::AlreadyExists);

  auto not_empty = fs.remove_dir(at("x/y"));
  ASSERT_FALSE(not_empty);
  EXPECT_EQ(not_empty.error().kind(), IoErrorKind::DirectoryNotEmpty);
  ASSERT_TRUE(fs.remove_dir(at("x/y/z")));
  auto dir_as_file = fs.remove_file(at("x/y"));
  ASSERT_FALSE(dir_as_file);
  EXPECT_EQ(dir_as_file.error().kind(), IoErrorKind::IsADirectory);
  ASSERT_TRUE(fs.remove_file(at("file")));
  EXPECT_FALSE(dir.has("file"));
}

// Follows one file through copying, replacement by rename, and links, so later steps rely on the
// contents and names left by earlier ones.
TEST_F(RealFsTest, CopyRenameAndLinks) {
  dir.write("src", "payload");
  ::chmod(at("src").c_str(), 0444);
  dir.write("dst", "older and longer");
  auto n = fs.copy_file(at("src"), at("dst"));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 7u);
  EXPECT_EQ(dir.read("dst"), "payload");
  // The copy takes over the permissions too: the source is 0444, so the target becomes read-only.
  // The seven bytes also replace a longer text in full, with no tail left over.
  EXPECT_TRUE(fs.metadata(at("dst"))->permissions.readonly);

  // A copy onto the file itself, by any name, fails and keeps the contents.
  ::chmod(at("dst").c_str(), 0644);
  // The second name shares the inode of "dst", so comparing paths would miss it. Truncating the
  // target before reading would then empty the source as well.
  ASSERT_TRUE(fs.hard_link(at("dst"), at("dst-link")));
  for (const char* target : {"dst", "dst-link"}) {
    SCOPED_TRACE(target);
    auto self = fs.copy_file(at("dst"), at(target));
    ASSERT_FALSE(self);
    EXPECT_EQ(self.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(dir.read("dst"), "payload");
  }
  dir.mkdir("folder");
  auto of_dir = fs.copy_file(at("folder"), at("copy"));
  ASSERT_FALSE(of_dir);
  EXPECT_EQ(of_dir.error().kind(), IoErrorKind::IsADirectory);

  dir.write("new", "fresh");
  ASSERT_TRUE(fs.rename(at("new"), at("dst")));
  EXPECT_EQ(dir.read("dst"), "fresh");
  EXPECT_FALSE(dir.has("new"));

  // The target text is stored as given and is not made absolute, which is why read_link returns
  // just "dst".
  ASSERT_TRUE(fs.symlink_file("dst", at("l1")));
  ASSERT_TRUE(fs.symlink_dir("folder", at("l2")));
  EXPECT_EQ(*fs.read_link(at("l1")), "dst");
  EXPECT_EQ(*fs.read_link(at("l2")), "folder");
  EXPECT_TRUE(fs.metadata(at("l2"))->is_dir);
  // readlink cuts a long target to the size of its buffer without reporting an error, so a target
  // of 600 bytes shows whether the buffer grows.
  const std::string long_target(600, 'x');
  ASSERT_TRUE(fs.symlink_file(long_target, at("l3")));
  EXPECT_EQ(*fs.read_link(at("l3")), long_target);
  auto not_link = fs.read_link(at("dst"));
  ASSERT_FALSE(not_link);
  EXPECT_EQ(not_link.error().kind(), IoErrorKind::InvalidInput);

  auto canon = fs.canonicalize(at("folder/../l1"));
  ASSERT_TRUE(canon);
  // The temporary directory may itself be reached through a link, so the expected path is built
  // from its canonical form and not from dir.path().
  auto real_dir = fs.canonicalize(dir.path());
  ASSERT_TRUE(real_dir);
  EXPECT_EQ(*canon, *real_dir + "/dst");
  EXPECT_FALSE(fs.canonicalize(at("none")));
}

// Checks that a temporary entry goes where its spec says, or into TMPDIR when no parent is named,
// and that it is gone once dropped.
TEST_F(RealFsTest, TemporaryEntriesInAParentOrTheTempDirectory) {
  TempSpec spec{"obj-", ".o", dir.path()};
  std::string file_path;
  {
    auto entry = fs.create_temp_file(spec);
    ASSERT_TRUE(entry) << entry.error().to_string();
    file_path = entry->path();
    EXPECT_TRUE(std::holds_alternative<HostTempFile>(entry->variant()));
    // The rest keeps its leading separator: "/obj-" is 5 characters, the random part 6 and ".o" 2,
    // which makes 13. The check below looks at the six in the middle.
    const std::string name = file_path.substr(dir.path().size());
    ASSERT_EQ(name.size(), 13u) << name;
    EXPECT_TRUE(name.starts_with("/obj-") && name.ends_with(".o")) << name;
    EXPECT_TRUE(std::all_of(name.begin() + 5, name.end() - 2,
                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        << name;
    EXPECT_EQ(fs.metadata(file_path)->len, 0u);
  }
  EXPECT_FALSE(fs.exists(file_path));

  const char* saved = std::getenv("TMPDIR");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::string saved_value = saved ? saved : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  {
    auto entry = fs.create_temp_dir(default_temp_spec());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(std::holds_alternative<HostTempDir>(entry->variant()));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(entry->path().rfind(dir.path() + "/vz-fs-", 0), 0u);
    EXPECT_EQ(fs.temp_dir(), dir.path());
  }
  if (saved) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  for (bool want_dir : {false, true}) {
    SCOPED_TRACE(want_dir);
    // The parent is valid here, so the separator in the prefix is the only reason to refuse, and
    // the directory must stay empty for both kinds.
    TempSpec bad{"a/b", "", dir.path()};
    auto entry = want_dir ? fs.create_temp_dir(bad) : fs.create_temp_file(bad);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(entry.error().to_string(), "temp name hint 'a/b' contains a path separator");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  auto no_parent = fs.create_temp_file({"x", "", at("missing")});
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().kind(), IoErrorKind::NotFound);
}

}  // namespace
}  // namespace fs
