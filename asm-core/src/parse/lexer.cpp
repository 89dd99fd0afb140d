#include "asm-core/src/parse/lexer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "asm-core/src/parse/lexer_chars.hpp"
#include "asm-core/src/source/include_lines.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

constexpr std::string_view msg_empty_binary = "empty binary literal";
constexpr std::string_view msg_invalid_masm_hex = "invalid MASM hex literal";
constexpr std::string_view msg_integer_out_of_range = "integer literal out of range";
constexpr std::string_view msg_unterminated_string = "unterminated string literal";
constexpr std::string_view msg_invalid_float = "invalid float literal";
constexpr std::string_view msg_invalid_hex = "invalid hex literal";
constexpr std::string_view msg_non_ascii =
    "non-ASCII byte in source; if this is a comment, use ASCII only in strict mode";
constexpr std::string_view msg_unterminated_char = "unterminated char literal";
constexpr std::string_view msg_unknown_escape = "unknown electric backslash escape";
constexpr std::string_view msg_empty_octal = "empty octal literal";
constexpr std::string_view msg_unterminated_block_comment = "unterminated block comment";
constexpr std::string_view msg_float_out_of_range = "float literal out of range";

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

using lexer_chars::Blank;
using lexer_chars::Digit;
using lexer_chars::HexDigit;
using lexer_chars::IdentChar;
using lexer_chars::Letter;
using lexer_chars::has_class;

constexpr bool is_letter(char c) noexcept { return has_class(c, Letter); }
constexpr bool is_digit(char c) noexcept { return has_class(c, Digit); }
constexpr bool is_hex_digit(char c) noexcept { return has_class(c, HexDigit); }
constexpr bool is_ident_char(char c) noexcept { return has_class(c, IdentChar); }
constexpr bool is_octal_digit(char c) noexcept { return c >= '0' && c <= '7'; }
constexpr bool is_hex_letter(char c) noexcept { return is_hex_digit(c) && !is_digit(c); }

// GNU as's own lexing: its float literals `0r1.5`, `0f1.5` and `0d1.5`.
constexpr bool gnu_as_lexing(const IncludeScanFlags& switches) noexcept {
    return switches.gnu_literals != 0;
}

constexpr std::uint8_t hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return static_cast<std::uint8_t>(c - 'A' + 10);
}

// Digits of one number with their value; `overflow` is set when the value
// does not fit 64 bits.
struct ScannedNumber {
    std::uint64_t value = 0;
    std::uint32_t end = 0;  // one past the last byte taken
    std::uint32_t digits = 0;
    bool overflow = false;
};

// Reads digits of `base` (a power of two) and '_' from `pos`.
template <typename IsDigit>
ScannedNumber scan_power_of_two(std::string_view text, std::uint32_t pos, unsigned shift,
                                IsDigit is_base_digit) {
    ScannedNumber number;
    const std::uint64_t limit = u64_max >> shift;
    while (pos < text.size() && (is_base_digit(text[pos]) || text[pos] == '_')) {
        char c = text[pos++];
        if (c == '_') {
            continue;
        }
        if (number.value > limit) {
            number.overflow = true;
        }
        number.value = (number.value << shift) | hex_value(c);
        ++number.digits;
    }
    number.end = pos;
    return number;
}

class Lexer {
public:
    Lexer(LexerState& state, Diagnostics& sink) : s_(state), sink_(sink), text_(state.text) {}

    Token next();

private:
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(text_.size()); }
    char at(std::uint32_t index) const noexcept { return index < text_.size() ? text_[index] : '\0'; }
    bool flag(std::uint8_t value) const noexcept { return value != 0; }

    Token make(TokenKind kind, std::uint32_t start, std::uint32_t end) {
        s_.pos = end;
        return Token{kind, start, end};
    }
    Token simple(TokenTag tag, std::uint32_t start, std::uint32_t length) {
        return make(TokenKind(tag), start, start + length);
    }

    void error(std::uint32_t start, std::uint32_t end, std::string_view message) {
        report(sink_, ReportLevel::Error, WarningCategory::SyntaxError, {s_.file, start, end},
               message);
    }
    void warning(std::uint32_t start, std::uint32_t end, std::string_view message) {
        report(sink_, ReportLevel::Warning, WarningCategory::SyntaxError, {s_.file, start, end},
               message);
    }

    void skip_to_line_end() {
        while (s_.pos < size() && text_[s_.pos] != '\n' && text_[s_.pos] != '\r') {
            ++s_.pos;
        }
    }

    std::uint32_t scan_ident_chars(std::uint32_t pos) const {
        while (pos < size()) {
            char c = text_[pos];
            if (is_ident_char(c)) {
                ++pos;
            } else if (c == '~' && (is_letter(at(pos + 1)) || at(pos + 1) == '_' ||
                                    at(pos + 1) == '?')) {
                ++pos;
            } else {
                break;
            }
        }
        return pos;
    }
    Token identifier(std::uint32_t start, std::uint32_t scan_from) {
        std::uint32_t end = scan_ident_chars(scan_from);
        return make(TokenKind::ident(text_.substr(start, end - start)), start, end);
    }

    bool hash_line_is_include();
    Token dispatch(bool was_line_start, bool& skipped);
    Token number(std::uint32_t start, bool was_line_start);
    Token hex_number(std::uint32_t token_start, std::uint32_t digits_start);
    Token masm_hex(std::uint32_t start, std::uint32_t run_end);
    Token decimal(std::uint32_t start, bool was_line_start);
    Token float_token(std::uint32_t start, std::uint32_t from, std::uint32_t end);
    Token gnu_float(std::uint32_t start);
    Token integer_token(std::uint32_t start, std::uint32_t end, const ScannedNumber& number);
    std::optional<Token> numeric_label(std::uint32_t start, std::uint32_t end,
                                       std::uint64_t label_number, bool label_overflow,
                                       bool was_line_start);
    Token binary_after_percent(std::uint32_t start);
    Token string_literal(std::uint32_t start);
    Token char_literal(std::uint32_t start);
    void unexpected_byte(std::uint32_t pos);
    void bookkeeping(const Token& token, bool was_line_start);

    LexerState& s_;
    Diagnostics& sink_;
    std::string_view text_;
};

