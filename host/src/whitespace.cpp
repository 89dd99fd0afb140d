#include "host/src/whitespace.hpp"

#include <algorithm>
#include <array>

#include "atari-text/src/utf8.hpp"

namespace host {

namespace {

// The White_Space characters beyond ASCII, ascending.
constexpr std::array<char32_t, 19> wide_spaces = {
    0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
    0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white space that `text` starts (front) or ends (back) with, or 0.
std::size_t space_at(std::string_view text, bool front) {
  if (text.empty()) return 0;
  const char edge = front ? text.front() : text.back();
  // Every byte of a wide space is 0x80 or above, so an ASCII byte decides.
  if (static_cast<unsigned char>(edge) < 0x80) return is_ascii_space(edge) ? 1 : 0;
  std::size_t start = 0;
  if (!front) {
    // A wide space is two or three bytes long: step back to the lead byte.
    start = text.size() - 1;
    while (start > 0 && text.size() - start < 3 &&
           atari_text::utf8::is_continuation(static_cast<std::uint8_t>(text[start]))) {
      --start;
    }
  }
  const atari_text::utf8::DecodedChar decoded = atari_text::utf8::decode_at(text, start);
  if (!decoded.valid || !is_unicode_whitespace(decoded.code_point)) return 0;
  if (!front && start + decoded.length != text.size()) return 0;
  return decoded.length;
}

}  // namespace

bool is_unicode_whitespace(char32_t c) {
  if (c < 0x80) return is_ascii_space(static_cast<char>(c));
  return std::binary_search(wide_spaces.begin(), wide_spaces.end(), c);
}

std::size_t unicode_whitespace_length(std::string_view text) { return space_at(text, true); }

std::string_view trim_unicode_whitespace_start(std::string_view text) {
  while (std::size_t n = space_at(text, true)) text.remove_prefix(n);
  return text;
}

std::string_view trim_unicode_whitespace_end(std::string_view text) {
  while (std::size_t n = space_at(text, false)) text.remove_suffix(n);
  return text;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  return trim_unicode_whitespace_end(trim_unicode_whitespace_start(text));
}

}  // namespace host
