/*
 * Pins how the in-memory file system turns path text into tree nodes: how names are joined, where
 * ".." and symbolic links lead, and which error a failed walk reports. Apart from the pure text
 * rules, a test builds a small tree through the public calls and then checks canonicalize, the
 * lower-level resolve_parent, resolve_node and resolve_final_link, or what later calls see.
 * Fixture tests each start from a fresh POSIX tree, while tests of other flavors build their own
 * ClockedFs. Setup order matters where a link or ".." must find its directory already in place.
 */
#include <gtest/gtest.h>

#include "fs/src/mem/resolve.hpp"
#include "fs/tests/mem_test_support.hpp"

namespace fs::test {
namespace {

TEST(MemPathText, JoinAndParentRules) {
  struct JoinCase {
    std::string_view base, tail, expected;
  };
  // A backslash is added between names, but not after a root or a bare drive, so "C:" + "A" is
  // "C:A". A tail with one leading separator replaces the base yet keeps its drive: "C:A" + "/x"
  // gives "C:/x". A tail with its own drive, or with two leading separators, replaces the whole
  // base.
  const JoinCase joins[] = {
      {"/", "a", "/a"},        {"/a", "b", "/a\\b"},         {"", "a", "a"},
      {"C:", "A", "C:A"},      {"C:A", "/x", "C:/x"},        {"/a", "C:b", "C:b"},
      {"/a\\b", "\\x", "\\x"}, {"/a", "//s/h/x", "//s/h/x"},
  };
  for (const JoinCase& c : joins) {
    SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.tail));
    EXPECT_EQ(join_path(c.base, c.tail), c.expected);
  }
  struct ParentCase {
    std::string_view path;
    std::optional<std::string> parent;
  };
  // The whole separator run before the last name goes, so "/a//b" gives "/a", where parent_path
  // would keep one of the two. A root or a bare drive has no parent, which is nullopt and not an
  // empty string.
  const ParentCase parents[] = {
      {"/a", "/"},     {"/a\\b", "/a"}, {"C:/A", "C:/"},     {"C:A", "C:"},
      {"/a//b", "/a"}, {"/a/", "/"},    {"/", std::nullopt}, {"C:", std::nullopt},
  };
  for (const ParentCase& c : parents) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_of_path(c.path), c.parent);
  }
}

class MemResolve : public MemFsTest {};

