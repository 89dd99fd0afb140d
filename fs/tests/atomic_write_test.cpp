/*
 * Checks that write_file_atomically either replaces a file whole or leaves the old one intact,
 * with no temporary left over. Two tests run on MemFs, where fault rules or a capacity limit
 * provoke the failures; the last fills a real tmpfs through RealFs. Comparing full directory
 * listings is what exposes a stray temporary, as it would appear as an extra name.
 */
#include "fs/src/atomic_write.hpp"

#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fs/src/real_fs.hpp"
#include "fs/tests/mem_test_support.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace fs::test {
namespace {

// Sorted so that the comparisons do not depend on listing order. A failed read_dir gives an empty
// list, which then fails against the expected names.
std::vector<std::string> names(const FileSystem& fs, std::string_view dir) {
  std::vector<std::string> out;
  if (auto entries = fs.read_dir(dir)) {
    for (const FsDirEntry& entry : *entries) out.push_back(entry.name);
  }
  std::ranges::sort(out);
  return out;
}

// A write that fails part of the way, at the temporary's write or at the
// rename, leaves the old target whole and no temporary behind.
TEST(AtomicWrite, AFailedWriteLeavesTheTargetAndNoTemporary) {
  struct Case {
    std::string_view name;
    FaultOp op;
    std::string pattern;
    std::uint64_t capacity;  // 0: none
  };
  const Case cases[] = {
      {"write of the temporary", FaultOp::Write, "", 0},
      {"rename over the target", FaultOp::Delete, "", 0},
      {"disk full half-way", FaultOp::All, "-", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockedFs memory;
    MemFs& fs = memory.fs;
    must(fs.create_dir("/out"));
    must(fs.write_file("/out/prog.prg", bytes("old product")));
    // The failure is armed after the old product is in place, so the setup cannot trip it. A case
    // with a capacity uses the limit alone; its op and pattern are not read.
    if (c.capacity != 0) {
      // Leaves room for 24 bytes beyond those in use, too few for the 64 bytes of new content.
      fs.set_capacity_limit(fs.fault_injector().bytes_used() + c.capacity);
    } else {
      fs.fault_injector().add_rule(FaultRule(c.op, c.pattern, FaultTrigger::always(),
                                             IoErrorKind::StorageFull));
    }
    const std::string big(64, 'N');
    const auto written = write_file_atomically(fs, "/out/prog.prg", bytes(big));
    EXPECT_FALSE(written.has_value());
    EXPECT_EQ(text_of(fs.read_file("/out/prog.prg").value()), "old product");
    EXPECT_EQ(names(fs, "/out"), std::vector<std::string>{"prog.prg"});
  }
}

TEST(AtomicWrite, ReplacesTheTargetWholeAndWritesThroughALink) {
  ClockedFs memory;
  MemFs& fs = memory.fs;
  must(fs.create_dir("/out"));
  must(fs.write_file("/out/real.o", bytes("old")));
  must(fs.symlink_file("/out/real.o", "/out/link.o"));
  must(write_file_atomically(fs, "/out/link.o", bytes("new bytes")));
  EXPECT_EQ(text_of(fs.read_file("/out/real.o").value()), "new bytes");
  // symlink_metadata looks at the link itself, so this shows that the link was not replaced by a
  // plain file.
  EXPECT_TRUE(fs.symlink_metadata("/out/link.o").value().is_symlink);
  must(write_file_atomically(fs, "/out/fresh.o", bytes("fresh")));
  EXPECT_EQ(text_of(fs.read_file("/out/fresh.o").value()), "fresh");
  EXPECT_EQ(names(fs, "/out"), (std::vector<std::string>{"fresh.o", "link.o", "real.o"}));
}

// On a small tmpfs: a good small product, then one too large for the disk
// under the same name. The good file stays whole and keeps its time stamp.
TEST(AtomicWriteHost, AFullDiskKeepsTheOldProduct) {
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.mkdir("full");
  const std::string folder = dir / "full";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  RealFs real;
  const std::string target = folder + "/prog.prg";
  const std::string good(1000, 'G');
  must(write_file_atomically(real, target, bytes(good)));
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  // The umask can be read only by setting it, so the lambda sets 0 and puts the old value straight
  // back. With a umask of 022 the expected mode is 0644.
  EXPECT_EQ(before.st_mode & 0777, 0666 & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }());

  // 124928 bytes cannot fit in the 65536 of the tmpfs, while the 1000 bytes of the first product
  // did.
  const std::string big(122 * 1024, 'B');
  const auto written = write_file_atomically(real, target, bytes(big));
  EXPECT_FALSE(written.has_value());
  std::vector<std::string> left;
  if (auto entries = real.read_dir(folder)) {
    for (const FsDirEntry& entry : *entries) left.push_back(entry.name);
  }
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  // Read while the tmpfs is still mounted, because unmounting discards its contents.
  EXPECT_EQ(dir.read("full/prog.prg"), good);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(left, std::vector<std::string>{"prog.prg"});
  ::umount(folder.c_str());
}

}  // namespace
}  // namespace fs::test
