#include "host/src/whitespace.hpp"

#include <array>

namespace host {

namespace {

// The UTF-8 forms of the White_Space characters beyond ASCII.
constexpr std::array<std::string_view, 19> wide_spaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white space that `text` starts (front) or ends (back) with, or 0.
std::size_t space_at(std::string_view text, bool front) {
  if (text.empty()) return 0;
  const char edge = front ? text.front() : text.back();
  // Every byte of a wide space is 0x80 or above, so an ASCII byte decides.
  if (static_cast<unsigned char>(edge) < 0x80) return is_ascii_space(edge) ? 1 : 0;
  auto matches = [&](std::string_view space) {
    return front ? text.starts_with(space) : text.ends_with(space);
  };
  for (std::string_view space : wide_spaces) {
    if (matches(space)) return space.size();
  }
  return 0;
}

}  // namespace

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