TEST_F(MemResolve, ResolvedPathsJoinNamesWithBackslash) {
  must(fs.create_dir_all("/a/b"));
  must(fs.write_file("/f", bytes("x")));
  struct Case {
    std::string_view path;
    std::string_view resolved;  // empty: fails with `error`
    std::string_view error;
  };
  // Only the root keeps its slash; later names are joined by join_path's backslash. Climbing above
  // the root stays at the root. For "/f/x" the error names 'x', the component being looked up, and
  // not the file that stopped the walk.
  const Case cases[] = {
      {"/a/b", "/a\\b", ""},
      {"/", "/", ""},
      {"", "/", ""},  // the current directory
      {"/..", "/", ""},
      {"/../..", "/", ""},
      {"/a/./b/..", "/a", ""},
      {"/f/..", "/", ""},  // the node before ".." is not examined
      {"/f/x", "", "Component 'x' is not a directory"},
      {"/missing/x", "", "Path component not found: 'missing'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto resolved = fs.canonicalize(c.path);
    if (c.resolved.empty()) {
      EXPECT_EQ(message_of(resolved), c.error);
    } else {
      EXPECT_EQ(message_of(resolved), "<ok>");
      // value_or keeps a failed result from being dereferenced, so the loop can go on to the next
      // case.
      EXPECT_EQ(resolved.value_or(""), c.resolved);
    }
  }
  EXPECT_EQ(kind_of(fs.canonicalize("/f/x")), IoErrorKind::NotADirectory);
  EXPECT_EQ(kind_of(fs.canonicalize("/missing")), IoErrorKind::NotFound);
}

TEST_F(MemResolve, ParentLookupRefusesTheRoot) {
  // "/.." climbs to the root and leaves no name inside a directory, so it is refused just like
  // "/", although canonicalize accepts both.
  for (std::string_view path : {"/", "/.."}) {
    SCOPED_TRACE(path);
    auto lookup = resolve_parent(fs, path);
    EXPECT_EQ(kind_of(lookup), IoErrorKind::InvalidInput);
    EXPECT_EQ(message_of(lookup), "Cannot perform operation on root directory");
  }
  // The last name need not exist: "/a" was not created, yet the lookup succeeds with the
  // directory's text, its node and the name to use in it.
  auto lookup = resolve_parent(fs, "/a");
  ASSERT_TRUE(lookup);
  EXPECT_EQ(lookup->dir_path, "/");
  EXPECT_EQ(lookup->dir, fs.root());
  EXPECT_EQ(lookup->name, "a");

  must(fs.write_file("/f", bytes("x")));
  EXPECT_EQ(message_of(resolve_parent(fs, "/f/x")), "Parent '/f' is a file, not a directory");
}

TEST_F(MemResolve, TrailingParentIsResolvedPhysically) {
  must(fs.create_dir_all("/real/inner"));
  must(fs.symlink_dir("/real/inner", "/l"));
  // /l/x/.. is where the link leads (/real/inner), not /l.
  auto lookup = resolve_parent(fs, "/l/x/..");
  // The name before a trailing ".." must exist. It is looked up in /real/inner, so the call fails
  // until x is created there.
  EXPECT_EQ(message_of(lookup), "Path component not found: 'x'");
  must(fs.create_dir("/real/inner/x"));
  lookup = resolve_parent(fs, "/l/x/..");
  ASSERT_TRUE(lookup);
  // /l/x/.. is the directory /real/inner, which splits into /real and "inner". Cutting the text
  // alone would have given "/" and "l".
  EXPECT_EQ(lookup->dir_path, "/real");
  EXPECT_EQ(lookup->name, "inner");
}

TEST_F(MemResolve, LinkChainsStopAfter32Links) {
  must(fs.write_file("/target", bytes("end")));
  // /l1 -> /l2 -> ... -> /l32 -> /target
  for (int i = 1; i <= 32; ++i) {
    // Each link is made before the one it names, so these targets do not exist yet at creation.
    // Only i = 32 points at the real file.
    std::string next = i == 32 ? "/target" : "/l" + std::to_string(i + 1);
    must(fs.symlink_file(next, "/l" + std::to_string(i)));
  }
  // Starting at /l1 follows exactly 32 links, the largest number allowed. Adding /l0 in front
  // makes it 33 and fails.
  EXPECT_EQ(text_of(*fs.read_file("/l1")), "end");
  EXPECT_EQ(*fs.canonicalize("/l1"), "/target");
  must(fs.symlink_file("/l1", "/l0"));
  auto failed = fs.read_file("/l0");
  EXPECT_EQ(kind_of(failed), IoErrorKind::Other);
  EXPECT_EQ(message_of(failed), "Too many levels of symbolic links");
  EXPECT_EQ(message_of(resolve_final_link(fs, "/l0")), "Too many levels of symbolic links");
  EXPECT_EQ(*resolve_final_link(fs, "/l1"), "/target");

  // A link to itself ends with the same error as a chain that is too long. symlink_metadata does
  // not follow the last link, so it still answers.
  must(fs.symlink_file("/self", "/self"));
  EXPECT_EQ(message_of(fs.metadata("/self")), "Too many levels of symbolic links");
  EXPECT_TRUE(fs.symlink_metadata("/self")->is_symlink);
}

TEST_F(MemResolve, FinalLinkKeptOnRequestMiddleLinkAlwaysFollowed) {
  must(fs.create_dir_all("/d/sub"));
  must(fs.write_file("/d/sub/f", bytes("x")));
  must(fs.symlink_dir("/d", "/ld"));
  must(fs.symlink_dir("sub", "/d/rel"));  // relative to the link's directory

  // Passing false keeps a link in the last position: the result is the link node under its own
  // path, with its target unread.
  auto link = resolve_node(fs, "/ld", false, 0);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path, "/ld");
  ASSERT_NE(as_symlink(link->node), nullptr);
  EXPECT_EQ(as_symlink(link->node)->target, "/d");

  // Both middle links are followed despite the false: /ld leads to /d, and rel's target "sub" is
  // taken from /d, giving /d, sub, f.
  auto through = resolve_node(fs, "/ld/rel/f", false, 0);
  ASSERT_TRUE(through);
  EXPECT_EQ(through->path, "/d\\sub\\f");
  EXPECT_NE(as_file(through->node), nullptr);

  // A middle link whose target is itself a link, kept by the nested walk.
  must(fs.symlink_dir("/ld", "/lld"));
  // /lld leads to /ld and that to /d. Stopping at /ld would leave a link where a directory is
  // needed to look up sub.
  auto chained = resolve_node(fs, "/lld/sub/f", false, 0);
  ASSERT_TRUE(chained);
  EXPECT_EQ(chained->path, "/d\\sub\\f");
  EXPECT_TRUE(fs.symlink_metadata("/lld/rel")->is_symlink);
}

TEST_F(MemResolve, FinalLinkResolutionForOpening) {
  must(fs.create_dir("/d"));
  must(fs.symlink_file("/d/missing", "/l"));
  // A missing file is no error here: the answer is the path where one could be created. For a
  // dangling link that is the target, in the link's own text, so its slashes stay.
  EXPECT_EQ(*resolve_final_link(fs, "/nothing"), "/nothing");
  EXPECT_EQ(*resolve_final_link(fs, "/l"), "/d/missing");
}