Token Lexer::next() {
    for (;;) {
        // Blanks.
        while (s_.pos < size() && (text_[s_.pos] == ' ' || text_[s_.pos] == '\t' ||
                                   text_[s_.pos] == '\f')) {
            ++s_.pos;
        }
        const std::uint32_t start = s_.pos;
        // End of text; a NUL or Ctrl-Z ends it too and is never passed.
        if (start >= size() || text_[start] == '\0' || text_[start] == '\x1a') {
            Token eof{TokenKind(TokenTag::Eof), start, start};
            bookkeeping(eof, s_.at_line_start);
            return eof;
        }
        const char c = text_[start];
        if (c == '\n' || c == '\r') {
            std::uint32_t length = (c == '\r' && at(start + 1) == '\n') ? 2 : 1;
            Token newline = simple(TokenTag::Newline, start, length);
            s_.at_line_start = true;
            bookkeeping(newline, false);
            return newline;
        }
        if (c == ';') {
            skip_to_line_end();
            continue;
        }
        if (c == '*' && s_.at_line_start && flag(s_.switches.star_comment_lines)) {
            skip_to_line_end();
            continue;
        }
        if (c == '#' && s_.at_line_start && flag(s_.switches.hash_lines)) {
            if (!hash_line_is_include()) {
                skip_to_line_end();
                continue;
            }
            s_.at_line_start = false;
            Token hash = simple(TokenTag::Hash, start, 1);
            bookkeeping(hash, true);
            return hash;
        }
        // The value on entry still decides the line-start forms below.
        const bool was_line_start = s_.at_line_start;
        s_.at_line_start = false;

        bool skipped = false;
        Token token = dispatch(was_line_start, skipped);
        if (skipped) {
            continue;
        }
        bookkeeping(token, was_line_start);
        return token;
    }
}

// After a '#' at the start of a line: an include of an assembler source
// stays a line of tokens; every other such line is a preprocessor line.
bool Lexer::hash_line_is_include() {
    std::uint32_t pos = s_.pos + 1;
    while (at(pos) == ' ' || at(pos) == '\t') {
        ++pos;
    }
    constexpr std::string_view word = "include";
    if (!equal_ignoring_ascii_case(text_.substr(pos, word.size()), word)) {
        return false;
    }
    pos += static_cast<std::uint32_t>(word.size());
    if (pos >= size()) {
        return false;
    }
    char after = text_[pos];
    if (after != ' ' && after != '\t' && after != '\n' && after != '\r' && after != '"' &&
        after != '\'' && after != '<') {
        return false;
    }
    while (at(pos) == ' ' || at(pos) == '\t') {
        ++pos;
    }
    char quote = at(pos);
    if (pos >= size() || (quote != '"' && quote != '\'')) {
        return false;
    }
    // The closing quote must be on the same line: a path never spans lines,
    // and the search stays within the line however many such lines follow.
    const std::uint32_t path_start = pos + 1;
    std::uint32_t close = path_start;
    while (close < size() && text_[close] != quote && text_[close] != '\n' &&
           text_[close] != '\r') {
        ++close;
    }
    if (close >= size() || text_[close] != quote) {
        return false;
    }
    return is_source_include_path(text_.substr(path_start, close - path_start));
}

