/*
 * Tests renames, hard links and symbolic links, first one call at a time and then with many
 * threads at once. The sequential tests check that refused moves leave the tree alone, that moved
 * nodes keep their stamps and that bytes are released when the last name goes. In the threaded
 * tests most results are ignored, because a call may properly fail when another thread has just
 * moved or removed its path. They judge the end state instead: the work finishes, no file name is
 * lost, and the injector's byte count equals what a separate walk of the tree finds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

#include "fs/tests/mem_test_support.hpp"

namespace fs::test {
namespace {

class MemRename : public MemFsTest {};

TEST_F(MemRename, RefusedMoves) {
  must(fs.create_dir_all("/d/sub"));
  must(fs.create_dir_all("/e"));
  must(fs.create_dir_all("/full/x"));
  must(fs.write_file("/file", bytes("f")));
  must(fs.write_file("/a", bytes("a")));
  // "/l" leads into "/d", so "/l/x" is a descendant of "/d" although the text of the two paths
  // does not show it. The check therefore has to compare resolved locations.
  must(fs.symlink_dir("/d", "/l"));
  must(fs.symlink_file("/file", "/lf"));
  struct Case {
    std::string_view from, to;
    IoErrorKind kind;
    std::string_view message;
  };
  // The rows run one after another on the same tree, so a move that wrongly succeeded would upset
  // the rows after it. "/a" is a file and still gets the descendant message, and a missing source
  // is reported even when both names are equal.
  const Case cases[] = {
      {"/a", "/a/b", IoErrorKind::InvalidInput,
       "Cannot rename a directory to a descendant of itself"},
      {"/d", "/d/sub/x", IoErrorKind::InvalidInput,
       "Cannot rename a directory to a descendant of itself"},
      {"/d", "/l/x", IoErrorKind::InvalidInput,
       "Cannot rename a directory to a descendant of itself"},
      {"/d", "/l/sub/x", IoErrorKind::InvalidInput,
       "Cannot rename a directory to a descendant of itself"},
      {"/none", "/none", IoErrorKind::NotFound, "Source file not found"},
      {"/none", "/other", IoErrorKind::NotFound, "Source file not found"},
      {"/none", "/e/other", IoErrorKind::NotFound, "Source file not found"},
      {"/d", "/full", IoErrorKind::DirectoryNotEmpty, "Destination directory is not empty"},
      {"/file", "/e", IoErrorKind::IsADirectory, "Cannot overwrite directory with non-directory"},
      {"/d", "/file", IoErrorKind::NotADirectory, "Cannot overwrite non-directory with directory"},
      {"/d", "/lf", IoErrorKind::NotADirectory, "Cannot overwrite non-directory with directory"},
      // The destination is the directory that holds the source.
      {"/d/sub", "/d", IoErrorKind::DirectoryNotEmpty, "Destination directory is not empty"},
      {"/full/x", "/full", IoErrorKind::DirectoryNotEmpty, "Destination directory is not empty"},
      {"/d", "/missing/x", IoErrorKind::NotFound, "Path component not found: 'missing'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + std::string(c.to));
    auto result = fs.rename(c.from, c.to);
    EXPECT_EQ(kind_of(result), c.kind);
    EXPECT_EQ(message_of(result), c.message);
  }
  // Source, destination and link are looked at again to show that the refusals moved nothing.
  EXPECT_TRUE(fs.metadata("/d/sub")->is_dir);
  EXPECT_TRUE(fs.metadata("/full/x")->is_dir);
  EXPECT_TRUE(fs.symlink_metadata("/lf")->is_symlink);
}

TEST_F(MemRename, DestinationIsAnAncestorOfTheSourcesParent) {
  must(fs.create_dir_all("/a/b/c"));
  must(fs.write_file("/a/b/c/f", bytes("x")));
  must(fs.create_dir("/a/b/c/g"));
  // The destination lies above the directory that holds the source, so both ends are on one
  // branch. It is refused as non-empty because it contains "c", and replacing it would have taken
  // the source and "f" along.
  auto result = fs.rename("/a/b/c/g", "/a/b");
  EXPECT_EQ(message_of(result), "Destination directory is not empty");
  EXPECT_TRUE(fs.exists("/a/b/c/f"));
}

TEST_F(MemRename, SameNameIsANoOp) {
  must(fs.write_file("/x", bytes("x")));
  // Clearing the destination before moving the source would destroy the file here, since both are
  // one entry.
  must(fs.rename("/x", "/x"));
  EXPECT_EQ(text_of(*fs.read_file("/x")), "x");
}

TEST_F(MemRename, MovesKeepTimesAndReleaseReplacedFiles) {
  must(fs.create_dir_all("/src"));
  must(fs.create_dir_all("/dst"));
  must(fs.write_file("/src/f", bytes("moved")));
  must(fs.write_file("/dst/old", std::vector<std::uint8_t>(100, 1)));
  // Held open across the rename, to show below that the replaced contents stay readable.
  auto handle = fs.open_file("/dst/old");
  t.clock->set(5000);
  must(fs.rename("/src/f", "/dst/old"));
  // Of the 105 bytes only the five moved ones stay charged; the open handle does not keep the
  // other 100 in the count.
  EXPECT_EQ(used(), 5u);
  EXPECT_FALSE(fs.exists("/src/f"));
  auto moved = fs.metadata("/dst/old");
  EXPECT_EQ(moved->len, 5u);
  // The clock reads 5000 by now, yet the moved file and both parent directories keep their stamps
  // of 1000.
  EXPECT_EQ(moved->created, ticks_at(1000));
  EXPECT_EQ(moved->modified, ticks_at(1000));
  EXPECT_EQ(moved->accessed, ticks_at(1000));
  EXPECT_EQ(fs.metadata("/src")->modified, ticks_at(1000));
  EXPECT_EQ(fs.metadata("/dst")->modified, ticks_at(1000));
  std::vector<std::uint8_t> replaced;
  ASSERT_TRUE((*handle)->read_to_end(replaced));
  EXPECT_EQ(replaced.size(), 100u);
}

TEST_F(MemRename, DirectoryOverEmptyDirectoryAndWithinOneDirectory) {
  must(fs.create_dir_all("/d/inner"));
  must(fs.write_file("/d/inner/f", bytes("x")));
  must(fs.create_dir("/empty"));
  // Replacing a directory is allowed when it is empty, and the whole subtree moves along.
  must(fs.rename("/d", "/empty"));
  EXPECT_EQ(text_of(*fs.read_file("/empty/inner/f")), "x");
  EXPECT_FALSE(fs.exists("/d"));
  // Source and destination share one parent here, so a single directory is both the one losing and
  // the one gaining an entry.
  must(fs.rename("/empty/inner", "/empty/renamed"));
  EXPECT_TRUE(fs.exists("/empty/renamed/f"));
  must(fs.symlink_file("/nowhere", "/empty/link"));
  // The link itself is replaced. It is not followed, as its target does not exist.
  must(fs.rename("/empty/renamed/f", "/empty/link"));  // a file over a link
  EXPECT_TRUE(fs.metadata("/empty/link")->is_file);
}

TEST_F(MemRename, UnderWindowsNamesFoldCase) {
  ClockedFs w(PathFlavor::windows());
  must(w.fs.write_file("/Name.txt", bytes("x")));
  must(w.fs.rename("/name.TXT", "/NAME.txt"));  // the same entry
  must(w.fs.rename("/name.txt", "/other.txt"));
  // Names are stored in upper case, whatever case the caller used. Index 0 is enough because the
  // renames left a single entry.
  EXPECT_EQ((*w.fs.read_dir("/"))[0].name, "OTHER.TXT");
}

TEST_F(MemRename, HardLinksShareContents) {
  must(fs.write_file("/f", bytes("1234")));
  must(fs.hard_link("/f", "/g"));
  EXPECT_EQ(fs.metadata("/f")->nlink, 2u);
  EXPECT_EQ(used(), 4u);  // nothing charged
  // Both names lead to one file object, so writing through "/g" changes what "/f" reads.
  must(fs.write_file("/g", bytes("abcd")));
  EXPECT_EQ(text_of(*fs.read_file("/f")), "abcd");
  must(fs.remove_file("/f"));
  EXPECT_EQ(used(), 4u);  // /g still holds the contents
  EXPECT_EQ(text_of(*fs.read_file("/g")), "abcd");
  EXPECT_EQ(fs.metadata("/g")->nlink, 1u);

  must(fs.symlink_file("/g", "/lg"));
  must(fs.hard_link("/lg", "/h"));  // links the file the link leads to
  EXPECT_TRUE(fs.symlink_metadata("/h")->is_file);
  // "/g" and "/h" are the two names left, since "/f" was removed above and "/lg" is merely a link.
  EXPECT_EQ(fs.metadata("/g")->nlink, 2u);

  must(fs.create_dir("/d"));
  auto dir = fs.hard_link("/d", "/d2");
  EXPECT_EQ(kind_of(dir), IoErrorKind::PermissionDenied);
  EXPECT_EQ(message_of(dir), "Cannot hardlink a directory");
  // A path without a leading slash is resolved from the root here, so it collides with "/h", while
  // the message repeats it as given.
  auto taken = fs.hard_link("/g", "h");
  EXPECT_EQ(kind_of(taken), IoErrorKind::AlreadyExists);
  EXPECT_EQ(message_of(taken), "Destination 'h' already exists");
}

// The contents of a hard-linked file are counted once, as long as any name
// holds them, so the capacity limit keeps meaning what the tree holds.
TEST_F(MemRename, HardLinkedBytesAreCountedWhileAnyNameHoldsThem) {
  fs.set_capacity_limit(100);
  must(fs.create_dir("/d"));
  must(fs.write_file("/d/f", std::vector<std::uint8_t>(60, 1)));
  must(fs.hard_link("/d/f", "/g"));
  must(fs.hard_link("/d/f", "/d/h"));
  EXPECT_EQ(used(), 60u);

  // Two names remain, so nothing is released.
  must(fs.remove_file("/d/f"));
  EXPECT_EQ(used(), 60u);
  // One byte too many: 60 + 41 = 101 against a limit of 100.
  auto full = fs.write_file("/big", std::vector<std::uint8_t>(41, 2));
  EXPECT_EQ(message_of(full),
            "Injected disk full: capacity limit 100 bytes exceeded (currently 60 + 41 bytes)");

  // The replaced file and the moved one are the same object. Releasing the bytes of the replaced
  // name would drop the count to 0 while "/d/h" still holds them.
  must(fs.rename("/g", "/d/h"));  // over another name of itself
  EXPECT_EQ(used(), 60u);
  EXPECT_EQ(fs.metadata("/d/h")->len, 60u);

  must(fs.hard_link("/d/h", "/k"));
  must(fs.write_file("/k", std::vector<std::uint8_t>(70, 3)));  // grows by 10 once
  EXPECT_EQ(used(), 70u);
  must(fs.remove_dir_all("/d"));
  EXPECT_EQ(used(), 70u);  // /k still holds them
  // Brings the total to exactly 100, which is allowed. Removing "/k" then releases 70 and leaves
  // 30.
  must(fs.write_file("/other", std::vector<std::uint8_t>(30, 4)));
  must(fs.remove_file("/k"));
  EXPECT_EQ(used(), 30u);

  // A tree holding both names releases the contents once, when it goes.
  must(fs.create_dir_all("/e/sub"));
  must(fs.write_file("/e/a", bytes("12345")));
  must(fs.hard_link("/e/a", "/e/sub/b"));
  // The count is 30 + 5, with the five bytes charged once for two names.
  EXPECT_EQ(used(), 35u);
  must(fs.remove_dir_all("/e"));
  EXPECT_EQ(used(), 30u);
}

TEST_F(MemRename, SymbolicLinks) {
  must(fs.symlink_file("../missing target", "/l"));
  // Dot-dot at the root stays at the root, so the first component that cannot be found is the
  // target's name. The stored text is not altered, as read_link shows below.
  EXPECT_EQ(message_of(fs.metadata("/l")), "Path component not found: 'missing target'");
  auto meta = fs.symlink_metadata("/l");
  EXPECT_TRUE(meta->is_symlink);
  EXPECT_EQ(meta->permissions.mode, 0777u);
  EXPECT_EQ(meta->len, 0u);
  EXPECT_EQ(*fs.read_link("/l"), "../missing target");
  EXPECT_FALSE(fs.exists("/l"));

  // A link without a target still occupies its name, although exists() reports false for it.
  auto taken = fs.symlink_dir("/x", "/l");
  EXPECT_EQ(kind_of(taken), IoErrorKind::AlreadyExists);
  EXPECT_EQ(message_of(taken), "Target already exists");

  must(fs.write_file("/f", bytes("x")));
  auto not_link = fs.read_link("/f");
  EXPECT_EQ(kind_of(not_link), IoErrorKind::InvalidInput);
  EXPECT_EQ(message_of(not_link), "Target is not a symbolic link");
  // Just the one byte in "/f" is charged; the link's target text costs nothing.
  EXPECT_EQ(used(), 1u);
}

// Renames in opposite directions between sibling, parent and child
// directories, with writes, listings, removals and snapshots going on, must
// all finish: no two lock orders may cross. /p/a/early is made before /p, so
// whatever order the allocator gives, some parent and child pair has each
// address order.
TEST(MemRenameConcurrency, RenamesAndWritesDoNotDeadlock) {
  MemFs fs = new_mem_fs();
  must(fs.create_dir("/early"));
  must(fs.create_dir_all("/p/a/late"));
  must(fs.create_dir_all("/p/b"));
  must(fs.rename("/early", "/p/a/early"));
  for (int i = 0; i < 8; ++i) {
    must(fs.write_file("/p/a/f" + std::to_string(i), bytes("x")));
  }
  // The movers and the writer place files in these five directories and nowhere else, so counting
  // here finds them all.
  const std::vector<std::string> dirs{"/p", "/p/a", "/p/b", "/p/a/early", "/p/a/late"};
  // Running everything inside an asynchronous task lets the test thread wait with a time limit;
  // joining the threads directly would hang for good on a deadlock.
  auto work = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    auto mover = [&](std::string from_dir, std::string to_dir, int seed) {
      for (int i = 0; i < 300; ++i) {
        // The seed shifts the starting point, so movers begin on different names: seed 3 starts
        // with "f3", seed 5 with "f5". File names stay the same when moved, which the final count
        // relies on.
        std::string name = "f" + std::to_string((i + seed) % 8);
        (void)fs.rename(from_dir + "/" + name, to_dir + "/" + name);
      }
    };
    threads.emplace_back(mover, "/p/a", "/p/b", 0);
    threads.emplace_back(mover, "/p/b", "/p/a", 3);
    threads.emplace_back(mover, "/p", "/p/a/early", 1);
    threads.emplace_back(mover, "/p/a/early", "/p", 5);
    threads.emplace_back(mover, "/p", "/p/a/late", 6);
    threads.emplace_back(mover, "/p/a/late", "/p", 4);
    threads.emplace_back(mover, "/p/a", "/p", 2);
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        std::string name = "f" + std::to_string(i % 8);
        for (const std::string& dir : dirs) {
          (void)fs.write_file(dir + "/" + name, bytes("written"));
        }
      }
    });
    for (int reader = 0; reader < 2; ++reader) {
      threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
          (void)fs.read_dir("/p");
          (void)deep_clone(fs);
          (void)fs.create_dir_all("/p/a/early/t");
          (void)fs.remove_dir_all("/p/a/early/t");
        }
      });
    }
    for (auto& thread : threads) {
      thread.join();
    }
  });
  if (work.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "in-memory file-system operations deadlocked";
    // Returning instead would block in the destructor of the future, which waits for its task.
    // Exiting this way runs no destructors.
    std::_Exit(1);  // the stuck threads cannot be joined
  }
  std::uint64_t files = 0;
  for (const std::string& dir : dirs) {
    auto listing = fs.read_dir(dir);
    ASSERT_TRUE(listing) << dir;
    for (const FsDirEntry& entry : *listing) {
      files += entry.metadata.is_file ? 1 : 0;
    }
  }
  // A move can overwrite a file only with another of the same name, so each of the eight names
  // survives somewhere. The writer adds copies in several directories, hence a lower bound and not
  // an exact number.
  EXPECT_GE(files, 8u);  // moves never lose a file
}

// The bytes of every file the tree still reaches, each buffer once however
// many names it has: what the injector must be charging.
std::uint64_t reachable_bytes(const MemFs& fs) {
  // Keyed by the address of the file object, so a second hard link to it adds nothing.
  std::set<const void*> seen;
  std::uint64_t total = 0;
  // The explicit stack holds shared pointers, and a directory's lock is released before its
  // children are locked. Locks cover one directory at a time, so the sum is consistent only when
  // no other thread is changing the tree. Symbolic links match neither branch and are skipped, so
  // they cannot cause loops.
  std::vector<SharedDir> pending{fs.root()};
  while (!pending.empty()) {
    SharedDir dir = std::move(pending.back());
    pending.pop_back();
    auto locked = dir->read();
    for (const auto& [name, node] : locked->entries) {
      if (const SharedFile* file = as_file(node)) {
        if (seen.insert(file->get()).second) total += (*file)->read()->data.size();
      } else if (const SharedDir* child = as_dir(node)) {
        pending.push_back(*child);
      }
    }
  }
  return total;
}

// Every change that adds to a folder races the removal and re-creation of
// that folder. A change that lands in a folder after it was removed would
// charge bytes no path reaches, and an empty tree would later refuse writes
// as full.
TEST(MemRemoveConcurrency, ChangesRacingAFolderRemovalLeaveTheByteCountExact) {
  MemFs fs = new_mem_fs();
  must(fs.create_dir("/e"));
  must(fs.write_file("/e/kept", bytes("kept bytes")));
  // Has to stay even. The last round is then number 19999, an odd one that removes only "/d/sub",
  // so "/d" still exists when it is removed after the threads have ended.
  constexpr int rounds = 20000;
  std::atomic<bool> done = false;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    // Each round rebuilds the folder, then even rounds remove "/d" with everything in it and odd
    // rounds just its subfolder. The other threads thus meet both a vanished parent and a vanished
    // grandparent.
    for (int i = 0; i < rounds; ++i) {
      (void)fs.create_dir_all("/d/sub");
      (void)fs.remove_dir_all(i % 2 == 0 ? "/d" : "/d/sub");
    }
    // Ends the other threads, which loop on this flag instead of a fixed count and so keep racing
    // for as long as folders are being removed.
    done = true;
  });
  threads.emplace_back([&] {
    while (!done) {
      (void)fs.write_file("/d/f", bytes("0123456789"));
      (void)fs.write_file("/d/sub/f", bytes("abc"));
    }
  });
  threads.emplace_back([&] {
    while (!done) {
      // Moves go in both directions. The condition covers just the first rename, which carries
      // charged bytes into the contested folder; the calls after it take a file and a whole
      // subfolder out again.
      if (fs.write_file("/e/m", bytes("moving")).has_value()) (void)fs.rename("/e/m", "/d/m");
      (void)fs.rename("/d/f", "/e/back");
      (void)fs.rename("/d/sub", "/e/sub");
      (void)fs.remove_dir_all("/e/sub");
    }
  });
  threads.emplace_back([&] {
    while (!done) {
      // The folder may be removed between the open and the write, leaving a handle to a file no
      // path reaches. Bytes written then must not stay charged.
      if (auto handle = fs.open_with("/d/h", OpenOptions{.write = true, .create = true})) {
        (void)(*handle)->write_all(bytes("through a handle"));
      }
      (void)fs.hard_link("/e/kept", "/d/sub/link");
      (void)fs.symlink_file("/e/kept", "/d/sym");
    }
  });
  for (std::thread& t : threads) t.join();
  // Compared after the joins, when neither side can change any more, so exact equality is
  // required.
  EXPECT_EQ(fs.fault_injector().bytes_used(), reachable_bytes(fs));
  must(fs.remove_dir_all("/d"));
  must(fs.remove_dir_all("/e"));
  // With both top folders gone nothing is left to hold bytes, so any remainder would be a charge
  // that was never released.
  EXPECT_EQ(fs.fault_injector().bytes_used(), 0u);
}

}  // namespace
}  // namespace fs::test
