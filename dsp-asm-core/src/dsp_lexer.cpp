/*
 * Splits source text into tokens, resuming where the previous call stopped. DspLexer::lex_lines
 * looks at the byte under the cursor, emits short tokens itself and hands literals to the lex_
 * methods, which move the shared offset_ past what they read. Bad input yields a diagnostic and no
 * token, and scanning goes on behind it. The line number and line start advance at newlines only,
 * so columns are distances from line_start_.
 */
#include "dsp-asm-core/src/dsp_lexer.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>


namespace dsp_asm_core {

namespace {

// Met between tokens, this byte ends the source and the rest is not read; inside a comment or a
// quoted literal it has no such effect.
constexpr char dos_eof_mark = 0x1A;

constexpr bool is_decimal_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Also used for binary literals, where the caller rejects digits not below the radix. Gives -1 for
// a byte that is no digit.
constexpr int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool is_ascii_letter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A dot may begin a name, so lex_lines has to try fractions such as .5 before names.
constexpr bool starts_identifier(char c) noexcept {
    return is_ascii_letter(c) || c == '_' || c == '.';
}

constexpr bool continues_identifier(char c) noexcept {
    return starts_identifier(c) || is_decimal_digit(c);
}

// The one-byte tokens that need no look-ahead.
constexpr bool single_byte_kind(char c, DspTokenKind& kind) noexcept {
    switch (c) {
    case '#': kind = DspTokenKind::Hash; return true;
    case ',': kind = DspTokenKind::Comma; return true;
    case ':': kind = DspTokenKind::Colon; return true;
    case '(': kind = DspTokenKind::LParen; return true;
    case ')': kind = DspTokenKind::RParen; return true;
    case '+': kind = DspTokenKind::Plus; return true;
    case '-': kind = DspTokenKind::Minus; return true;
    case '*': kind = DspTokenKind::Star; return true;
    case '/': kind = DspTokenKind::Slash; return true;
    case '&': kind = DspTokenKind::Amp; return true;
    case '|': kind = DspTokenKind::Pipe; return true;
    case '^': kind = DspTokenKind::Caret; return true;
    case '~': kind = DspTokenKind::Tilde; return true;
    default: return false;
    }
}

} // namespace

std::vector<DspToken> lex_dsp_source(std::string_view text, std::string_view file, char comment,
                                     DspDiagnosticSink& sink) {
    std::vector<DspToken> tokens;
    // A rough guess (a token per four bytes) saves most regrowth on long texts.
    tokens.reserve(text.size() / 4 + 1);
    DspLexer lexer(text, file, comment);
    // The largest possible budget makes one call run to the end of the text.
    lexer.lex_lines(tokens, std::numeric_limits<std::size_t>::max(), sink);
    return tokens;
}

void DspLexer::error(DspDiagnosticSink& sink, std::string message) {
    // At most one error is reported per line; later ones on the same line are dropped.
    if (reported_line_ == line_) return;
    reported_line_ = line_;
    push_dsp_error(sink, file_, line_, std::move(message));
}

// Answers true once Eof has been emitted and false when the budget is reached with text left to
// look at. The budget is compared with the total size of `out`, including tokens the caller left
// there, and only after a Newline, so a line is never split and `out` can exceed it. With budget
// 1, the line "a b" gives a, b and Newline before the return.
bool DspLexer::lex_lines(std::vector<DspToken>& out, std::size_t budget,
                         DspDiagnosticSink& sink) {
    // A further call after Eof adds nothing, so there is one Eof per lexer.
    if (done_) {
        return true;
    }
    const std::size_t size = text_.size();
    while (offset_ < size) {
        const char c = text_[offset_];
        // Tested before any token, so the comment character loses whatever other meaning it has
        // outside literals. The newline is left in place and still gives its token.
        if (c == comment_) {
            while (offset_ < size && text_[offset_] != '\n') {
                ++offset_;
            }
            continue;
        }
        if (c == dos_eof_mark) {
            break;
        }
        // Skipping the carriage return makes CR LF count as one line end.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++offset_;
            continue;
        }
        if (c == '\n') {
            // Emitted before the counters move, so the token carries the line it ends.
            out.emplace_back(DspTokenKind::Newline, line_, column());
            ++offset_;
            ++line_;
            line_start_ = offset_;
            if (out.size() >= budget) {
                return false;
            }
            continue;
        }
        DspTokenKind kind;
        if (single_byte_kind(c, kind)) {
            out.emplace_back(kind, line_, column());
            ++offset_;
            continue;
        }
        // At the end of the text the zero byte stands in, which matches none of the two-byte
        // tokens.
        const char next = offset_ + 1 < size ? text_[offset_ + 1] : '\0';
        switch (c) {
        case '<':
        case '>': {
            const bool less = c == '<';
            std::size_t length = 1;
            kind = less ? DspTokenKind::Lt : DspTokenKind::Gt;
            // The longer token wins: <<= is read as Shl followed by EqEq.
            if (next == '=') {
                kind = less ? DspTokenKind::Le : DspTokenKind::Ge;
                length = 2;
            } else if (next == c) {
                kind = less ? DspTokenKind::Shl : DspTokenKind::Shr;
                length = 2;
            }
            out.emplace_back(kind, line_, column());
            offset_ += length;
            continue;
        }
        case '=':
            out.emplace_back(DspTokenKind::EqEq, line_, column());
            // One or two equals signs give the same token.
            offset_ += next == '=' ? 2 : 1;
            continue;
        case '!':
            if (next == '=') {
                out.emplace_back(DspTokenKind::Ne, line_, column());
                offset_ += 2;
            } else {
                error(sink, "unexpected '!' (use '!=')");
                ++offset_;
            }
            continue;
        case '$':
            lex_radix_literal(out, sink, 16);
            continue;
        case '%':
            lex_radix_literal(out, sink, 2);
            continue;
        case '\'':
        case '"':
            lex_char_literal(out, sink);
            continue;
        default:
            break;
        }
        if (is_decimal_digit(c)) {
            lex_number(out, sink);
            continue;
        }
        if (c == '.' && is_decimal_digit(next)) {
            lex_fraction(out, sink, offset_);
            continue;
        }
        // The @ becomes part of the name, and needs a letter, underscore or dot after it; alone it
        // is reported as unexpected.
        if (starts_identifier(c) || (c == '@' && starts_identifier(next))) {
            const std::size_t start = offset_;
            ++offset_;
            while (offset_ < size && continues_identifier(text_[offset_])) {
                ++offset_;
            }
            out.push_back(
                DspToken::ident(text_.substr(start, offset_ - start), line_,
                                static_cast<std::uint32_t>(start - line_start_)));
            continue;
        }
        // Each byte of a UTF-8 sequence is reported on its own, and none
        // reaches the terminal raw.
        error(sink, "unexpected character '" + escape_dsp_text(std::string_view(&c, 1)) + "'");
        ++offset_;
    }
    // Reached at the end of the text or at the end mark. A last line without a line break gets no
    // Newline before Eof.
    out.emplace_back(DspTokenKind::Eof, line_, column());
    done_ = true;
    return true;
}