// Steps after the line-start comment forms. Sets `skipped` when the bytes
// read gave no token (a comment, a line continuation, a dropped prefix or an
// unexpected byte); the caller then starts over.
Token Lexer::dispatch(bool was_line_start, bool& skipped) {
    const auto& sw = s_.switches;
    const std::uint32_t start = s_.pos;
    const char c = text_[start];
    const char next = at(start + 1);

    auto skip_line = [&]() {
        skip_to_line_end();
        skipped = true;
        return Token{};
    };

    switch (c) {
    case '|':
        if (flag(sw.gnu_comments)) {
            return skip_line();
        }
        return simple(TokenTag::Pipe, start, 1);
    case '/':
        if (next == '/') {
            char before = start == 0 ? ' ' : text_[start - 1];
            if (before == ' ' || before == '\t' || before == '\n' || before == '\r') {
                return skip_line();
            }
        }
        if (next == '*' && flag(sw.gnu_comments)) {
            std::size_t close = text_.find("*/", start + 2);
            if (close == std::string_view::npos) {
                // The rest of the source would vanish without a word.
                error(start, size(), msg_unterminated_block_comment);
                s_.pos = size();
            } else {
                s_.pos = static_cast<std::uint32_t>(close + 2);
            }
            skipped = true;
            return Token{};
        }
        if (flag(sw.slash_comments)) {
            return skip_line();
        }
        return simple(TokenTag::Slash, start, 1);
    case '\\':
        if (flag(sw.backslash_names) && (is_letter(next) || next == '_')) {
            return identifier(start, start + 1);
        }
        if (start + 1 >= size()) {
            return simple(TokenTag::Backslash, start, 1);
        }
        if (next == '\n' || next == '\r') {
            // A line continuation joins the lines without a Newline.
            std::uint32_t pos = start + 2;
            if (next == '\r' && at(pos) == '\n') {
                ++pos;
            }
            s_.pos = pos;
            skipped = true;
            return Token{};
        }
        if (next == '0' || next == '@') {
            return simple(TokenTag::MacroAt, start, 2);
        }
        if (next >= '1' && next <= '9') {
            return make(TokenKind::macro_arg(static_cast<std::uint8_t>(next - '0')), start,
                        start + 2);
        }
        return simple(TokenTag::Backslash, start, 1);
    case '*':
        return simple(TokenTag::Star, start, 1);
    case '.':
        return simple(TokenTag::Dot, start, 1);
    case '$':
        if (flag(sw.dollar_immediates)) {
            return simple(TokenTag::Hash, start, 1);
        }
        if (is_hex_digit(next) || next == '?') {
            std::uint32_t digits = start + 1;
            if (next == '0' && (at(start + 2) == 'x' || at(start + 2) == 'X') &&
                is_hex_digit(at(start + 3))) {
                digits = start + 3;
            }
            return hex_number(start, digits);
        }
        if (next == '\\') {
            s_.pos = start + 1;
            skipped = true;
            return Token{};
        }
        if (next == '[') {
            return simple(TokenTag::Hash, start, 1);
        }
        return simple(TokenTag::Dollar, start, 1);
    case '%':
        if (flag(sw.percent_registers) && is_letter(next)) {
            return identifier(start + 1, start + 1);
        }
        if (s_.after_operand && start > 0 && text_[start - 1] != ' ' &&
            text_[start - 1] != '\t') {
            return simple(TokenTag::Percent, start, 1);
        }
        if (flag(sw.percent_binary)) {
            if (next == '\\') {
                s_.pos = start + 1;
                skipped = true;
                return Token{};
            }
            if (next == '0' || next == '1' || next == '?') {
                return binary_after_percent(start);
            }
        }
        break;
    case '"':
        return string_literal(start);
    case '\'':
        return char_literal(start);
    case '@':
        if (sw.octal_style == 1 && is_octal_digit(next)) {
            ScannedNumber number = scan_power_of_two(text_, start + 1, 3, is_octal_digit);
            if (number.digits == 0) {
                error(start, number.end, msg_empty_octal);
                return make(TokenKind::integer(0), start, number.end);
            }
            return integer_token(start, number.end, number);
        }
        return identifier(start, start + 1);
    case '<':
        if (next == '=') return simple(TokenTag::Le, start, 2);
        if (next == '<') return simple(TokenTag::Shl, start, 2);
        return simple(TokenTag::LowByte, start, 1);
    case '>':
        if (next == '=') return simple(TokenTag::Ge, start, 2);
        if (next == '>') return simple(TokenTag::Shr, start, 2);
        return simple(TokenTag::HighWord, start, 1);
    case '=':
        return simple(TokenTag::Equal, start, next == '=' ? 2 : 1);
    case ',': return simple(TokenTag::Comma, start, 1);
    case ':': return simple(TokenTag::Colon, start, 1);
    case '#':
        if (flag(sw.hash_lines) && flag(sw.dollar_immediates)) {
            return skip_line();
        }
        return simple(TokenTag::Hash, start, 1);
    case '&': return simple(TokenTag::Amp, start, 1);
    case '(': return simple(TokenTag::LParen, start, 1);
    case ')': return simple(TokenTag::RParen, start, 1);
    case '+': return simple(TokenTag::Plus, start, 1);
    case '-': return simple(TokenTag::Minus, start, 1);
    case '[': return simple(TokenTag::LBracket, start, 1);
    case ']': return simple(TokenTag::RBracket, start, 1);
    case '^': return simple(TokenTag::Caret, start, 1);
    case '~': return simple(TokenTag::Tilde, start, 1);
    case '!':
        if (was_line_start && flag(sw.bang_at_line_start)) {
            return simple(TokenTag::LineOptSuppress, start, 1);
        }
        return simple(TokenTag::Pipe, start, 1);
    case '{':
    case '}':
        if (was_line_start && !flag(sw.brace_tokens)) {
            return skip_line();
        }
        return simple(c == '{' ? TokenTag::LBrace : TokenTag::RBrace, start, 1);
    case '?':
        if (flag(sw.question_operator)) {
            return simple(TokenTag::Question, start, 1);
        }
        return identifier(start, start + 1);
    default:
        if (is_digit(c)) {
            return number(start, was_line_start);
        }
        if (is_letter(c) || c == '_') {
            return identifier(start, start + 1);
        }
        break;
    }
    unexpected_byte(start);
    s_.pos = start + 1;
    skipped = true;
    return Token{};
}

