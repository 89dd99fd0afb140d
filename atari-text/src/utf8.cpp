/*
 * Reads, validates and repairs UTF-8 on top of the shape rule in the header. Validation skips
 * ASCII in blocks and classifies only what follows, stopping at the first fault; the lossy
 * conversion calls it repeatedly, each time on the bytes left after the last fault.
 */
#include "atari-text/src/utf8.hpp"

#include <cstring>

namespace atari_text::utf8 {
namespace {

const std::uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

DecodedChar decode_at(std::string_view text, std::size_t pos) {
  const std::uint8_t* p = bytes_of(text) + pos;
  const SequenceShape shape = sequence_shape(p, text.size() - pos);
  if (shape.kind != SequenceShape::Kind::Valid) return {U'\uFFFD', shape.length, false};
  if (shape.length == 1) return {p[0], 1, true};
  // The lead byte keeps 7 - length payload bits; each later byte 6.
  char32_t code_point = p[0] & (0x7Fu >> shape.length);
  // For E2 82 AC the lead leaves 2, then 2 << 6 | 0x02 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
  for (std::uint8_t i = 1; i < shape.length; ++i) code_point = (code_point << 6) | (p[i] & 0x3Fu);
  return {code_point, shape.length, true};
}

// Needs from <= size, since size - i is unsigned and would wrap.
std::size_t ascii_run_end(const std::uint8_t* p, std::size_t from, std::size_t size) {
  constexpr std::uint64_t highs = 0x8080808080808080u;
  std::size_t i = from;
  // Sources are mostly ASCII: thirty-two bytes a step while none has its
  // high bit set, then eight, then one.
  while (size - i >= 32) {
    std::uint64_t words[4];
    // Copied with memcpy because p + i may be unaligned. Byte order is irrelevant, as only the
    // presence of a high bit is tested.
    std::memcpy(words, p + i, sizeof words);
    // Leaves i at the start of the block; the smaller steps below then find the exact byte.
    if (((words[0] | words[1] | words[2] | words[3]) & highs) != 0) break;
    i += sizeof words;
  }
  while (size - i >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    if ((word & highs) != 0) break;
    i += sizeof word;
  }
  while (i < size && p[i] < 0x80) ++i;
  return i;
}

std::optional<Utf8Error> check(std::string_view bytes) {
  const std::uint8_t* p = bytes_of(bytes);
  std::size_t i = 0;
  while (i < bytes.size()) {
    i = ascii_run_end(p, i, bytes.size());
    if (i == bytes.size()) break;
    const SequenceShape shape = sequence_shape(p + i, bytes.size() - i);
    switch (shape.kind) {
      case SequenceShape::Kind::Valid: i += shape.length; break;
      case SequenceShape::Kind::Invalid: return Utf8Error{i, shape.length};
      case SequenceShape::Kind::Truncated: return Utf8Error{i, std::nullopt};
    }
  }
  return std::nullopt;
}

std::string describe(const Utf8Error& error) {
  if (!error.error_len) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(error.valid_up_to);
  }
  // The uint8_t length promotes to int here, so it prints as a number, not a character.
  return "invalid utf-8 sequence of " + std::to_string(*error.error_len) + " bytes from index " +
         std::to_string(error.valid_up_to);
}

std::string lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto error = check(bytes);
    if (!error) {
      out.append(bytes);
      break;
    }
    out.append(bytes.substr(0, error->valid_up_to));
    out.append(replacement);
    // A truncated character reaches the end of the input, so its single replacement stands for
    // everything left.
    if (!error->error_len) break;
    // The error length is at least 1, so each pass shortens the input and the loop ends.
    bytes.remove_prefix(error->valid_up_to + *error->error_len);
  }
  return out;
}

}  // namespace atari_text::utf8
