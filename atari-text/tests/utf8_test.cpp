#include "atari-text/src/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace atari_text::utf8 {
namespace {

TEST(Utf8Check, FindsTheFirstBadSequenceAndItsLength) {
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
      // Past and across runs of eight ASCII bytes.
      {"0123456789\xFF", false, 10, 1},
      {"abcdefg\xC3\xA9hijklmnopqrstuvw", true, 0, std::nullopt},
      {"abcdefghijklmnop\xE2\x82", false, 16, std::nullopt},
      {"abcdefgh\x80" "abcdefgh", false, 8, 1},
      // Past and across steps of thirty-two.
      {"0123456789abcdef0123456789abcdef\xFF", false, 32, 1},
      {"0123456789abcdef0123456789abcde\xC3\xA9", true, 0, std::nullopt},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde\x80z", false, 63, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    const auto err = check(c.bytes);
    EXPECT_EQ(!err.has_value(), c.valid);
    EXPECT_EQ(is_valid(c.bytes), c.valid);
    if (err) {
      EXPECT_EQ(err->valid_up_to, c.valid_up_to);
      EXPECT_EQ(err->error_len, c.error_len);
    }
  }
}

// The first byte with its high bit set in any lane of a step of thirty-two
// or eight, or in the bytes after them, from any start.
TEST(Utf8AsciiRun, EndsAtTheFirstHighByte) {
  struct Case {
    std::string bytes;
    std::size_t from;
    std::size_t end;
  };
  const std::string ascii(70, 'a');
  const auto with_high = [&ascii](std::size_t at) {
    std::string bytes = ascii;
    bytes[at] = '\x80';
    return bytes;
  };
  const Case cases[] = {
      {"", 0, 0},
      {ascii, 0, 70},
      {ascii, 69, 70},
      {with_high(0), 0, 0},
      {with_high(31), 0, 31},
      {with_high(32), 0, 32},
      {with_high(40), 0, 40},
      {with_high(63), 0, 63},
      {with_high(68), 0, 68},
      {with_high(69), 0, 69},
      {with_high(5), 6, 70},
      {with_high(45), 13, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bytes.size() << " bytes from " << c.from);
    EXPECT_EQ(ascii_run_end(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.from,
                            c.bytes.size()),
              c.end);
  }
}

TEST(Utf8Lossy, ReplacesEachMaximalBadSequence) {
  EXPECT_EQ(lossy("ok"), "ok");
  EXPECT_EQ(lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy("\xE2\x82x\xE2\x82"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

// Every reader sees the same characters: a well-formed one with its code
// point, anything else as one U+FFFD per maximal ill-formed subpart.
TEST(Utf8DecodeAt, ReadsOneCharacterTheWayTheLossyConversionDoes) {
  struct Case {
    std::string_view bytes;
    char32_t code_point;
    std::uint8_t length;
    bool valid;
  };
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"\xC2\xA0x", U'\u00A0', 2, true},
      {"\xE3\x80\x80", U'\u3000', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\xC0\xA0", U'\uFFFD', 1, false},          // overlong space: two bad bytes
      {"\xE0\x80\xA0", U'\uFFFD', 1, false},      // overlong, three bytes
      {"\xED\xA0\x80", U'\uFFFD', 1, false},      // surrogate
      {"\xE2\x80x", U'\uFFFD', 2, false},          // maximal subpart of two bytes
      {"\xE2\x80", U'\uFFFD', 2, false},           // ends inside a character
      {"\x80", U'\uFFFD', 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    const DecodedChar decoded = decode_at(c.bytes, 0);
    EXPECT_EQ(decoded.code_point, c.code_point);
    EXPECT_EQ(decoded.length, c.length);
    EXPECT_EQ(decoded.valid, c.valid);
    // The lossy text holds one replacement for each bad piece decode_at sees.
    std::string pieces;
    for (std::size_t pos = 0; pos < c.bytes.size();) {
      const DecodedChar piece = decode_at(c.bytes, pos);
      if (piece.valid) {
        pieces.append(c.bytes.substr(pos, piece.length));
      } else {
        append(pieces, U'\uFFFD');
      }
      pos += piece.length;
    }
    EXPECT_EQ(pieces, lossy(c.bytes));
  }
}

}  // namespace
}  // namespace atari_text::utf8