void Lexer::unexpected_byte(std::uint32_t pos) {
    const char c = text_[pos];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
        report(sink_, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {s_.file, pos, pos + 1}, msg_non_ascii);
        return;
    }
    const bool is_error = byte < 0x20 || byte == 0x7F || flag(s_.switches.strict_characters);
    // No text is built for a report nobody will see.
    if (!is_error && !reports_category(sink_, WarningCategory::ParserHeuristic)) {
        return;
    }
    // Control bytes are shown escaped, as token dumps show them.
    std::string message = fmt::format(
        "unexpected character '{}'; if this is an assignment, use 'label EQU expr' or "
        "'label = expr'",
        escape_token_text(std::string_view(&c, 1)));
    if (is_error) {
        report(sink_, ReportLevel::Error, WarningCategory::SyntaxError, {s_.file, pos, pos + 1},
               std::move(message));
    } else {
        report(sink_, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {s_.file, pos, pos + 1}, std::move(message));
    }
}

Token Lexer::number(std::uint32_t start, bool was_line_start) {
    const auto& sw = s_.switches;
    const char next = at(start + 1);
    if (text_[start] == '0') {
        const char after = at(start + 2);
        if (gnu_as_lexing(sw) &&
            (next == 'r' || next == 'R' || next == 'f' || next == 'F' || next == 'd' ||
             next == 'D') &&
            (is_digit(after) || after == '+' || after == '-' || after == '.')) {
            return gnu_float(start);
        }
        if ((next == 'x' || next == 'X') && flag(sw.c_hex_literals) &&
            is_hex_digit(at(start + 2))) {
            return hex_number(start, start + 2);
        }
        if ((next == 'b' || next == 'B') && flag(sw.c_binary_literals) &&
            (at(start + 2) == '0' || at(start + 2) == '1')) {
            ScannedNumber number = scan_power_of_two(
                text_, start + 2, 1, [](char d) { return d == '0' || d == '1'; });
            return integer_token(start, number.end, number);
        }
    }
    // MASM hex: a run with a hex letter, closed by 'h'.
    std::uint32_t run_end = start;
    bool hex_letter = false;
    while (run_end < size() && run_end - start < 20 &&
           (is_hex_digit(text_[run_end]) || text_[run_end] == '_')) {
        hex_letter = hex_letter || is_hex_letter(text_[run_end]);
        ++run_end;
    }
    if (hex_letter && (at(run_end) == 'h' || at(run_end) == 'H') &&
        (run_end + 1 >= size() || !is_ident_char(text_[run_end + 1]))) {
        return masm_hex(start, run_end);
    }
    return decimal(start, was_line_start);
}

Token Lexer::masm_hex(std::uint32_t start, std::uint32_t run_end) {
    ScannedNumber number = scan_power_of_two(text_, start, 4, is_hex_digit);
    const std::uint32_t end = run_end + 1;  // the 'h'
    if (number.overflow || number.digits == 0) {
        error(start, end, msg_invalid_masm_hex);
        return make(TokenKind::integer(0), start, end);
    }
    return make(TokenKind::integer(number.value), start, end);
}

// The hex scanner behind '$' and '0x': a run with '?' is a don't-care
// pattern and a run running into letters G-Z is a name, both left to the
// parser as identifiers.
Token Lexer::hex_number(std::uint32_t token_start, std::uint32_t digits_start) {
    std::uint32_t pos = digits_start;
    bool question = false;
    while (pos < size() && (is_hex_digit(text_[pos]) || text_[pos] == '_' || text_[pos] == '?')) {
        question = question || text_[pos] == '?';
        ++pos;
    }
    if (question) {
        return make(TokenKind::ident(text_.substr(token_start, pos - token_start)), token_start,
                    pos);
    }
    if (pos < size() && is_letter(text_[pos]) && !is_hex_digit(text_[pos])) {
        return identifier(token_start, pos);
    }
    ScannedNumber number = scan_power_of_two(text_, digits_start, 4, is_hex_digit);
    if (number.overflow || number.digits == 0) {
        error(token_start, pos, msg_invalid_hex);
        return make(TokenKind::integer(0), token_start, pos);
    }
    return make(TokenKind::integer(number.value), token_start, pos);
}

// An integer of the binary, octal or decimal forms: a value beyond 64 bits is
// an error, like an oversized hex literal, and 0 stands in for it.
Token Lexer::integer_token(std::uint32_t start, std::uint32_t end, const ScannedNumber& number) {
    if (number.overflow) {
        error(start, end, msg_integer_out_of_range);
        return make(TokenKind::integer(0), start, end);
    }
    return make(TokenKind::integer(number.value), start, end);
}

// A label number that does not fit 32 bits is out of range like any other
// literal (0 stands in for it), rather than wrapping onto a smaller label.
std::optional<Token> Lexer::numeric_label(std::uint32_t start, std::uint32_t end,
                                          std::uint64_t label_number, bool label_overflow,
                                          bool was_line_start) {
    if (s_.switches.gas_label_rules != 1 || (start > 0 && text_[start - 1] == '.')) {
        return std::nullopt;
    }
    const char after = at(end);
    const bool definition = was_line_start && after == ':';
    const bool reference = (after == 'b' || after == 'B' || after == 'f' || after == 'F') &&
                           (end + 1 >= size() || !is_ident_char(text_[end + 1]));
    if (!definition && !reference) {
        return std::nullopt;
    }
    if (label_overflow || label_number > std::numeric_limits<std::uint32_t>::max()) {
        error(start, end, msg_integer_out_of_range);
        return make(TokenKind::integer(0), start, end);
    }
    const auto number = static_cast<std::uint32_t>(label_number);
    if (definition) {
        return make(TokenKind::numeric_label_def(number), start, end + 1);
    }
    Direction dir = (after == 'b' || after == 'B') ? Direction::Backward : Direction::Forward;
    return make(TokenKind::numeric_ref(number, dir), start, end + 1);
}

