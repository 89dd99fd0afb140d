#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "atari-text/src/utf8.hpp"

// The project's UTF-8 helpers (atari-text/src/utf8.hpp) under the names the
// file systems use.
namespace fs {

using Utf8Error = atari_text::utf8::Utf8Error;

inline std::optional<Utf8Error> check_utf8(std::string_view bytes) {
  return atari_text::utf8::check(bytes);
}

inline bool is_valid_utf8(std::string_view bytes) { return atari_text::utf8::is_valid(bytes); }

inline std::string utf8_lossy(std::string_view bytes) { return atari_text::utf8::lossy(bytes); }

}  // namespace fs