// $ (radix 16) or % (radix 2) and the longest run of digits after it.
void DspLexer::lex_radix_literal(std::vector<DspToken>& out, DspDiagnosticSink& sink,
                                 unsigned radix) {
    const std::uint32_t column_at = column();
    ++offset_;
    const std::size_t start = offset_;
    std::uint64_t value = 0;
    bool overflow = false;
    while (offset_ < text_.size()) {
        const int digit = hex_digit_value(text_[offset_]);
        // A digit outside the radix ends the literal and starts the next token: %102 gives the
        // numbers 2 and 2.
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) {
            break;
        }
        // Tests value * radix + digit against the 64-bit signed maximum without computing it, so
        // nothing wraps. $7FFFFFFFFFFFFFFF passes; $8000000000000000 fails at its last digit.
        if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) -
                     static_cast<unsigned>(digit)) / radix) {
            overflow = true;
        } else {
            value = value * radix + static_cast<unsigned>(digit);
        }
        // Digits are consumed even after an overflow, so the tail is not read as another token.
        ++offset_;
    }
    if (offset_ == start) {
        error(sink, radix == 16 ? "malformed hex literal after '$'"
                                : "malformed binary literal after '%'");
        return;
    }
    if (overflow) {
        error(sink, radix == 16 ? "hex literal out of range" : "binary literal out of range");
        return;
    }
    out.push_back(DspToken::num(static_cast<std::int64_t>(value), line_, column_at));
}