Token Lexer::float_token(std::uint32_t start, std::uint32_t from, std::uint32_t end) {
    // The float's text without '_' (and a leading '+', which from_chars
    // refuses); short texts stay on the stack.
    if (from < end && text_[from] == '+') {
        ++from;
    }
    std::array<char, 128> small{};
    std::string large;
    char* buffer = small.data();
    if (end - from > small.size()) {
        large.resize(end - from);
        buffer = large.data();
    }
    std::size_t length = 0;
    for (std::uint32_t i = from; i < end; ++i) {
        if (text_[i] != '_') {
            buffer[length++] = text_[i];
        }
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(buffer, buffer + length, value);
    if (ec == std::errc::result_out_of_range && ptr == buffer + length) {
        // Beyond the range of a double it would become infinity or zero.
        error(start, end, msg_float_out_of_range);
        value = 0.0;
    } else if (ec != std::errc() || ptr != buffer + length) {
        error(start, end, msg_invalid_float);
        value = 0.0;
    }
    return make(TokenKind::floating(value), start, end);
}

// GNU as's float literals: `0r`, `0f` or `0d` (any case), then a decimal
// float with an optional sign: `0r1.5`, `0f-2e3`. The cursor is on the '0'
// and the prefix is known to be followed by a sign, a digit or a point.
Token Lexer::gnu_float(std::uint32_t start) {
    std::uint32_t pos = start + 2;
    if (text_[pos] == '+' || text_[pos] == '-') {
        ++pos;
    }
    auto digits = [&] {
        while (pos < size() && is_digit(text_[pos])) {
            ++pos;
        }
    };
    digits();
    if (at(pos) == '.') {
        ++pos;
        digits();
    }
    if ((at(pos) == 'e' || at(pos) == 'E') &&
        (is_digit(at(pos + 1)) ||
         ((at(pos + 1) == '+' || at(pos + 1) == '-') && is_digit(at(pos + 2))))) {
        pos += 2;
        digits();
    }
    return float_token(start, start + 2, pos);
}

Token Lexer::decimal(std::uint32_t start, bool was_line_start) {
    const auto& sw = s_.switches;
    // Label numbers are the digits read as decimal.
    auto decimal_digits = [&](std::uint32_t from, std::uint32_t to, bool& overflow) {
        std::uint64_t value = 0;
        overflow = false;
        for (std::uint32_t i = from; i < to; ++i) {
            if (text_[i] == '_') {
                continue;
            }
            auto digit = static_cast<std::uint64_t>(text_[i] - '0');
            if (value > (u64_max - digit) / 10) {
                overflow = true;
            }
            value = value * 10 + digit;
        }
        return value;
    };

    if (sw.octal_style >= 2 && text_[start] == '0' && is_octal_digit(at(start + 1))) {
        ScannedNumber octal = scan_power_of_two(text_, start, 3, is_octal_digit);
        bool decimal_overflow = false;
        std::uint64_t as_decimal = decimal_digits(start, octal.end, decimal_overflow);
        std::uint64_t label = decimal_overflow ? octal.value : as_decimal;
        if (auto token = numeric_label(start, octal.end, label,
                                       decimal_overflow && octal.overflow, was_line_start)) {
            return *token;
        }
        return integer_token(start, octal.end, octal);
    }

    std::uint32_t pos = start;
    while (pos < size() && (is_digit(text_[pos]) || text_[pos] == '_')) {
        ++pos;
    }
    const std::uint32_t int_end = pos;
    const char after = at(pos);
    const bool fraction = after == '.' && is_digit(at(pos + 1));
    const bool exponent_only = (after == 'e' || after == 'E') &&
                               (is_digit(at(pos + 1)) || at(pos + 1) == '+' || at(pos + 1) == '-');
    if (fraction || exponent_only) {
        if (fraction) {
            ++pos;
            while (pos < size() && (is_digit(text_[pos]) || text_[pos] == '_')) {
                ++pos;
            }
        }
        if ((at(pos) == 'e' || at(pos) == 'E') &&
            (is_digit(at(pos + 1)) || at(pos + 1) == '+' || at(pos + 1) == '-')) {
            ++pos;
            if (text_[pos] == '+' || text_[pos] == '-') {
                ++pos;
            }
            while (pos < size() && is_digit(text_[pos])) {
                ++pos;
            }
        }
        return float_token(start, start, pos);
    }

    bool overflow = false;
    std::uint64_t value = decimal_digits(start, int_end, overflow);
    if (auto token = numeric_label(start, int_end, value, overflow, was_line_start)) {
        return *token;
    }
    if (after == '$' && !is_hex_digit(at(int_end + 1))) {
        // "1$"-style local label names.
        return make(TokenKind::ident(text_.substr(start, int_end + 1 - start)), start,
                    int_end + 1);
    }
    ScannedNumber number{value, int_end, 0, overflow};
    return integer_token(start, int_end, number);
}

Token Lexer::binary_after_percent(std::uint32_t start) {
    std::uint32_t pos = start + 1;
    bool question = false;
    while (pos < size() && (text_[pos] == '0' || text_[pos] == '1' || text_[pos] == '_' ||
                            text_[pos] == '?')) {
        question = question || text_[pos] == '?';
        ++pos;
    }
    if (question) {
        return make(TokenKind::ident(text_.substr(start, pos - start)), start, pos);
    }
    ScannedNumber number =
        scan_power_of_two(text_, start + 1, 1, [](char d) { return d == '0' || d == '1'; });
    if (number.digits == 0) {
        error(start, pos, msg_empty_binary);
        return make(TokenKind::integer(0), start, pos);
    }
    return integer_token(start, pos, number);
}

Token Lexer::string_literal(std::uint32_t start) {
    const bool escapes = flag(s_.switches.escaped_strings);
    std::uint32_t pos = start + 1;
    while (pos < size()) {
        char c = text_[pos];
        if (c == '"') {
            if (at(pos + 1) == '"') {
                pos += 2;
                continue;
            }
            return make(TokenKind::str(text_.substr(start + 1, pos - start - 1)), start, pos + 1);
        }
        if (c == '\\' && escapes && pos + 1 < size()) {
            pos += 2;
            continue;
        }
        ++pos;
    }
    // A string left open would swallow the rest of the source: an error.
    error(start, size(), msg_unterminated_string);
    return make(TokenKind::str(text_.substr(start, 0)), start, size());
}

namespace {

// GNU as reads '' as the quote character.
bool quote_pair_is_quote(const IncludeScanFlags& switches) noexcept {
    return switches.gnu_literals != 0;
}

bool is_field_blank(char c) noexcept {
    return c == ' ' || c == '\t';
}

// Whether the quote at `quote` opens the operand field of a data or equate
// statement: the line holds only a label field (when it starts in column
// one), the operation word and blanks before it. The operation words are
// those whose operands are values in every dialect, written with or
// without a leading '.'.
bool opens_value_field(std::string_view text, std::uint32_t quote) noexcept {
    std::uint32_t line = quote;
    while (line > 0 && text[line - 1] != '\n' && text[line - 1] != '\r') {
        --line;
    }
    std::uint32_t pos = line;
    auto skip_word = [&] {
        while (pos < quote && !is_field_blank(text[pos])) {
            ++pos;
        }
    };
    auto skip_blanks = [&] {
        while (pos < quote && is_field_blank(text[pos])) {
            ++pos;
        }
    };
    if (pos < quote && !is_field_blank(text[pos])) {
        skip_word();
    }
    skip_blanks();
    const std::uint32_t word = pos;
    skip_word();
    const std::uint32_t word_end = pos;
    skip_blanks();
    if (pos != quote || word_end == word || word_end == quote) {
        return false;
    }
    std::string lower;
    for (std::uint32_t i = word; i < word_end && lower.size() < 8; ++i) {
        lower += static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] + 32 : text[i]);
    }
    std::string_view name = lower;
    if (name.starts_with('.')) {
        name.remove_prefix(1);
    }
    static constexpr std::array<std::string_view, 16> value_words = {
        "dc",    "dc.b", "dc.w", "dc.l", "dcb",  "dcb.b", "dcb.w", "dcb.l",
        "byte",  "word", "long", "db",   "dw",   "dl",    "equ",   "set"};
    return std::ranges::find(value_words, name) != value_words.end();
}

}  // namespace

