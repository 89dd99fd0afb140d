#pragma once

#include <string>
#include <string_view>

// Full Unicode upper-casing of UTF-8 text, including the mappings that give
// more than one character ("ß" becomes "SS").
namespace atari_text {

// The text with every character replaced by its upper-case mapping. Bytes
// that are not well-formed UTF-8 are copied unchanged.
std::string unicode_upper(std::string_view text);

}  // namespace atari_text
