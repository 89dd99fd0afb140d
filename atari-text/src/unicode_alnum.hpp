#pragma once

namespace atari_text {

// Whether a code point is a Unicode letter or number (general category L* or
// N*); ASCII letters and digits included.
bool is_unicode_alphanumeric(char32_t c);

}  // namespace atari_text