Token Lexer::char_literal(std::uint32_t start) {
    const bool escapes = flag(s_.switches.escaped_strings);
    std::uint64_t value = 0;
    std::uint32_t count = 0;
    std::uint32_t unknown_escapes = 0;  // reported over the whole literal once it ends
    auto add = [&](unsigned char byte) {
        value = (value << 8) | byte;
        ++count;
    };
    auto report_escapes = [&](std::uint32_t end) {
        for (std::uint32_t i = 0; i < unknown_escapes; ++i) {
            warning(start, end, msg_unknown_escape);
        }
    };
    std::uint32_t pos = start + 1;
    while (pos < size()) {
        const char c = text_[pos];
        if (c == '\n' || c == '\r') {
            break;
        }
        if (c == '\'') {
            if (at(pos + 1) == '\'') {
                add('\'');
                pos += 2;
                continue;
            }
            // Two quotes not followed by a third are the empty text, as the
            // usual empty-argument test `IFC '\1',''` needs. Where they are
            // not (GNU as), a quote right after the opening one is a quote
            // character, so `''` alone runs on to the line end.
            if (pos == start + 1 && !quote_pair_is_quote(s_.switches)) {
                return make(TokenKind::str(text_.substr(pos, 0)), start, pos + 1);
            }
            if (pos == start + 1) {
                add('\'');
                ++pos;
                continue;
            }
            report_escapes(pos + 1);
            if (count <= 4) {
                return make(TokenKind::integer(value), start, pos + 1);
            }
            return make(TokenKind::str(text_.substr(start + 1, pos - start - 1)), start, pos + 1);
        }
        if (c == '\\' && escapes && pos + 1 < size() && text_[pos + 1] != '\n' &&
            text_[pos + 1] != '\r') {
            EscapeValue escape = escape_char_value(text_[pos + 1]);
            if (escape.unknown) {
                ++unknown_escapes;
            }
            for (std::uint8_t i = 0; i < escape.length; ++i) {
                add(static_cast<unsigned char>(escape.bytes[i]));
            }
            pos += 2;
            continue;
        }
        // A raw byte 0x80..0xFF carried by the text codec as U+E000 followed
        // by U+E080..U+E0FF.
        if (static_cast<unsigned char>(c) == 0xEE && pos + 6 <= size() &&
            text_.substr(pos, 4) == "\xEE\x80\x80\xEE") {
            auto lead = static_cast<unsigned char>(text_[pos + 4]);
            auto tail = static_cast<unsigned char>(text_[pos + 5]);
            if ((lead == 0x82 || lead == 0x83) && (tail & 0xC0) == 0x80) {
                add(static_cast<unsigned char>((lead == 0x82 ? 0x80 : 0xC0) | (tail & 0x3F)));
                pos += 6;
                continue;
            }
        }
        add(static_cast<unsigned char>(c));
        ++pos;
    }
    report_escapes(pos);
    // Where a value starts (after `#`, a comma, an operator or a size, or as
    // the first operand of a data or equate statement), a literal that ran
    // to the line end may have taken a comment or the next operands into its
    // text: an error, not a guess at the bytes. After an operand the quote
    // stands in a comment, which only warns; so does a single character.
    if (count >= 2 && (!s_.after_operand || opens_value_field(text_, start))) {
        error(start, pos, msg_unterminated_char);
    } else {
        warning(start, pos, msg_unterminated_char);
    }
    if (count <= 4) {
        return make(TokenKind::integer(value), start, pos);
    }
    return make(TokenKind::str(text_.substr(start, 0)), start, pos);
}

