/*
 * Tests temporary entries and the guards that own them, both on the host and in memory. An entry
 * is created from a spec, may be moved into a file or directory guard, and then ends in one of
 * four ways: dropped, closed, kept or persisted. Host cases look at a scratch directory to see
 * what is left. In-memory cases use fake file systems that record their calls and return prepared
 * results, so they can also tell which kind of removal was used and how its failure is reported.
 */
#include "fs/src/temp.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "fs/src/traits.hpp"
#include "fs/tests/fake_file_system.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace fs {
namespace {

using testing::FakeFileSystem;
using testing::FakeRemoverFileSystem;
using testing::ScratchDir;

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// prefix, six characters of [A-Za-z0-9], suffix.
bool is_temp_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // Checking the exact length first keeps the prefix and suffix from overlapping and makes the
  // six-character slice valid.
  if (name.size() != prefix.size() + 6 + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  for (const char c : name.substr(prefix.size(), 6)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The prefix is checked before the suffix, so the case with a separator in both names only the
// prefix. Both slash and backslash are refused, while the parent may contain them and empty hints
// are allowed.
TEST(ValidateTempSpec, RefusesPathSeparatorsInPrefixThenSuffix) {
  struct Case {
    TempSpec spec;
    std::string message;  // empty: valid
  };
  const Case cases[] = {
      {{"a/b", "", std::nullopt}, "temp name hint 'a/b' contains a path separator"},
      {{"ok", "x\\y", std::nullopt}, "temp name hint 'x\\y' contains a path separator"},
      {{"p\\", "s/", std::nullopt}, "temp name hint 'p\\' contains a path separator"},
      {{"vz-fs-", ".tmp", std::string("/any/parent/is/fine")}, ""},
      {{"", "", std::nullopt}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec.prefix + "|" + c.spec.suffix);
    const auto r = validate_temp_spec(c.spec);
    if (c.message.empty()) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
      EXPECT_EQ(r.error().to_string(), c.message);
    }
  }
  const TempSpec d = default_temp_spec();
  EXPECT_EQ(d.prefix, "vz-fs-");
  EXPECT_EQ(d.suffix, "");
  EXPECT_FALSE(d.parent.has_value());
  EXPECT_EQ(temp_kind_name(TempKind::File), "File");
  EXPECT_EQ(temp_kind_name(TempKind::Dir), "Dir");
}

TEST(HostTempEntry, NamesAreRandomOwnerOnlyAndRemovedOnDrop) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::set<std::string> names;
  std::set<char> chars;
  // Each entry lives for one pass and is removed at its end, so the hundred names are not kept
  // apart by files still lying there; only the random part makes them differ.
  for (int i = 0; i < 100; ++i) {
    auto entry = create_host_temp_entry({"vz-fs-", ".s", std::nullopt}, dir.path(), TempKind::File);
    ASSERT_TRUE(entry) << entry.error().to_string();
    const std::string name = base_name(entry->path());
    EXPECT_EQ(entry->path(), dir / name);
    EXPECT_TRUE(is_temp_name(name, "vz-fs-", ".s")) << name;
    // Files are for the owner alone, 0600; the directory further down gets 0700, since entering it
    // needs the execute bit.
    EXPECT_EQ(dir.mode(name), 0600u);
    names.insert(name);
    // The prefix "vz-fs-" has six characters, so the random part sits at positions 6 to 11.
    chars.insert(name.begin() + 6, name.begin() + 12);
  }
  EXPECT_EQ(names.size(), 100u);
  // With 600 even draws nearly all 62 characters are expected, so a bound of 45 leaves ample room
  // for chance and still catches a generator with a narrow range.
  EXPECT_GT(chars.size(), 45u);  // 600 draws from 62 characters
  for (const auto& name : names) EXPECT_FALSE(dir.has(name)) << name;

  std::string dir_name;
  {
    auto entry = create_host_temp_entry({"d", "", std::nullopt}, dir.path(), TempKind::Dir);
    ASSERT_TRUE(entry);
    dir_name = base_name(entry->path());
    EXPECT_TRUE(is_temp_name(dir_name, "d", "")) << dir_name;
    EXPECT_EQ(dir.mode(dir_name), 0700u);
    // The directory is given contents before it is dropped, because removal has to work
    // recursively and not just on an empty one.
    dir.mkdir(dir_name + "/sub");
    dir.write(dir_name + "/sub/f", "x");
  }
  EXPECT_FALSE(dir.has(dir_name));
}

TEST(HostTempEntry, BadHintCreatesNothing) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  auto entry = create_host_temp_entry({"a/b", "", std::nullopt}, dir.path(), TempKind::File);
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().to_string(), "temp name hint 'a/b' contains a path separator");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Both calls consume the entry and end its duty to clean up. The closing brace of each block is
// where an entry that still felt responsible would delete the file, so the checks come after it.
TEST(HostTempEntry, KeepLeavesTheFilePersistMovesIt) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string kept_path;
  {
    auto kept = create_host_temp_entry(default_temp_spec(), dir.path(), TempKind::File);
    ASSERT_TRUE(kept);
    kept_path = kept->path();
    auto path = std::move(*kept).keep();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, kept_path);
  }
  EXPECT_TRUE(dir.has(base_name(kept_path)));

  dir.write("dest", "old");
  std::string moved_from;
  {
    auto moved = create_host_temp_entry(default_temp_spec(), dir.path(), TempKind::File);
    ASSERT_TRUE(moved);
    moved_from = base_name(moved->path());
    auto dest = std::move(*moved).persist(dir / "dest");
    ASSERT_TRUE(dest);
    EXPECT_EQ(*dest, dir / "dest");
  }
  EXPECT_EQ(dir.read("dest"), "");  // the empty temp file replaced it
  EXPECT_FALSE(dir.has(moved_from));
}

