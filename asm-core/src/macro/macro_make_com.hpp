#pragma once

// The built-in make_com macro: a byte pattern with wildcards (in hexadecimal
// or binary) and a text become the source of a data record framed by two
// local labels and length bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace asm_core {

// The record's source text, one directive per LF-ended line; none when the
// pattern is not valid.
std::optional<std::string> make_com_record(std::string_view pattern, std::string_view text,
                                           std::uint32_t n);

// Whether a macro body holds a SETSTR statement (a user make_com with one is
// replaced by the built-in).
bool body_uses_setstr(std::string_view body);

} // namespace asm_core