void Lexer::bookkeeping(const Token& token, bool was_line_start) {
    const TokenTag tag = token.kind.tag();
    s_.after_operand = tag == TokenTag::Ident || tag == TokenTag::Int ||
                       tag == TokenTag::Float || tag == TokenTag::RParen ||
                       tag == TokenTag::RBracket;
    if (s_.switches.gas_label_rules == 0) {
        return;
    }
    if ((tag == TokenTag::Ident || tag == TokenTag::Int) && was_line_start) {
        s_.label_pending = true;
    } else if (tag == TokenTag::Colon && s_.label_pending) {
        s_.at_line_start = true;
        s_.label_pending = false;
    } else if ((tag == TokenTag::Dot && was_line_start) || tag == TokenTag::NumericLabelDef) {
        s_.at_line_start = true;
        s_.label_pending = false;
    } else {
        s_.label_pending = false;
    }
}

// Every form off the short path of `next_token`; kept out of line so that
// the short path keeps a small frame.
[[gnu::noinline]] Token full_next_token(LexerState& state, Diagnostics& sink) {
    return Lexer(state, sink).next();
}

// The state the short path reads and changes, held in locals while a line
// is read: stores to the lexer state would otherwise be made for every token.
struct ShortPath {
    const char* text;
    std::uint32_t size;
    std::uint32_t pos;
    bool at_line_start;
    bool after_operand;
    bool label_pending;
    bool label_rules;
    bool hash_lines;

    explicit ShortPath(const LexerState& state) noexcept
        : text(state.text.data()),
          size(static_cast<std::uint32_t>(state.text.size())),
          pos(state.pos),
          at_line_start(state.at_line_start),
          after_operand(state.after_operand),
          label_pending(state.label_pending),
          label_rules(state.switches.gas_label_rules != 0),
          hash_lines(state.switches.hash_lines != 0) {}

    void store(LexerState& state) const noexcept {
        state.pos = pos;
        state.at_line_start = at_line_start;
        state.after_operand = after_operand;
        state.label_pending = label_pending;
    }
    void load(const LexerState& state) noexcept {
        pos = state.pos;
        at_line_start = state.at_line_start;
        after_operand = state.after_operand;
        label_pending = state.label_pending;
    }

    // The token of a byte that always stands alone as that token wherever
    // it appears; Eof for every other byte.
    TokenTag single_byte_tag(char c) const noexcept {
        switch (c) {
        case ',': return TokenTag::Comma;
        case '(': return TokenTag::LParen;
        case ')': return TokenTag::RParen;
        case '+': return TokenTag::Plus;
        case '-': return TokenTag::Minus;
        case '#':
            // Lines of '#' words are another matter where the dialect has them.
            return hash_lines ? TokenTag::Eof : TokenTag::Hash;
        default: return TokenTag::Eof;
        }
    }