// The destination's parent is missing, so the move fails. The entry must not be left behind, and
// the caller gets the error of the move, not the outcome of the cleanup.
TEST(HostTempEntry, FailedPersistRemovesTheEntryAndAnswersTheMoveError) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (TempKind kind : {TempKind::File, TempKind::Dir}) {
    SCOPED_TRACE(std::string(temp_kind_name(kind)));
    auto entry = create_host_temp_entry(default_temp_spec(), dir.path(), kind);
    ASSERT_TRUE(entry);
    const std::string name = base_name(entry->path());
    auto r = std::move(*entry).persist(dir / "missing/dest");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::NotFound);
    EXPECT_EQ(r.error().raw_os_error(), ENOENT);
    EXPECT_FALSE(dir.has(name));
  }
}

// keep disarms the guard, after which persist and keep report an error but close succeeds, as
// nothing is left to do. The refused calls must neither create the destination nor touch the file
// that was kept.
TEST(TempGuards, ArmedGuardRemovesOnDropDisarmedOneRemovesNothing) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string dropped;
  {
    auto entry = create_host_temp_entry(default_temp_spec(), dir.path(), TempKind::File);
    ASSERT_TRUE(entry);
    dropped = base_name(entry->path());
    TempFileGuard guard(std::move(*entry));
    EXPECT_TRUE(guard.is_armed());
    EXPECT_TRUE(dir.has(dropped));
  }
  EXPECT_FALSE(dir.has(dropped));

  auto entry = create_host_temp_entry(default_temp_spec(), dir.path(), TempKind::File);
  ASSERT_TRUE(entry);
  const std::string kept = base_name(entry->path());
  TempFileGuard guard(std::move(*entry));
  ASSERT_TRUE(std::move(guard).keep());
  // The cast to an rvalue does not destroy the guard, which can still be asked about its state
  // after keep.
  EXPECT_FALSE(guard.is_armed());
  auto again = std::move(guard).persist(dir / "elsewhere");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(again.error().to_string(), "temp file guard is already disarmed");
  auto keep_again = std::move(guard).keep();
  ASSERT_FALSE(keep_again);
  EXPECT_EQ(keep_again.error().to_string(), "temp file guard is already disarmed");
  EXPECT_TRUE(std::move(guard).close());
  EXPECT_TRUE(dir.has(kept));
  EXPECT_FALSE(dir.has("elsewhere"));

  auto dir_entry = create_host_temp_entry(default_temp_spec(), dir.path(), TempKind::Dir);
  ASSERT_TRUE(dir_entry);
  TempDirGuard dir_guard(std::move(*dir_entry));
  ASSERT_TRUE(std::move(dir_guard).keep());
  auto dir_again = std::move(dir_guard).persist(dir / "elsewhere");
  ASSERT_FALSE(dir_again);
  EXPECT_EQ(dir_again.error().to_string(), "temp directory guard is already disarmed");
}

