#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fs {

// Where a byte string stops being UTF-8: the length of its valid prefix and
// the length of the bad sequence there; no length when the bytes end inside a
// character.
struct Utf8Error {
  std::size_t valid_up_to = 0;
  std::optional<std::uint8_t> error_len;
};

// Nothing when the bytes are well-formed UTF-8 (no surrogates, no overlong
// forms, nothing above U+10FFFF).
std::optional<Utf8Error> check_utf8(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return !check_utf8(bytes).has_value(); }

// The bytes as text, each maximal ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace fs
