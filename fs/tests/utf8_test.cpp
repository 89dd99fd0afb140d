/*
 * Checks UTF-8 validation and lossy decoding against malformed input, where `valid_up_to` counts
 * the good bytes before the fault and `error_len` the bytes to skip, or is empty when the input
 * merely ends too early.
 */
#include "fs/src/utf8.hpp"

#include <gtest/gtest.h>

namespace fs {
namespace {

TEST(CheckUtf8, FindsTheFirstBadSequenceAndItsLength) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::size_t valid_up_to;
    std::optional<std::uint8_t> error_len;
  };
  const Case cases[] = {
      {"", true, 0, std::nullopt},
      {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, 0, std::nullopt},
      {"ab\xFF", false, 2, 1},
      {"\xC0\x80", false, 0, 1},           // overlong
      {"\xED\xA0\x80", false, 0, 1},       // surrogate
      {"\xF4\x90\x80\x80", false, 0, 1},   // above U+10FFFF
      {"x\xE2\x82", false, 1, std::nullopt},  // ends inside a character
      {"\xE2\x82x", false, 0, 2},
      {"\xF0\x9F\x98x", false, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    const auto err = check_utf8(c.bytes);
    EXPECT_EQ(!err.has_value(), c.valid);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    // Valid rows give no error, so their position and length columns go uncompared.
    if (err) {
      EXPECT_EQ(err->valid_up_to, c.valid_up_to);
      EXPECT_EQ(err->error_len, c.error_len);
    }
  }
}

TEST(Utf8Lossy, ReplacesEachMaximalBadSequence) {
  EXPECT_EQ(utf8_lossy("ok"), "ok");
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // Two bytes of a broken three-byte character give one replacement, both before "x" and at the
  // end.
  EXPECT_EQ(utf8_lossy("\xE2\x82x\xE2\x82"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

}  // namespace
}  // namespace fs