// A guard accepts an entry of the other kind, and the mismatch shows only on persist. The error
// names the entry by its path, and as the host entry is consumed by the call, it is removed from
// disk.
TEST(TempGuards, PersistOfTheWrongKindNamesTheEntryAndDropsIt) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  auto d = create_host_temp_entry(default_temp_spec(), dir.path(), TempKind::Dir);
  ASSERT_TRUE(d);
  const std::string d_path = d->path();
  TempFileGuard file_guard(std::move(*d));
  auto r = std::move(file_guard).persist(dir / "dest");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(r.error().to_string(), "HostDir(\"" + d_path + "\") does not own a temp file");
  EXPECT_FALSE(dir.has(base_name(d_path)));
  EXPECT_FALSE(dir.has("dest"));

  auto f = create_host_temp_entry(default_temp_spec(), dir.path(), TempKind::File);
  ASSERT_TRUE(f);
  const std::string f_path = f->path();
  TempDirGuard dir_guard(std::move(*f));
  auto r2 = std::move(dir_guard).persist(dir / "dest");
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().to_string(), "HostPath(\"" + f_path + "\") does not own a temp directory");
  EXPECT_FALSE(dir.has(base_name(f_path)));
}

// Unlike a drop, which has no way to answer, close returns the result of the removal. Unlinking
// the file beforehand makes that removal fail with NotFound.
TEST(TempGuards, CloseRemovesNowAndAnswersTheRemovalError) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  auto entry = create_host_temp_entry(default_temp_spec(), dir.path(), TempKind::Dir);
  ASSERT_TRUE(entry);
  const std::string name = base_name(entry->path());
  dir.write(name + "/inside", "x");
  TempDirGuard guard(std::move(*entry));
  EXPECT_TRUE(std::move(guard).close());
  EXPECT_FALSE(dir.has(name));

  auto gone = create_host_temp_entry(default_temp_spec(), dir.path(), TempKind::File);
  ASSERT_TRUE(gone);
  ::unlink(gone->path().c_str());
  TempFileGuard gone_guard(std::move(*gone));
  auto r = std::move(gone_guard).close();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::NotFound);
}

// Moving a guard transfers the duty to remove, so the first must be disarmed. The file still
// exists after the move, and keeping it through the second guard leaves it in place.
TEST(TempGuards, MovedGuardOwnsTheEntryOnce) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  auto entry = create_host_temp_entry(default_temp_spec(), dir.path(), TempKind::File);
  ASSERT_TRUE(entry);
  const std::string name = base_name(entry->path());
  TempFileGuard first(std::move(*entry));
  TempFileGuard second(std::move(first));
  EXPECT_FALSE(first.is_armed());
  EXPECT_TRUE(second.is_armed());
  EXPECT_TRUE(dir.has(name));
  auto path = std::move(second).keep();
  ASSERT_TRUE(path);
  EXPECT_TRUE(dir.has(name));
}

// ---- in-memory entries --------------------------------------------------------

TempEntry mem_entry(std::shared_ptr<FakeFileSystem> fs, std::string path, TempKind kind) {
  return TempEntry(MemTempEntry{std::move(fs), std::move(path), kind});
}

// Ordinary removals are set to fail. Dropping a guard takes the separate route by kind, while
// close uses remove_file or remove_dir_all and passes the injected error on to the caller.
TEST(MemTempEntry, GuardDropRemovesWithoutFaultChecksAndCloseWithThem) {
  auto fs = std::make_shared<FakeRemoverFileSystem>();
  fs->remove_result = std::unexpected(IoError(IoErrorKind::PermissionDenied, "injected"));
  { TempFileGuard guard(mem_entry(fs, "/tmp/vz-fs-1", TempKind::File)); }
  { TempDirGuard guard(mem_entry(fs, "/tmp/vz-fs-2", TempKind::Dir)); }
  EXPECT_EQ(fs->calls, (std::vector<std::string>{"remove_entry_by_kind file /tmp/vz-fs-1",
                                                 "remove_entry_by_kind dir /tmp/vz-fs-2"}));
  fs->calls.clear();

  TempFileGuard file_guard(mem_entry(fs, "/tmp/vz-fs-3", TempKind::File));
  auto r = std::move(file_guard).close();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "injected");
  TempDirGuard dir_guard(mem_entry(fs, "/tmp/vz-fs-4", TempKind::Dir));
  EXPECT_FALSE(std::move(dir_guard).close());
  EXPECT_EQ(fs->calls,
            (std::vector<std::string>{"remove_file /tmp/vz-fs-3", "remove_dir_all /tmp/vz-fs-4"}));
}