// Digits, and when a '.' and a digit follow, the fraction after them.
void DspLexer::lex_number(std::vector<DspToken>& out, DspDiagnosticSink& sink) {
    const std::size_t start = offset_;
    while (offset_ < text_.size() && is_decimal_digit(text_[offset_])) {
        ++offset_;
    }
    // A dot without a digit after it is left alone: 1.x gives the number 1 and the name .x.
    if (offset_ + 1 < text_.size() && text_[offset_] == '.' &&
        is_decimal_digit(text_[offset_ + 1])) {
        offset_ = start;
        lex_fraction(out, sink, start);
        return;
    }
    std::int64_t value = 0;
    // Values above 9223372036854775807 fail here; the digits are already consumed.
    const auto result = std::from_chars(text_.data() + start, text_.data() + offset_, value);
    if (result.ec != std::errc{}) {
        error(sink, "decimal literal out of range");
        return;
    }
    out.push_back(DspToken::num(value, line_, static_cast<std::uint32_t>(start - line_start_)));
}

// [digits] '.' digits, converted as a 64-bit float; the cursor is at `start`.
void DspLexer::lex_fraction(std::vector<DspToken>& out, DspDiagnosticSink& sink,
                            std::size_t start) {
    offset_ = start;
    // May find no digits, as for .5. Both callers have checked that a dot and a digit follow.
    while (offset_ < text_.size() && is_decimal_digit(text_[offset_])) {
        ++offset_;
    }
    ++offset_;  // the '.'
    while (offset_ < text_.size() && is_decimal_digit(text_[offset_])) {
        ++offset_;
    }
    double value = 0.0;
    // Exponents are not part of a literal: 1.5e3 gives 1.5 and the name e3. The end pointer is
    // checked so that a partly converted literal is not accepted.
    const auto result = std::from_chars(text_.data() + start, text_.data() + offset_, value,
                                        std::chars_format::fixed);
    if (result.ec != std::errc{} || result.ptr != text_.data() + offset_) {
        error(sink, "invalid fractional literal");
        return;
    }
    out.push_back(DspToken::real(value, line_, static_cast<std::uint32_t>(start - line_start_)));
}

// The bytes up to the next byte equal to the opening quote, folded into one
// number left to right with wrap-around; no escapes.
void DspLexer::lex_char_literal(std::vector<DspToken>& out, DspDiagnosticSink& sink) {
    const char quote = text_[offset_];
    const std::uint32_t column_at = column();
    ++offset_;
    std::uint64_t value = 0;
    while (offset_ < text_.size()) {
        const char c = text_[offset_];
        if (c == quote) {
            ++offset_;
            out.push_back(DspToken::num(static_cast<std::int64_t>(value), line_, column_at));
            return;
        }
        // The newline stays unread, so lex_lines still emits its token and counts the line.
        if (c == '\n') {
            break;
        }
        // 'AB' becomes $4142 and an empty literal 0; beyond eight bytes the earliest are shifted
        // out. The cast keeps bytes above $7F from sign-extending over the ones before them.
        value = (value << 8) | static_cast<unsigned char>(c);
        ++offset_;
    }
    error(sink, "unterminated char/string literal");
}

} // namespace dsp_asm_core