TEST(MemResolveWindows, DrivesAreEntriesOfTheRoot) {
  ClockedFs t(PathFlavor::windows());
  // Writing a file does not create its drive; "C:" must first exist as an entry, which
  // create_dir_all provides.
  EXPECT_EQ(message_of(t.fs.write_file("C:/x", bytes("1"))), "Path component not found: 'C:'");
  must(t.fs.create_dir_all("C:/tmp"));
  must(t.fs.create_dir_all("c:/a/b"));
  // No separator follows the drive in a resolved path, and names come out in upper case, so the
  // "c:" and "C:" spellings reach one drive.
  EXPECT_EQ(*t.fs.canonicalize("C:/a/b"), "C:A\\B");
  EXPECT_EQ(*t.fs.canonicalize("C:/a/b/.."), "C:A");
  // ".." stops at the drive and does not climb on to the root that holds it: a, then C:, then
  // still C:.
  EXPECT_EQ(*t.fs.canonicalize("C:/a/../.."), "C:");
  must(t.fs.write_file("C:/x", bytes("drive")));
  must(t.fs.write_file("/x", bytes("root")));
  EXPECT_EQ(text_of(*t.fs.read_file("c:\\X")), "drive");
  EXPECT_EQ(text_of(*t.fs.read_file("/x")), "root");
}

TEST(MemResolveDrives, ADriveLikeNameBelowTheRootIsAPlainName) {
  // Only the leading component may be a drive; "C:" deeper down is a name
  // (':' is even a legal GEMDOS name character).
  struct Case {
    PathFlavor flavor;
    std::string_view parent, dir, file, resolved, listed;
  };
  const Case cases[] = {
      {PathFlavor::posix(), "/w", "/w/C:", "/w/C:/x", "/w\\C:\\x", "/w\\C:"},
      {PathFlavor::windows(), "C:/w", "C:/w/D:", "C:/w/D:/x", "C:W\\D:\\X", "C:/w\\D:"},
      {PathFlavor::atari_tos(true, true), "A:/DIR", "A:/DIR/B:", "A:/DIR/B:/F.S",
       "A:DIR\\B:\\F.S", "A:/DIR\\B:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ClockedFs t(c.flavor);
    must(t.fs.create_dir_all(c.dir));
    must(t.fs.write_file(c.file, bytes("deep")));
    EXPECT_EQ(text_of(*t.fs.read_file(c.file)), "deep");
    EXPECT_EQ(*t.fs.canonicalize(c.file), c.resolved);
    auto listing = t.fs.read_dir(c.parent);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->size(), 1u);
    // The listed path is the caller's parent text joined to the stored name, so "C:/w" keeps its
    // lower case here while the canonical path has "C:W".
    EXPECT_EQ((*listing)[0].path, c.listed);
    // Nothing landed in a root-level entry of that name.
    const std::string_view drive_like = c.dir.substr(c.dir.size() - 2);
    EXPECT_FALSE(t.fs.exists(std::string(drive_like) + "/" + std::string(c.file.substr(c.dir.size() + 1))));
  }
}

TEST_F(MemResolve, CreateDirAllContinuesWhereALinkLeads) {
  must(fs.create_dir_all("/a/b"));
  must(fs.symlink_dir("/a/b", "/l"));
  // ".." after the link climbs from /a/b to /a, so z is created as /a/z. Dropping "l/.." from the
  // text would have made /z instead.
  must(fs.create_dir_all("/l/../z"));
  EXPECT_TRUE(fs.exists("/l/../z"));
  EXPECT_TRUE(fs.exists("/a/z"));
  EXPECT_FALSE(fs.exists("/z"));
}

TEST_F(MemResolve, CurrentDirectory) {
  must(fs.create_dir_all("/w/sub"));
  must(fs.write_file("/file", bytes("x")));
  must(fs.symlink_dir("/w", "/lw"));

  auto refused = fs.set_current_dir("/file");
  EXPECT_EQ(kind_of(refused), IoErrorKind::NotADirectory);
  EXPECT_EQ(message_of(refused), "Cannot set CWD to a non-directory");
  EXPECT_EQ(message_of(fs.set_current_dir("/none")), "Path component not found: 'none'");
  // Neither failed call may move the current directory.
  EXPECT_EQ(fs.get_current_dir(), "/");

  must(fs.set_current_dir("/lw"));
  EXPECT_EQ(fs.get_current_dir(), "/lw");  // the link stays in the text
  // A relative path extends the stored text, giving "/lw/sub" with a slash, unlike canonicalize's
  // backslash.
  must(fs.set_current_dir("sub"));
  EXPECT_EQ(fs.get_current_dir(), "/lw/sub");
  must(fs.write_file("rel", bytes("r")));
  EXPECT_EQ(text_of(*fs.read_file("/w/sub/rel")), "r");
  EXPECT_EQ(*fs.canonicalize("rel"), "/w\\sub\\rel");
  // ".." starts from where the current directory really is, /w/sub, so it gives /w and not the
  // link's text /lw.
  EXPECT_EQ(*fs.canonicalize(".."), "/w");
}

}  // namespace
}  // namespace fs::test