    // Names, decimal numbers, commas, colons and line ends make most tokens
    // of a source. They are read here the way the full lexer reads them;
    // false leaves every other byte to the full lexer, which starts again
    // at `pos` (blanks skipped).
    [[gnu::always_inline]] bool next(Token& out) noexcept {
        while (pos < size && has_class(text[pos], Blank)) {
            ++pos;
        }
        if (pos >= size) {
            return false;
        }
        const std::uint32_t start = pos;
        const char c = text[start];
        const bool was_line_start = at_line_start;
        if (is_letter(c) || c == '_') {
            std::uint32_t end = start + 1;
            while (end < size && is_ident_char(text[end])) {
                ++end;
            }
            // A '~' inside a name takes the full scan.
            if (end < size && text[end] == '~') {
                return false;
            }
            out = Token{TokenKind::ident(std::string_view(text + start, end - start)), start, end};
            operand_end(end, was_line_start);
            return true;
        }
        if (is_digit(c)) {
            // A plain decimal number: no leading zero before more digits
            // (octal), at most 19 digits (no overflow), and nothing after it
            // that would make it a label, a float, a suffixed or a C literal.
            std::uint32_t end = start + 1;
            std::uint64_t value = static_cast<std::uint64_t>(c - '0');
            while (end < size && is_digit(text[end]) && end - start < 19) {
                value = value * 10 + static_cast<std::uint64_t>(text[end] - '0');
                ++end;
            }
            const char after = end < size ? text[end] : '\0';
            if ((c != '0' || end == start + 1) && !is_ident_char(after) && !is_digit(after) &&
                after != '$' && after != ':') {
                out = Token{TokenKind::integer(value), start, end};
                operand_end(end, was_line_start);
                return true;
            }
            return false;
        }
        if (const TokenTag tag = single_byte_tag(c); tag != TokenTag::Eof) {
            out = Token{TokenKind(tag), start, start + 1};
            pos = start + 1;
            at_line_start = false;
            after_operand = tag == TokenTag::RParen;
            label_pending = false;
            return true;
        }
        if (c == ':') {
            // After a label name under the GNU label rules, the line starts
            // over.
            out = Token{TokenKind(TokenTag::Colon), start, start + 1};
            pos = start + 1;
            at_line_start = label_rules && label_pending;
            after_operand = false;
            label_pending = false;
            return true;
        }
        if (c == '\n') {
            out = Token{TokenKind(TokenTag::Newline), start, start + 1};
            pos = start + 1;
            at_line_start = true;
            after_operand = false;
            label_pending = false;
            return true;
        }
        return false;
    }

    // After a name or a number: under the GNU label rules one at the start
    // of a line may be a label.
    void operand_end(std::uint32_t end, bool was_line_start) noexcept {
        pos = end;
        at_line_start = false;
        after_operand = true;
        if (label_rules) {
            label_pending = was_line_start;
        }
    }
};

}  // namespace

LexerState new_lexer_state(std::string_view text, std::string_view file,
                           const IncludeScanFlags& switches) noexcept {
    LexerState state;
    state.text = text.substr(0, std::min<std::size_t>(text.size(),
                                                      std::numeric_limits<std::uint32_t>::max()));
    state.file = file;
    state.switches = switches;
    return state;
}

Token next_token(LexerState& state, Diagnostics& sink) {
    ShortPath path(state);
    Token token;
    if (path.next(token)) {
        path.store(state);
        return token;
    }
    state.pos = path.pos;
    return full_next_token(state, sink);
}

std::size_t next_line_tokens(LexerState& state, Diagnostics& sink, Token* __restrict out,
                             std::size_t room) {
    ShortPath path(state);
    std::size_t count = 0;
    while (count < room) {
        Token& token = out[count++];
        if (path.next(token)) {
            if (token.kind.is(TokenTag::Newline)) {
                break;
            }
            continue;
        }
        path.store(state);
        token = full_next_token(state, sink);
        path.load(state);
        if (token.kind.is(TokenTag::Newline) || token.kind.is(TokenTag::Eof)) {
            break;
        }
    }
    path.store(state);
    return count;
}

std::vector<Token> tokenize(LexerState& state, Diagnostics& sink) {
    // Dense code holds one token per two to four bytes: half the text size
    // is a first guess that rarely has to grow (growth is by half at a time),
    // and growing would hold the old and the new list side by side. Untouched
    // room of so large a block costs no memory until used; room far beyond
    // the need (a source of comments) is given back at the end, one copy of
    // the tokens held, so the list keeps at most 1.5 times its size.
    std::vector<Token> tokens;
    tokens.reserve(state.text.size() / 2 + 64);
    for (;;) {
        Token token = next_token(state, sink);
        if (tokens.size() == tokens.capacity()) {
            tokens.reserve(tokens.capacity() + tokens.capacity() / 2);
        }
        tokens.push_back(token);
        if (token.kind.is(TokenTag::Eof)) {
            if (tokens.capacity() - tokens.size() > tokens.size() / 2 + 64) {
                tokens.shrink_to_fit();
            }
            return tokens;
        }
    }
}

EscapeValue escape_char_value(char after_backslash) noexcept {
    EscapeValue escape;
    escape.length = 1;
    switch (after_backslash) {
    case '"': escape.bytes[0] = '"'; break;
    case '\'': escape.bytes[0] = '\''; break;
    case '\\': escape.bytes[0] = '\\'; break;
    case 'b': escape.bytes[0] = '\x08'; break;
    case 'e': escape.bytes[0] = '\x1b'; break;
    case 'f': escape.bytes[0] = '\x0c'; break;
    case 'n': escape.bytes[0] = '\x0a'; break;
    case 'r': escape.bytes[0] = '\x0d'; break;
    case 't': escape.bytes[0] = '\x09'; break;
    default:
        escape.bytes[0] = '\\';
        escape.bytes[1] = after_backslash;
        escape.length = 2;
        escape.unknown = true;
        break;
    }
    return escape;
}

UnescapedText unescape_string(std::string_view raw) {
    UnescapedText out;
    out.bytes.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            EscapeValue escape = escape_char_value(raw[i + 1]);
            out.bytes.append(escape.view());
            out.unknown_escape = out.unknown_escape || escape.unknown;
            ++i;
        } else {
            out.bytes.push_back(raw[i]);
        }
    }
    return out;
}

}  // namespace asm_core
