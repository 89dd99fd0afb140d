/*
 * Compares token kinds and turns them into the text that dumps and diagnostics print. The tag
 * drives both: it picks the printed name from a table and decides which payload is read. Texts
 * pass through the escaper and quoter, and floats through their own formatter, before the name is
 * wrapped around them.
 */
#include "asm-core/src/parse/token.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace asm_core {

namespace {

// Indexed by the numeric value of TokenTag, so the order here must follow the enum; a new tag
// needs its name at the same place and a larger `token_tag_count`.
constexpr std::array<std::string_view, token_tag_count> tag_names = {
    "Ident",     "Int",       "Float",    "Str",      "DotSize",         "Comma",
    "Colon",     "Hash",      "Dollar",   "LParen",   "RParen",          "LBracket",
    "RBracket",  "LBrace",    "RBrace",   "Plus",     "Minus",           "Star",
    "Slash",     "Percent",   "Amp",      "Pipe",     "LineOptSuppress", "Caret",
    "Question",  "Tilde",     "Shl",      "Shr",      "Ge",              "Le",
    "Equal",     "HighWord",  "LowByte",  "Backslash", "MacroAt",        "MacroArg",
    "Dot",       "NumericLabelDef", "NumericRef", "Newline", "Eof",
};
// These pin indexes 5, 33 and 40: a name dropped or inserted ahead of one of them shifts the table
// and stops the build.
static_assert(tag_names[static_cast<int>(TokenTag::Comma)] == "Comma");
static_assert(tag_names[static_cast<int>(TokenTag::Backslash)] == "Backslash");
static_assert(tag_names[static_cast<int>(TokenTag::Eof)] == "Eof");

}  // namespace

std::string_view token_tag_name(TokenTag tag) noexcept {
    auto index = static_cast<std::size_t>(tag);
    return index < tag_names.size() ? tag_names[index] : std::string_view("?");
}

bool operator==(const TokenKind& a, const TokenKind& b) noexcept {
    if (a.tag_ != b.tag_) {
        return false;
    }
    // The payload is a union, so only the member that belongs to the tag may be read. Texts
    // compare by content, so equal names at different places in the source match; tags without
    // payload are equal once the tags are.
    switch (a.tag_) {
    case TokenTag::Ident:
    case TokenTag::Str:
        return a.text() == b.text();
    case TokenTag::Int:
        return a.payload_.integer == b.payload_.integer;
    case TokenTag::Float:
        return a.payload_.real == b.payload_.real;
    case TokenTag::DotSize:
    case TokenTag::MacroArg:
        return a.byte_ == b.byte_;
    case TokenTag::NumericLabelDef:
        return a.number_ == b.number_;
    case TokenTag::NumericRef:
        return a.number_ == b.number_ && a.byte_ == b.byte_;
    default:
        return true;
    }
}

std::string escape_token_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass the `< 0x20` test;
        // the unsigned copy lets bytes from 0x80 up, as in UTF-8 text, go out unchanged.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += fmt::format("\\u{{{:x}}}", byte);
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

std::string quote_token_text(std::string_view text) {
    return '"' + escape_token_text(text) + '"';
}

std::string format_token_float(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    double magnitude = std::fabs(value);
    // Zero is kept out of the exponent form and prints as `0.0`; 0.0001 itself is still written in
    // fixed form.
    bool exponent_form = magnitude >= 1e16 || (magnitude != 0.0 && magnitude < 1e-4);
    // The range test keeps fixed output short, and shortest digits number at most 17, so 64
    // characters hold either form and `ec` is not consulted.
    std::array<char, 64> buffer{};
    if (!exponent_form) {
        // Shortest text that reads back to the same double.
        auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed);
        std::string out(buffer.data(), end);
        // Whole values come out without a point: 255 gives `255`, which becomes `255.0` and so
        // cannot be taken for an Int.
        if (out.find('.') == std::string::npos) {
            out += ".0";
        }
        return out;
    }
    // to_chars writes a sign and at least two exponent digits, which the steps below reduce: 1e16
    // goes from `1e+16` to `1.0e16`, and 2.5e-7 from `2.5e-07` to `2.5e-7`.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::scientific);
    std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    auto e = text.find('e');
    std::string mantissa(text.substr(0, e));
    if (mantissa.find('.') == std::string::npos) {
        mantissa += ".0";
    }
    std::string_view exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
        exponent.remove_prefix(1);
    }
    // The size test leaves at least one digit standing.
    while (exponent.size() > 1 && exponent.front() == '0') {
        exponent.remove_prefix(1);
    }
    return mantissa + "e" + (negative ? "-" : "") + std::string(exponent);
}

std::string format_token_kind(const TokenKind& kind) {
    std::string_view name = token_tag_name(kind.tag());
    switch (kind.tag()) {
    case TokenTag::Ident:
    case TokenTag::Str:
        return fmt::format("{}({})", name, quote_token_text(kind.text()));
    case TokenTag::Int:
        return fmt::format("{}({})", name, kind.int_value());
    case TokenTag::Float:
        return fmt::format("{}({})", name, format_token_float(kind.float_value()));
    case TokenTag::DotSize:
        return fmt::format("{}({})", name, m68k::op_size_name(kind.size()));
    case TokenTag::MacroArg:
        // The digit is an unsigned char, which fmt prints as a number, not as a character.
        return fmt::format("{}({})", name, kind.macro_arg_digit());
    case TokenTag::NumericLabelDef:
        return fmt::format("{}({})", name, kind.label_number());
    case TokenTag::NumericRef:
        return fmt::format("{} {{ n: {}, dir: {} }}", name, kind.label_number(),
                           direction_name(kind.direction()));
    default:
        return std::string(name);
    }
}

}  // namespace asm_core
