/*
 * Checks the conversion between Unicode characters and Atari ST bytes in both directions. The
 * lookup from character to byte is tried on chosen code points and then on each entry of the
 * high-half table, while the rendering of bytes is compared with a handwritten chart and with
 * mixed byte strings. The chart fixes which character each high byte shows, whereas the inverse
 * test only shows that table and lookup agree.
 */
#include "atari-text/src/atari_charset.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace atari_text {
namespace {

TEST(AtariByteForChar, MapsAsciiAndTheHighHalfAndNothingElse) {
  struct Case {
    char32_t cp;
    std::optional<std::uint8_t> byte;
  };
  const Case cases[] = {
      {U'\u0000', 0x00},  {U'A', 0x41},          {U'\u007F', 0x7F},
      {U'\u00C4', 0x8E},  // A with diaeresis
      {U'\u00DF', 0x9E},  // sharp s, not the Greek beta at 0xE1
      {U'\u03B2', 0xE1},  {U'\u00C7', 0x80},     {U'\u00AF', 0xFF},
      {U'\u2310', 0xA9},  {U'\u05EA', 0xD7},     {U'\u0080', std::nullopt},
      {U'\u20AC', std::nullopt},  // euro sign
      {U'\u00C2', std::nullopt},  {U'\uE000', std::nullopt},
      {U'\U0010FFFF', std::nullopt},  {static_cast<char32_t>(0x110000), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(atari_byte_for_char(c.cp), c.byte);
  }
}

// The high half as the Atari ST shows it, written out row by row as the
// characters themselves: bytes 0x80 to 0xFF, eight to a row.
TEST(AtariHighHalf, ShowsTheAtariCharacterOfEveryByte) {
  struct Row {
    std::uint8_t first;
    std::string_view characters;  // UTF-8, eight characters
  };
  const Row rows[] = {
      {0x80, "Çüéâäàåç"},
      {0x88, "êëèïîìÄÅ"},
      {0x90, "ÉæÆôöòûù"},
      {0x98, "ÿÖÜ¢£¥ßƒ"},
      {0xA0, "áíóúñÑªº"},
      {0xA8, "¿⌐¬½¼¡«»"},
      {0xB0, "ãõØøœŒÀÃ"},
      {0xB8, "Õ¨´†¶©®™"},
      {0xC0, "ĳĲאבגדהו"},
      {0xC8, "זחטיכלמנ"},
      {0xD0, "סעפצקרשת"},
      {0xD8, "ןךםףץ§∧∞"},
      {0xE0, "αβΓπΣσµτ"},
      {0xE8, "ΦΘΩδ∮φ∈∩"},
      {0xF0, "≡±≥≤⌠⌡÷≈"},
      {0xF8, "°∙·√ⁿ²³¯"},
  };
  for (const Row& row : rows) {
    // A uint8_t would be streamed as a character, so it is widened to print as a number.
    SCOPED_TRACE(testing::Message() << "row 0x" << std::hex << unsigned{row.first});
    std::vector<std::uint8_t> bytes;
    for (unsigned i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(row.first + i));
    EXPECT_EQ(render_atari_bytes(bytes), row.characters);
  }
}

TEST(AtariByteForChar, InvertsEveryEntryOfTheHighHalf) {
  // The counter is wider than a byte: a uint8_t would wrap from 0xFF to 0 and the loop would never
  // end.
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    // Index 0 of the table stands for byte 0x80. Passing for all 128 entries also proves that no
    // character occurs twice, since the lookup can return only one byte.
    EXPECT_EQ(atari_byte_for_char(atari_high_half[b - 0x80]), static_cast<std::uint8_t>(b));
  }
}

TEST(RenderAtariBytes, ShowsEachByteReadably) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string shown;
  };
  // Tab, line feed and carriage return get short escapes, other control bytes \x and two
  // upper-case digits. Backslashes and quotes stay unescaped.
  const Case cases[] = {
      {{}, ""},
      {{0x1B, 0x41, 0x0A, 0x8E}, "\\x1BA\\n\u00C4"},
      {{0x09, 0x0D}, "\\t\\r"},
      {{0x00, 0x08, 0x0B, 0x0C, 0x0E, 0x1F, 0x7F}, "\\x00\\x08\\x0B\\x0C\\x0E\\x1F\\x7F"},
      {{0x20, '\\', '"', '\'', 0x7E}, " \\\"'~"},
      {{0x80, 0x9E, 0xA9, 0xE1, 0xFF}, "\u00C7\u00DF\u2310\u03B2\u00AF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(render_atari_bytes(c.bytes), c.shown);
  }
}

}  // namespace
}  // namespace atari_text
