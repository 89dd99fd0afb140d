/*
 * Pins the pure text rules for paths, which take both '/' and '\' as separators and consult no
 * file system. The functions differ on purpose-sensitive details such as repeated separators,
 * drives and dots, so one cannot stand in for another. Each table gives an input and its exact
 * result, with nullopt where there is no answer.
 */
#include "fs/src/path.hpp"

#include <gtest/gtest.h>

namespace fs {
namespace {

using Kind = PathComponent::Kind;

TEST(SplitComponents, CutsAtBothSeparatorsAndClassifiesPieces) {
  struct Case {
    std::string_view path;
    std::vector<PathComponent> expected;
  };
  // A run of leading separators gives a single root, and empty pieces vanish. A drive is one
  // letter and a colon, so "1:" and "ab:" are normal names.
  const Case cases[] = {
      {"", {}},
      {"/", {PathComponent::root()}},
      {"\\\\a\\", {PathComponent::root(), PathComponent::normal("a")}},
      {"./a/../b",
       {PathComponent::current(), PathComponent::normal("a"), PathComponent::parent(),
        PathComponent::normal("b")}},
      // A drive is recognised anywhere, and a leading one gives no root.
      {"a/C:/b",
       {PathComponent::normal("a"), PathComponent::drive("C:"), PathComponent::normal("b")}},
      {"C:\\dir", {PathComponent::drive("C:"), PathComponent::normal("dir")}},
      {"x:", {PathComponent::drive("x:")}},
      {"1:/ab:", {PathComponent::normal("1:"), PathComponent::normal("ab:")}},
      {"a//b/", {PathComponent::normal("a"), PathComponent::normal("b")}},
      {"...", {PathComponent::normal("...")}},
      // Multi-byte characters are kept whole.
      {"/\xC3\xA9t\xC3\xA9", {PathComponent::root(), PathComponent::normal("\xC3\xA9t\xC3\xA9")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(split_components(c.path), c.expected);
  }
}

TEST(IsAbsolutePath, NeedsRootOrDriveWithSeparator) {
  struct Case {
    std::string_view path;
    bool absolute;
  };
  // A drive counts as absolute only with a separator after it: "C:" and "C:x" are relative. "1:/x"
  // is relative because "1:" is no drive.
  const Case cases[] = {
      {"C:/x", true}, {"c:\\", true}, {"\\x", true},  {"/", true},     {"C:", false},
      {"C:x", false}, {"", false},    {"x/y", false}, {"1:/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_absolute_path(c.path), c.absolute);
    EXPECT_EQ(is_relative_path(std::string(c.path)), !c.absolute);
  }
}

TEST(ParentPath, DropsLastNameKeepingEarlierSeparators) {
  struct Case {
    std::string_view path;
    std::optional<std::string> parent;
  };
  // Only one separator before the last name is cut, so "a//b" gives "a/". A root parent is written
  // "/" even for "\a", and a lone name has nullopt, not an empty parent.
  const Case cases[] = {
      {"/a", "/"},         {"\\a", "/"},        {"a/b/", "a"},
      {"a//b", "a/"},      {"a\\b\\c", "a\\b"}, {"a", std::nullopt},
      {"/", std::nullopt}, {"", std::nullopt},  {"//", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_path(c.path), c.parent);
  }
}

TEST(FileName, IsTheLastNameIgnoringTrailingSeparators) {
  struct Case {
    std::string_view path;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"/", std::nullopt}, {"", std::nullopt}, {"dir\\name.s", "name.s"},
      {"C:", "C:"},        {"a/b//", "b"},     {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_name(c.path), c.name);
  }
}

TEST(PathSegments, DropsEmptyAndCurrentPiecesOnly) {
  // ".." stays for the caller to handle. The pieces are views, so the text they were cut from must
  // outlive them, as these literals do.
  std::vector<std::string_view> expected{"a", "b", "c", ".."};
  EXPECT_EQ(path_segments("a/./b//c/.."), expected);
  EXPECT_EQ(path_segments("C:\\x"), (std::vector<std::string_view>{"C:", "x"}));
  EXPECT_TRUE(path_segments("/./").empty());
}

TEST(SplitOnChar, KeepsEmptyPieces) {
  // There is one more piece than separators: three dots give four pieces, and empty text gives one
  // empty piece.
  EXPECT_EQ(split_on_char("a..b.", '.'), (std::vector<std::string_view>{"a", "", "b", ""}));
  EXPECT_EQ(split_on_char("", '.'), (std::vector<std::string_view>{""}));
}

TEST(ComponentText, RootIsBackslashAndBadBytesAreReplaced) {
  std::vector<std::string> texts;
  // Iterating a std::filesystem path does not normalise it, so "." and ".." arrive as components
  // of their own.
  for (const auto& component : std::filesystem::path("/usr/./../lib")) {
    texts.push_back(component_text(component));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"\\", "usr", ".", "..", "lib"}));
  // A lone 0xFF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(component_text(std::filesystem::path("a\xFF")), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace fs
