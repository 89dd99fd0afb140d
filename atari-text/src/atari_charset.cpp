/*
 * Converts between Atari ST bytes and Unicode characters. One table, indexed by byte, serves
 * rendering directly; a copy sorted by code point is built from it at compile time and serves the
 * search from character to byte. Because both directions come from the same table, an edit there
 * changes both, and a static assertion stops the build if the edit breaks the reverse lookup.
 */
#include "atari-text/src/atari_charset.hpp"

#include <algorithm>

#include "atari-text/src/utf8.hpp"

namespace atari_text {

// The position is the meaning: entry i belongs to byte 0x80 + i, so U+00E9 at index 2 is byte
// 0x82. The extern declaration in the header gives this constexpr array external linkage; without
// it the array would be local to this file.
constexpr std::array<char32_t, 128> atari_high_half = {
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    // 0x88
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    // 0x98
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u00DF', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    // 0xA8
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u00E3', U'\u00F5', U'\u00D8', U'\u00F8', U'\u0153', U'\u0152', U'\u00C0', U'\u00C3',
    // 0xB8
    U'\u00D5', U'\u00A8', U'\u00B4', U'\u2020', U'\u00B6', U'\u00A9', U'\u00AE', U'\u2122',
    // 0xC0
    U'\u0133', U'\u0132', U'\u05D0', U'\u05D1', U'\u05D2', U'\u05D3', U'\u05D4', U'\u05D5',
    // 0xC8
    U'\u05D6', U'\u05D7', U'\u05D8', U'\u05D9', U'\u05DB', U'\u05DC', U'\u05DE', U'\u05E0',
    // 0xD0
    U'\u05E1', U'\u05E2', U'\u05E4', U'\u05E6', U'\u05E7', U'\u05E8', U'\u05E9', U'\u05EA',
    // 0xD8
    U'\u05DF', U'\u05DA', U'\u05DD', U'\u05E3', U'\u05E5', U'\u00A7', U'\u2227', U'\u221E',
    // 0xE0
    U'\u03B1', U'\u03B2', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    // 0xE8
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u222E', U'\u03C6', U'\u2208', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    // 0xF8
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u00B3', U'\u00AF',
};

namespace {

struct CharToByte {
  char32_t cp;
  std::uint8_t byte;
};

// The high half sorted by code point, for a binary search from character to
// byte.
constexpr std::array<CharToByte, 128> make_reverse_table() {
  std::array<CharToByte, 128> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The byte is stored beside its character because sorting destroys the link between index and
    // byte. The largest value is 0x80 + 127 = 0xFF, so the cast loses nothing.
    table[i] = {atari_high_half[i], static_cast<std::uint8_t>(0x80 + i)};
  }
  std::sort(table.begin(), table.end(),
            [](const CharToByte& a, const CharToByte& b) { return a.cp < b.cp; });
  return table;
}

constexpr std::array<CharToByte, 128> reverse_table = make_reverse_table();

// Sorting puts equal code points side by side, so comparing neighbours finds any duplicate, and
// the first entry is the smallest, so one test covers the ASCII bound.
constexpr bool high_half_is_sound() {
  for (std::size_t i = 1; i < reverse_table.size(); ++i) {
    if (reverse_table[i - 1].cp == reverse_table[i].cp) return false;
  }
  return reverse_table.front().cp >= 0x80;
}
static_assert(high_half_is_sound(),
              "the high half must hold 128 distinct characters outside ASCII");

}  // namespace

std::optional<std::uint8_t> atari_byte_for_char(char32_t cp) {
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  const auto* it = std::lower_bound(
      reverse_table.begin(), reverse_table.end(), cp,
      [](const CharToByte& entry, char32_t value) { return entry.cp < value; });
  // The search stops at the first entry not below cp, which may be a different character: U+20AC
  // lands on U+2122 and must be rejected.
  if (it == reverse_table.end() || it->cp != cp) return std::nullopt;
  return it->byte;
}

// Meant for reading, not for parsing back: a backslash is printed as itself, so a tab and the two
// characters \t look the same in the result.
std::string render_atari_bytes(std::span<const std::uint8_t> bytes) {
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b >= 0x20 && b <= 0x7E) {
      out.push_back(static_cast<char>(b));
    } else if (b >= 0x80) {
      utf8::append(out, atari_high_half[b - 0x80]);
    } else if (b == 0x09) {
      out += "\\t";
    } else if (b == 0x0A) {
      out += "\\n";
    } else if (b == 0x0D) {
      out += "\\r";
    } else {
      // Reached by the remaining control bytes and 0x7F; 0x1B splits into digits 1 and B and gives
      // \x1B. The array has no terminating zero, hence the explicit length below.
      const char escape[4] = {'\\', 'x', hex_digits[b >> 4], hex_digits[b & 0x0F]};
      out.append(escape, 4);
    }
  }
  return out;
}

}  // namespace atari_text
