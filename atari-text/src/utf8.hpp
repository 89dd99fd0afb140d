#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The UTF-8 rules of the whole project: the codec, the file systems, the
// command line and the assembler all read UTF-8 through these helpers.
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

// Whether a character starts at `offset`, or the offset is the end of the text.
inline bool is_char_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return offset == text.size();
  return !is_continuation(static_cast<std::uint8_t>(text[offset]));
}

// What starts at a position of a byte string. Well-formed means RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF.
struct SequenceShape {
  enum class Kind : std::uint8_t {
    Valid,      // a well-formed character of `length` bytes
    Invalid,    // an ill-formed sequence: `length` is its maximal subpart (1 to 3)
    Truncated,  // the input ends inside an otherwise well-formed character
  };
  Kind kind = Kind::Valid;
  std::uint8_t length = 1;
};

// The shape of the sequence that starts at p; `remaining` is the number of
// bytes readable from p and must be at least 1. Every UTF-8 reading in the
// project goes through this one rule.
inline SequenceShape sequence_shape(const std::uint8_t* p, std::size_t remaining) {
  const std::uint8_t lead = p[0];
  if (lead < 0x80) return {SequenceShape::Kind::Valid, 1};
  // Bounds of the second byte; the later bytes are always 80..BF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  std::uint8_t length = 0;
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
    return {SequenceShape::Kind::Invalid, 1};
  }
  for (std::uint8_t i = 1; i < length; ++i) {
    if (i >= remaining) return {SequenceShape::Kind::Truncated, i};
    const std::uint8_t min = i == 1 ? low : std::uint8_t{0x80};
    const std::uint8_t max = i == 1 ? high : std::uint8_t{0xBF};
    if (p[i] < min || p[i] > max) return {SequenceShape::Kind::Invalid, i};
  }
  return {SequenceShape::Kind::Valid, length};
}

// Length of the well-formed UTF-8 sequence that starts at p, or 0 when none
// does. `remaining` is the number of bytes readable from p and must be at
// least 1.
inline std::size_t sequence_length(const std::uint8_t* p, std::size_t remaining) {
  const SequenceShape shape = sequence_shape(p, remaining);
  return shape.kind == SequenceShape::Kind::Valid ? shape.length : 0;
}

// One character read at `pos` of `text` (pos < text.size()): its code point
// and byte length. Anything but a well-formed character reads as U+FFFD over
// its maximal subpart (or the bytes left), as the lossy conversion replaces it.
struct DecodedChar {
  char32_t code_point = 0;
  std::uint8_t length = 1;
  bool valid = true;
};
DecodedChar decode_at(std::string_view text, std::size_t pos);

// Where a byte string stops being UTF-8: the length of its valid prefix and
// the length of the bad sequence there; no length when the bytes end inside a
// character.
struct Utf8Error {
  std::size_t valid_up_to = 0;
  std::optional<std::uint8_t> error_len;
};

// Nothing when the bytes are well-formed UTF-8.
std::optional<Utf8Error> check(std::string_view bytes);

// The offset of the first byte from `from` on (below `size`) that is not
// ASCII, or `size`.
std::size_t ascii_run_end(const std::uint8_t* p, std::size_t from, std::size_t size);

inline bool is_valid(std::string_view bytes) { return !check(bytes).has_value(); }

// "invalid utf-8 sequence of 1 bytes from index 2", or "incomplete utf-8 byte
// sequence from index 2" when the bytes end inside a character.
std::string describe(const Utf8Error& error);

// The bytes as text, each maximal ill-formed sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

}  // namespace atari_text::utf8
