#pragma once

// One token of the 680x0 lexer: a kind with its payload and the byte span it
// was read from. Tokens borrow their text from the lexed source and own no
// memory, so a token list can be dropped without visiting its elements.

#include <cstdint>
#include <string>
#include <string_view>

#include "680x0/src/op_size.hpp"
#include "asm-core/src/model/label_direction.hpp"

namespace asm_core {

// The numbering is visible in token dumps and reports, so it is fixed.
enum class TokenTag : std::uint8_t {
    Ident = 0,
    Int = 1,
    Float = 2,
    Str = 3,
    DotSize = 4,
    Comma = 5,
    Colon = 6,
    Hash = 7,
    Dollar = 8,
    LParen = 9,
    RParen = 10,
    LBracket = 11,
    RBracket = 12,
    LBrace = 13,
    RBrace = 14,
    Plus = 15,
    Minus = 16,
    Star = 17,
    Slash = 18,
    Percent = 19,
    Amp = 20,
    Pipe = 21,
    LineOptSuppress = 22,
    Caret = 23,
    Question = 24,
    Tilde = 25,
    Shl = 26,
    Shr = 27,
    Ge = 28,
    Le = 29,
    Equal = 30,
    HighWord = 31,
    LowByte = 32,
    Backslash = 33,
    MacroAt = 34,
    MacroArg = 35,
    Dot = 36,
    NumericLabelDef = 37,
    NumericRef = 38,
    Newline = 39,
    Eof = 40,
};

inline constexpr int token_tag_count = 41;

// The printed name of a kind ("Ident" .. "Eof").
std::string_view token_tag_name(TokenTag tag) noexcept;

// A token kind with its payload: a borrowed text (Ident, Str), a number (Int,
// Float), a size (DotSize), a digit (MacroArg), a label number
// (NumericLabelDef) or a label number with a direction (NumericRef).
class TokenKind {
public:
    constexpr TokenKind() noexcept = default;
    // A kind without payload.
    constexpr explicit TokenKind(TokenTag tag) noexcept : tag_(tag) {}

    static constexpr TokenKind ident(std::string_view text) noexcept {
        return with_text(TokenTag::Ident, text);
    }
    static constexpr TokenKind str(std::string_view text) noexcept {
        return with_text(TokenTag::Str, text);
    }
    static constexpr TokenKind integer(std::uint64_t value) noexcept {
        TokenKind kind(TokenTag::Int);
        kind.payload_.integer = value;
        return kind;
    }
    static constexpr TokenKind floating(double value) noexcept {
        TokenKind kind(TokenTag::Float);
        kind.payload_.real = value;
        return kind;
    }
    static constexpr TokenKind dot_size(m68k::OpSize size) noexcept {
        TokenKind kind(TokenTag::DotSize);
        kind.byte_ = static_cast<std::uint8_t>(size);
        return kind;
    }
    static constexpr TokenKind macro_arg(std::uint8_t digit) noexcept {
        TokenKind kind(TokenTag::MacroArg);
        kind.byte_ = digit;
        return kind;
    }
    static constexpr TokenKind numeric_label_def(std::uint32_t n) noexcept {
        TokenKind kind(TokenTag::NumericLabelDef);
        kind.number_ = n;
        return kind;
    }
    static constexpr TokenKind numeric_ref(std::uint32_t n, Direction dir) noexcept {
        TokenKind kind(TokenTag::NumericRef);
        kind.number_ = n;
        kind.byte_ = static_cast<std::uint8_t>(dir);
        return kind;
    }

    constexpr TokenTag tag() const noexcept { return tag_; }
    constexpr bool is(TokenTag tag) const noexcept { return tag_ == tag; }

    // Ident and Str: the borrowed text; empty for every other kind.
    constexpr std::string_view text() const noexcept {
        if (tag_ != TokenTag::Ident && tag_ != TokenTag::Str) {
            return {};
        }
        return {payload_.text, number_};
    }
    // Int: the value; 0 for every other kind.
    constexpr std::uint64_t int_value() const noexcept {
        return tag_ == TokenTag::Int ? payload_.integer : 0;
    }
    // Float: the value; 0.0 for every other kind.
    constexpr double float_value() const noexcept {
        return tag_ == TokenTag::Float ? payload_.real : 0.0;
    }
    constexpr m68k::OpSize size() const noexcept { return static_cast<m68k::OpSize>(byte_); }
    constexpr std::uint8_t macro_arg_digit() const noexcept { return byte_; }
    // NumericLabelDef and NumericRef: the label number.
    constexpr std::uint32_t label_number() const noexcept {
        return tag_ == TokenTag::NumericLabelDef || tag_ == TokenTag::NumericRef ? number_ : 0;
    }
    constexpr Direction direction() const noexcept { return static_cast<Direction>(byte_); }

    // Tags and payloads compare; spans never do. Floats compare as IEEE
    // doubles (NaN differs from itself, +0.0 equals -0.0).
    friend bool operator==(const TokenKind& a, const TokenKind& b) noexcept;

private:
    static constexpr TokenKind with_text(TokenTag tag, std::string_view text) noexcept {
        TokenKind kind(tag);
        kind.payload_.text = text.data();
        kind.number_ = static_cast<std::uint32_t>(text.size());
        return kind;
    }

    TokenTag tag_ = TokenTag::Eof;
    std::uint8_t byte_ = 0;     // OpSize, macro digit or Direction
    std::uint32_t number_ = 0;  // text length or label number
    union Payload {
        const char* text;
        std::uint64_t integer;
        double real;
    } payload_{.integer = 0};
};

// A token and its byte span [start, end) in the lexed text.
struct Token {
    TokenKind kind;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// The printed form used by token dumps and diagnostics: `Ident("loop")`,
// `Int(255)`, `Float(1.0)`, `DotSize(Long)`, `NumericRef { n: 3, dir: Backward }`,
// `Comma`.
std::string format_token_kind(const TokenKind& kind);

// A text with its special characters escaped, as token texts print (quote,
// backslash, line ends, tab and NUL by name, other control bytes and DEL as
// "\u{..}").
std::string escape_token_text(std::string_view text);

// escape_token_text in double quotes.
std::string quote_token_text(std::string_view text);

// The printed form of a float payload: at least one fractional digit, and
// exponent form from 1e16 upwards and below 1e-4.
std::string format_token_float(double value);

}  // namespace asm_core
