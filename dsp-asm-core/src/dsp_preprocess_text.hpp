#pragma once

// The small text rules every step of the DSP56000 preprocessor shares:
// identifiers, white space, the code part of a line.

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/src/whitespace.hpp"

namespace dsp_asm_core {

// An identifier is an ASCII letter, '_' or '.', then any number of ASCII
// letters, digits, '_' and '.'.
constexpr bool is_dsp_ident_start(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}
constexpr bool is_dsp_ident_char(char c) noexcept {
    return is_dsp_ident_start(c) || (c >= '0' && c <= '9');
}

// The length of the identifier that starts `text`, 0 when none does.
constexpr std::size_t dsp_identifier_length(std::string_view text) noexcept {
    if (text.empty() || !is_dsp_ident_start(text[0])) return 0;
    std::size_t end = 1;
    while (end < text.size() && is_dsp_ident_char(text[end])) ++end;
    return end;
}

// The run of identifier characters (digits included) that starts at `pos`.
constexpr std::size_t dsp_ident_run_end(std::string_view text, std::size_t pos) noexcept {
    while (pos < text.size() && is_dsp_ident_char(text[pos])) ++pos;
    return pos;
}

inline std::string_view trim_dsp(std::string_view text) {
    return host::trim_unicode_whitespace(text);
}
inline std::string_view trim_dsp_start(std::string_view text) {
    return host::trim_unicode_whitespace_start(text);
}

struct DspIdentifierSplit {
    std::string_view identifier;
    std::string_view rest;  // everything after the identifier, untrimmed
};

// The identifier at the start of `text` after its leading white space.
std::optional<DspIdentifierSplit> split_leading_identifier(std::string_view text);

// The text before the first ';' that stands outside quotes. A quote opened by
// '"' or '\'' closes at the next occurrence of the same character; there is
// no escape.
std::string_view dsp_code_part(std::string_view text) noexcept;

// Trimmed; one pair of enclosing quotes of the same kind removed.
std::string_view strip_quotes(std::string_view text);

} // namespace dsp_asm_core
