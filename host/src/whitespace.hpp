#pragma once

#include <string_view>

namespace host {

// `text` without Unicode White_Space characters at either end. Bytes that are
// not UTF-8 are never taken for white space.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace host
