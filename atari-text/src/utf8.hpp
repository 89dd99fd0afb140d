#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Small UTF-8 helpers shared by the codec and the character-set display.
namespace atari_text::utf8 {

// Appends the UTF-8 form of a code point (at most U+10FFFF) to out.
inline void append(std::string& out, char32_t cp) {
  const auto u = static_cast<std::uint32_t>(cp);
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    const char bytes[2] = {static_cast<char>(0xC0 | (u >> 6)),
                           static_cast<char>(0x80 | (u & 0x3F))};
    out.append(bytes, 2);
  } else if (u < 0x10000) {
    const char bytes[3] = {static_cast<char>(0xE0 | (u >> 12)),
                           static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (u & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[4] = {static_cast<char>(0xF0 | (u >> 18)),
                           static_cast<char>(0x80 | ((u >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (u & 0x3F))};
    out.append(bytes, 4);
  }
}

inline bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF) that starts at p, or 0 when none does.
// `remaining` is the number of bytes readable from p and must be at least 1.
inline std::size_t sequence_length(const std::uint8_t* p, std::size_t remaining) {
  const std::uint8_t lead = p[0];
  if (lead < 0x80) return 1;
  // Bounds of the second byte; the later bytes are always 80..BF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates D800..DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (remaining < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(p[i])) return 0;
  }
  return length;
}

}  // namespace atari_text::utf8
