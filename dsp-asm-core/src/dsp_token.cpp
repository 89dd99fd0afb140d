/*
 * Renders tokens as text: the kind's number indexes a name table, and the value of an identifier
 * or number is appended in parentheses.
 */
#include "dsp-asm-core/src/dsp_token.hpp"

#include <charconv>
#include <iterator>

namespace dsp_asm_core {

namespace {

constexpr std::string_view token_kind_names[] = {
    "Ident", "Num",   "Float", "Hash", "Comma", "Colon", "LParen", "RParen", "Plus",
    "Minus", "Star",  "Slash", "Amp",  "Pipe",  "Caret", "Tilde",  "Shl",    "Shr",
    "Lt",    "Gt",    "Le",    "Ge",   "EqEq",  "Ne",    "Newline", "Eof",
};
// Catches a missing or extra name but not two swapped ones.
static_assert(std::size(token_kind_names) == dsp_token_kind_count);

} // namespace

std::string_view dsp_token_kind_name(DspTokenKind kind) noexcept {
    const auto i = static_cast<std::size_t>(kind);
    return i < std::size(token_kind_names) ? token_kind_names[i] : std::string_view{};
}

std::string dsp_token_debug(const DspToken& token) {
    std::string out(dsp_token_kind_name(token.kind()));
    // The kind is tested before a value is read because the three values share a union.
    if (token.is(DspTokenKind::Ident)) {
        out += "(\"";
        out += token.text();
        out += "\")";
    } else if (token.is(DspTokenKind::Num) || token.is(DspTokenKind::Float)) {
        // to_chars writes no terminator, so r.ptr marks the end; 32 bytes hold the longest int64
        // (20) and shortest-form double (24).
        char digits[32];
        const auto r = token.is(DspTokenKind::Num)
                           ? std::to_chars(digits, std::end(digits), token.number())
                           : std::to_chars(digits, std::end(digits), token.real());
        out += '(';
        out.append(digits, r.ptr);
        out += ')';
    }
    return out;
}

} // namespace dsp_asm_core
