#pragma once

// One token of the DSP56000 lexer. An identifier's text is a view into the
// lexed text, so a token list never outlives that text; statements and
// expressions copy the names they keep.

#include <cstdint>
#include <string>
#include <string_view>

namespace dsp_asm_core {

// The kind names appear in the parser's "expected {}" messages, and the order
// is that of tables indexed by kind.
enum class DspTokenKind : std::uint8_t {
    Ident = 0,
    Num = 1,
    Float = 2,
    Hash = 3,
    Comma = 4,
    Colon = 5,
    LParen = 6,
    RParen = 7,
    Plus = 8,
    Minus = 9,
    Star = 10,
    Slash = 11,
    Amp = 12,
    Pipe = 13,
    Caret = 14,
    Tilde = 15,
    Shl = 16,
    Shr = 17,
    Lt = 18,
    Gt = 19,
    Le = 20,
    Ge = 21,
    EqEq = 22,  // = or ==
    Ne = 23,
    Newline = 24,
    Eof = 25,
};

inline constexpr int dsp_token_kind_count = 26;

// "Ident", "Num", .. "Eof".
std::string_view dsp_token_kind_name(DspTokenKind kind) noexcept;

class DspToken {
public:
    constexpr DspToken() noexcept : kind_(DspTokenKind::Eof), line_(1), column_(0), number_(0) {}
    constexpr DspToken(DspTokenKind kind, std::uint32_t line, std::uint32_t column) noexcept
        : kind_(kind), line_(line), column_(column), number_(0) {}

    static constexpr DspToken ident(std::string_view text, std::uint32_t line,
                                    std::uint32_t column) noexcept {
        DspToken token(DspTokenKind::Ident, line, column);
        token.text_ = text;
        return token;
    }
    static constexpr DspToken num(std::int64_t value, std::uint32_t line,
                                  std::uint32_t column) noexcept {
        DspToken token(DspTokenKind::Num, line, column);
        token.number_ = value;
        return token;
    }
    static constexpr DspToken real(double value, std::uint32_t line,
                                   std::uint32_t column) noexcept {
        DspToken token(DspTokenKind::Float, line, column);
        token.real_ = value;
        return token;
    }

    constexpr DspTokenKind kind() const noexcept { return kind_; }
    constexpr std::uint32_t line() const noexcept { return line_; }
    // Bytes from the start of the line to the token's first byte.
    constexpr std::uint32_t column() const noexcept { return column_; }

    // Ident only.
    constexpr std::string_view text() const noexcept { return text_; }
    // Num only.
    constexpr std::int64_t number() const noexcept { return number_; }
    // Float only.
    constexpr double real() const noexcept { return real_; }

    constexpr bool is(DspTokenKind kind) const noexcept { return kind_ == kind; }
    // Newline or Eof: the end of a statement.
    constexpr bool ends_line() const noexcept {
        return kind_ == DspTokenKind::Newline || kind_ == DspTokenKind::Eof;
    }

private:
    DspTokenKind kind_;
    std::uint32_t line_;
    std::uint32_t column_;
    union {
        std::string_view text_;
        std::int64_t number_;
        double real_;
    };
};

// The kind name, with the text of an Ident quoted in parentheses and the value
// of a Num or Float in parentheses: Ident("loop"), Num(5), Float(0.5), Comma.
std::string dsp_token_debug(const DspToken& token);

} // namespace dsp_asm_core
