/*
 * Pins the path rules that differ between the Posix, Windows and Atari TOS flavors. validate_path
 * accepts a path or names the first thing wrong with it, to_flavor_path joins a path to a base and
 * normalises the result, and name_key gives the form under which names are compared. They are free
 * functions that take the flavor as their first argument, so each table row stands alone and rows
 * may be added in any order.
 */
#include "fs/src/flavor.hpp"

#include <gtest/gtest.h>

namespace fs {
namespace {

// Strict 8.3 names and drive letters both on, the tightest of the Atari settings.
constexpr PathFlavor atari_full = PathFlavor::atari_tos(true, true);

TEST(ValidatePath, AtariNamesFollowGemdosRules) {
  struct Case {
    PathFlavor flavor;
    std::string_view path;
    std::string_view error;  // empty: accepted
  };
  // Drive letters end at P in either case, and the message shows the letter in upper case. "." and
  // ".." are exempt from the 8.3 rule. A name without a dot needs no extension, but a dot promises
  // one, so "NAME." fails with 0 characters. Components are checked from the left: in "/OK/A
  // B/LATER.TOOLONG" the error is about 'A B', and the overlong extension behind it is not
  // reached.
  const Case cases[] = {
      {atari_full, "C:\\AUTO\\DESK.INF", ""},
      {atari_full, "/FOO.S", ""},
      {atari_full, "a:foo.s", ""},
      {atari_full, "../X", ""},
      {atari_full, "./X", ""},
      {atari_full, "p:X", ""},
      {atari_full, "Q:X", "Invalid Atari GEMDOS drive letter: Q:"},
      {atari_full, "q:X", "Invalid Atari GEMDOS drive letter: Q:"},
      {atari_full, "LONGNAME9.S",
       "Atari 8.3 filename stem must be 1..8 chars (got 9 chars in 'LONGNAME9')"},
      {atari_full, "A.B.C", "Atari 8.3 filename cannot contain multiple dots: 'A.B.C'"},
      {atari_full, "NAME.", "Atari 8.3 filename extension must be 1..3 chars (got 0 chars in '')"},
      {atari_full, "X.TEXT",
       "Atari 8.3 filename extension must be 1..3 chars (got 4 chars in 'TEXT')"},
      {atari_full, ".PROFILE", "Atari 8.3 filename stem must be 1..8 chars (got 0 chars in '')"},
      {atari_full, "FILE+1.S", "Invalid character in Atari GEMDOS filename: 'FILE+1.S'"},
      {atari_full, "/OK/A B/LATER.TOOLONG", "Invalid character in Atari GEMDOS filename: 'A B'"},
      // Without drive letters, any drive is refused before its range is looked at.
      {PathFlavor::atari_tos(true, false), "C:FOO",
       "Drive letters disabled under this Atari TOS flavor configuration"},
      {PathFlavor::atari_tos(false, false), "Z:FOO",
       "Drive letters disabled under this Atari TOS flavor configuration"},
      // Without strict 8.3 only the drive is checked.
      {PathFlavor::atari_tos(false, true), "LONGFILENAME.TEXT", ""},
      {PathFlavor::atari_tos(false, true), "a b", ""},
      {PathFlavor::atari_tos(false, true), "X:a b", "Invalid Atari GEMDOS drive letter: X:"},
      {PathFlavor::posix(), "Q:LONGNAME9.S+", ""},
      {PathFlavor::windows(), "A.B.C", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " under " + debug_string(c.flavor));
    auto result = validate_path(c.flavor, c.path);
    if (c.error.empty()) {
      // The streamed part is evaluated only when the check fails, so error() is not touched on a
      // result that holds a value.
      EXPECT_TRUE(result.has_value()) << result.error().to_string();
    } else {
      // ASSERT leaves the test here if the path was accepted, since the lines below read error(),
      // which must not be called on a success.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidFilename);
      EXPECT_EQ(result.error().to_string(), c.error);
    }
  }
}

TEST(ToFlavorPath, MakesAbsolutePathsInTheFlavoursForm) {
  struct Case {
    PathFlavor flavor;
    std::string_view base;
    std::string_view path;
    std::string_view expected;
  };
  // Posix keeps ".." as written, because resolving it by text could be wrong across a symbolic
  // link, while Windows and Atari paths drop the component before it and stop at the root:
  // "C:/a/../../.." ends at "C:/". A path with a drive ignores the base, even without a slash, so
  // "c:name" becomes "c:/name" and keeps the case of its letter. A rooted path without a drive
  // takes the drive of the base: "\\X" on "A:/TMP" gives "A:/X". Two leading separators survive on
  // Windows as the start of a share path.
  const Case cases[] = {
      {PathFlavor::posix(), "/", "a/./b", "/a/b"},
      {PathFlavor::posix(), "/work", "../x", "/work/../x"},
      {PathFlavor::posix(), "/work", "/abs//y/", "/abs/y"},
      {PathFlavor::posix(), "/", "a\\b", "/a/b"},
      {PathFlavor::posix(), "", "", "/"},
      {PathFlavor::posix(), "/w", "", "/w"},
      {atari_full, "A:/TMP", "FOO.S", "A:/TMP/FOO.S"},
      {atari_full, "A:/TMP", "\\X", "A:/X"},
      {atari_full, "A:/TMP", "B:..", "B:"},
      {atari_full, "A:/TMP", "B:/..", "B:/"},
      {atari_full, "A:/TMP", "c:name", "c:/name"},
      {atari_full, "A:/TMP", "C:", "C:"},
      {PathFlavor::windows(), "C:/w", "a\\b", "C:/w/a/b"},
      {PathFlavor::windows(), "C:/w", "C:/a/b/../c", "C:/a/c"},
      {PathFlavor::windows(), "C:/w", "C:/a/../../..", "C:/"},
      {PathFlavor::windows(), "/", "\\\\srv\\share\\x", "//srv/share/x"},
      {PathFlavor::windows(), "C:", "x", "C:/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.path));
    EXPECT_EQ(to_flavor_path(c.flavor, c.base, c.path), c.expected);
  }
}

TEST(NameKey, FoldsAsciiCaseOutsidePosix) {
  EXPECT_EQ(name_key(PathFlavor::posix(), "readme.Txt"), "readme.Txt");
  EXPECT_EQ(name_key(PathFlavor::windows(), "readme.Txt"), "README.TXT");
  EXPECT_EQ(name_key(atari_full, "readme.Txt"), "README.TXT");
  // Only the ASCII 't' is raised. The bytes above 0x7F pass through unchanged, so names that
  // differ in the case of a non-ASCII letter keep different keys.
  EXPECT_EQ(name_key(PathFlavor::windows(), "\xC3\xA9t\xC3\xA9"), "\xC3\xA9T\xC3\xA9");
}

TEST(PathFlavorDebug, NamesVariantAndFields) {
  EXPECT_EQ(debug_string(PathFlavor::posix()), "Posix");
  EXPECT_EQ(debug_string(PathFlavor::windows()), "Windows");
  EXPECT_EQ(debug_string(PathFlavor::atari_tos(true, false)),
            "AtariTos { strict_8_3: true, drive_letters: false }");
}

}  // namespace
}  // namespace fs
