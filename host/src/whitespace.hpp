#pragma once

#include <cstddef>
#include <string_view>

namespace host {

// Whether a code point has the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// `text` without Unicode White_Space characters at either end. Bytes that are
// not UTF-8 are never taken for white space (an overlong form of a space is
// not a space).
std::string_view trim_unicode_whitespace(std::string_view text);

// The same at the start only, and at the end only.
std::string_view trim_unicode_whitespace_start(std::string_view text);
std::string_view trim_unicode_whitespace_end(std::string_view text);

// The byte length of the White_Space character `text` starts with, or 0.
std::size_t unicode_whitespace_length(std::string_view text);

}  // namespace host