TEST(MemTempEntry, FileSystemWithoutUncheckedRemovalFallsBackToOrdinaryRemoval) {
  // This fake offers no removal by kind, so a dropped guard has to use remove_dir_all instead of
  // leaving the entry behind.
  auto fs = std::make_shared<FakeFileSystem>();
  { TempDirGuard guard(mem_entry(fs, "/tmp/d", TempKind::Dir)); }
  EXPECT_EQ(fs->calls, (std::vector<std::string>{"remove_dir_all /tmp/d"}));
}

TEST(MemTempEntry, KeepAnswersThePathAndRemovesNothing) {
  auto fs = std::make_shared<FakeRemoverFileSystem>();
  // The path is in a drive-letter form with backslashes, and it must come back unchanged: the text
  // belongs to the in-memory file system and is not treated as a host path.
  TempFileGuard guard(mem_entry(fs, "A:\\TMP\\VZ-FS-0", TempKind::File));
  auto path = std::move(guard).keep();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "A:\\TMP\\VZ-FS-0");
  EXPECT_TRUE(fs->calls.empty());
  EXPECT_EQ(fs.use_count(), 1);  // the entry let go of its file system
}

// The caller gets the move error in each failing case. A cleanup that finds the entry already gone
// counts as done; any other cleanup failure is added to the message, which then names both paths,
// while the kind remains that of the move.
TEST(MemTempEntry, PersistRenamesAndReportsFailuresAsTheMoveError) {
  struct Case {
    const char* name;
    std::expected<void, IoError> rename_result;
    std::expected<void, IoError> removal;
    std::string expected;  // empty: success
    IoErrorKind kind;
  };
  const auto move_error = IoError(IoErrorKind::AlreadyExists, "Destination exists");
  const Case cases[] = {
      {"moved", {}, {}, "", IoErrorKind::Other},
      {"removed after failed move", std::unexpected(move_error), {}, "Destination exists",
       IoErrorKind::AlreadyExists},
      {"already gone", std::unexpected(move_error),
       std::unexpected(IoError(IoErrorKind::NotFound, "File not found")), "Destination exists",
       IoErrorKind::AlreadyExists},
      {"stuck", std::unexpected(move_error),
       std::unexpected(IoError(IoErrorKind::Other, "disk on fire")),
       "cannot move temp artefact /tmp/t1 to /out/x.o: Destination exists; it could not be "
       "cleaned up either, so it is still there: disk on fire",
       IoErrorKind::AlreadyExists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fs = std::make_shared<FakeRemoverFileSystem>();
    fs->rename_result = c.rename_result;
    // Set apart from the rename result, because a failed persist cleans up by kind, as the
    // recorded calls below show.
    fs->unchecked_remove_result = c.removal;
    TempFileGuard guard(mem_entry(fs, "/tmp/t1", TempKind::File));
    auto r = std::move(guard).persist("/out/x.o");
    if (c.expected.empty()) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, "/out/x.o");
      EXPECT_EQ(fs->calls, (std::vector<std::string>{"rename /tmp/t1 /out/x.o"}));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), c.kind);
      EXPECT_EQ(r.error().to_string(), c.expected);
      EXPECT_EQ(fs->calls, (std::vector<std::string>{"rename /tmp/t1 /out/x.o",
                                                     "remove_entry_by_kind file /tmp/t1"}));
    }
  }
}

// The quote inside the path must appear escaped in the message. In contrast to the host entry of
// the wrong kind, which removes itself when dropped, the in-memory one leaves no call on record.
TEST(MemTempEntry, WrongKindIsNamedByItsDebugRenderingAndNotRemoved) {
  auto fs = std::make_shared<FakeRemoverFileSystem>();
  TempFileGuard guard(mem_entry(fs, "/tmp/x\"y", TempKind::Dir));
  auto r = std::move(guard).persist("/out");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "Mem { fs: FakeFs, path: \"/tmp/x\\\"y\", kind: Dir } does not own a temp file");
  // A bare in-memory entry removes nothing when dropped.
  EXPECT_TRUE(fs->calls.empty());
}

}  // namespace
}  // namespace fs
