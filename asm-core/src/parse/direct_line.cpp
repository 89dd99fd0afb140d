#include "asm-core/src/parse/direct_line.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/parse/framing.hpp"
#include "asm-core/src/parse/head.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/lexer_chars.hpp"
#include "asm-core/src/parse/operand.hpp"
#include "asm-core/src/parse/operation_word_facts.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm-core/src/util/shortcuts.hpp"

namespace asm_core {

namespace {

// The operand forms read directly. Everything else on an instruction line
// (expressions, index forms, sizes on names, lists, aliases, special
// registers) sends the line to the token reading.
enum class PlainShape : std::uint8_t {
    DataRegister,
    AddressRegister,
    Indirect,       // (An)
    PostIncrement,  // (An)+
    PreDecrement,   // -(An)
    Immediate,      // #n or #-n
    ImmediateName,  // #name: a label's value
    Displacement,   // n(An) or -n(An)
    Number,         // n or -n: an absolute address
    Name,           // a label: an absolute address
};

// One operand as its characters show it, before any record is made: a line
// found not to be plain halfway through has then built nothing. Without
// member initialisers, so that a line's room for operands is not cleared
// for every line: the operand reading sets the span and the shape, and the
// fields the shape uses (see `make_operand`).
struct PlainOperand {
    PlainShape shape;
    std::uint8_t reg;
    bool local;                 // a Name spelled as a numeric local label
    // An Immediate, Displacement or Number written with a '-' before its
    // digits: the expression reader makes a negation of the number.
    bool negative;
    std::uint32_t start;        // the operand's span
    std::uint32_t end;
    std::uint32_t value_start;  // the number's or the name's own span
    std::uint32_t value_end;
    std::uint64_t value;
};

// More operands than this send the line to the token reading.
constexpr std::size_t max_plain_operands = 4;

struct PlainLine {
    std::uint32_t word_start = 0;
    std::uint32_t word_end = 0;
    std::uint32_t newline = 0;  // offset of the '\n' that ends the line
    std::size_t count = 0;
    PlainOperand operands[max_plain_operands];
};

// A column-one `name equ value` line with a decimal value.
struct EquateLine {
    std::uint32_t name_end = 0;  // the name starts the line
    std::uint32_t value_start = 0;
    std::uint32_t value_end = 0;
    std::uint32_t newline = 0;
    std::uint64_t value = 0;
};

constexpr bool is_plain_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// The offset of the first '\n' at or after `start` (inside the text), or
// none. A plain line is short: its end is found sixteen bytes at a time
// without a call, where the text goes on that far.
std::optional<std::uint32_t> line_feed_from(std::string_view text, std::uint32_t start) noexcept {
    std::size_t at = start;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    for (; text.size() - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
        if (found != 0) {
            return static_cast<std::uint32_t>(at + static_cast<std::size_t>(std::countr_zero(found)));
        }
    }
#endif
    const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
    if (found == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(static_cast<const char*>(found) - text.data());
}

// The lexer's name characters below 0x80: a name is scanned with one
// lookup a byte, and one that goes on beyond ASCII is then refused.
constexpr std::array<bool, 256> ascii_name_chars = [] {
    std::array<bool, 256> chars{};
    for (std::size_t c = 0; c < 0x80; ++c) {
        chars[c] = lexer_chars::has_class(static_cast<char>(c), lexer_chars::IdentChar);
    }
    return chars;
}();

// The value of each hex digit, and hex_none for every other byte: a digit
// of a data line's hex numbers, which mix letters and figures at random,
// is read with one lookup and no branch between the two.
constexpr std::uint8_t hex_none = 0xFF;
constexpr std::array<std::uint8_t, 256> hex_digit_values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(hex_none);
    for (unsigned c = 0; c < 0x80; ++c) {
        if (lexer_chars::has_class(static_cast<char>(c), lexer_chars::HexDigit)) {
            values[c] = static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
    }
    return values;
}();
inline unsigned hex_digit_value(char c) noexcept {
    return hex_digit_values[static_cast<unsigned char>(c)];
}

// The longest numbers a data line's plain items hold: 64 bits.
constexpr std::size_t most_hex_digits = 16;
constexpr std::size_t most_decimal_digits = 19;

// The value of the hex digits from `p` on, at most `limit` of them; `p`
// moves past those read. A line's '\n' ends them, so no bound is checked.
// A byte item as a disassembly writes nearly all of them, "$hh" and a
// comma straight after: its value, or hex_none for any other text. Reads
// no further than the first byte that is not a digit.
inline unsigned hex_byte_item(const char* p) noexcept {
    if (p[0] != '$') {
        return hex_none;
    }
    const unsigned high = hex_digit_value(p[1]);
    if (high == hex_none) {
        return hex_none;
    }
    const unsigned low = hex_digit_value(p[2]);
    return low != hex_none && p[3] == ',' ? high << 4 | low : hex_none;
}

inline std::uint64_t hex_digits_value(const char*& p, std::size_t limit) noexcept {
    // Two digits, as a disassembly writes nearly every byte, read without
    // the loop; a byte is read only after a digit.
    if (const unsigned high = hex_digit_value(p[0]); high != hex_none && limit >= 2) {
        if (const unsigned low = hex_digit_value(p[1]);
            low != hex_none && hex_digit_value(p[2]) == hex_none) {
            p += 2;
            return high << 4 | low;
        }
    }
    std::uint64_t value = 0;
    for (unsigned digit = 0; limit != 0 && (digit = hex_digit_value(*p)) != hex_none;
         --limit, ++p) {
        value = value << 4 | digit;
    }
    return value;
}

// The same for decimal digits.
inline std::uint64_t decimal_digits_value(const char*& p, std::size_t limit) noexcept {
    std::uint64_t value = 0;
    for (; limit != 0 && lexer_chars::has_class(*p, lexer_chars::Digit); --limit, ++p) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    return value;
}

// `is_numeric_local_label` for a name read by the line scan: only a name
// that ends in '$' or starts with "L?" is looked at further, as most names
// are neither.
bool numeric_local(std::string_view name) {
    return (name.back() == '$' || (name.size() >= 2 && name[0] == 'L' && name[1] == '?')) &&
           is_numeric_local_label(name);
}

class LineScan {
public:
    // `pos` starts a line that a '\n' at `newline` ends.
    LineScan(const Parser& parser, std::string_view text, std::uint32_t pos,
             std::uint32_t newline) noexcept
        : parser_(parser), text_(text), pos_(pos), newline_(newline) {}

    // A label in column one as `name:` with a blank after the colon, read
    // as the label reading reads a name followed by a colon.
    bool read_label(Label& label) {
        std::uint32_t end = 0;
        if (!name_at(pos_, end) || at(end) != ':' || !is_plain_blank(at(end + 1))) {
            return false;
        }
        label = plain_label(pos_, end);
        pos_ = end + 1;
        return true;
    }

    // A label with its colon alone on its line, blanks and a comment
    // allowed after it; the scan is left where it was for a line that is
    // not one.
    bool read_lone_label(Label& label, std::uint32_t& newline) {
        std::uint32_t end = 0;
        if (!name_at(pos_, end) || at(end) != ':') {
            return false;
        }
        const std::uint32_t start = pos_;
        pos_ = end + 1;
        skip_blanks();
        if ((at(pos_) != '\n' && at(pos_) != ';') || !line_end(newline)) {
            pos_ = start;
            return false;
        }
        label = plain_label(start, end);
        return true;
    }

    // A name in column one, blanks, EQU in any case, blanks, a decimal
    // number, and a comment or nothing.
    bool read_equate(EquateLine& line) {
        std::uint32_t end = 0;
        if (!name_at(pos_, end) || !is_plain_blank(at(end))) {
            return false;
        }
        line.name_end = end;
        pos_ = end;
        skip_blanks();
        if (!name_at(pos_, end) || end - pos_ != 3 ||
            !equal_ignoring_ascii_case(slice(pos_, end), "equ") || !is_plain_blank(at(end))) {
            return false;
        }
        pos_ = end;
        skip_blanks();
        line.value_start = pos_;
        if (!decimal_at(pos_, line.value_end, line.value)) {
            return false;
        }
        pos_ = line.value_end;
        skip_blanks();
        return (at(pos_) == '\n' || at(pos_) == ';') && line_end(line.newline);
    }

    // The operation word at the scan's position: after blanks, a name the
    // lexer ends at a blank, a comment or the line end.
    bool read_word(PlainLine& line) {
        if (!is_plain_blank(at(pos_))) {
            return false;
        }
        skip_blanks();
        line.word_start = pos_;
        if (!name_at(line.word_start, line.word_end)) {
            return false;
        }
        pos_ = line.word_end;
        const char after_word = at(pos_);
        return is_plain_blank(after_word) || after_word == '\n' || after_word == ';';
    }

    // The rest of the line after its word, when it is plain operands and
    // a comment or nothing.
    bool read_operands(PlainLine& line) {
        skip_blanks();
        if (at(pos_) == '\n' || at(pos_) == ';') {
            return line_end(line.newline);
        }
        for (;;) {
            if (line.count == max_plain_operands || !operand(line.operands[line.count])) {
                return false;
            }
            ++line.count;
            skip_blanks();
            const char c = at(pos_);
            if (c != ',') {
                return (c == '\n' || c == ';') && line_end(line.newline);
            }
            ++pos_;
            skip_blanks();
        }
    }

    // The rest of the line after a DC word, when every item is a plain
    // number (decimal as an operand's, or '$' and up to sixteen hex digits)
    // and a comment or nothing follows the last, each fitting in `width`
    // bytes: how many items, and where the first starts. False, with the
    // scan where it was, for any other line.
    bool count_number_items(std::uint32_t width, std::size_t& count, std::uint32_t& newline,
                            std::uint32_t& first) {
        const std::uint32_t start = pos_;
        count = 0;
        skip_blanks();
        first = pos_;
        const bool byte_items = width == 1 && parser_.line_lexer->switches.dollar_immediates == 0;
        for (;;) {
            if (byte_items && hex_byte_item(text_.data() + pos_) != hex_none) {
                ++count;
                pos_ += 4;
                skip_blanks();
                continue;
            }
            std::uint64_t value = 0;
            // A number wider than its item is left to the statement's own
            // reading, which tells that its high bits are lost.
            if (!number_item(value) || (width < 8 && value >> (8 * width) != 0)) {
                pos_ = start;
                return false;
            }
            ++count;
            skip_blanks();
            const char c = at(pos_);
            if (c != ',') {
                if ((c == '\n' || c == ';') && line_end(newline)) {
                    return true;
                }
                pos_ = start;
                return false;
            }
            ++pos_;
            skip_blanks();
        }
    }

private:
    // A number item of a DC line at the scan's position; the scan moves
    // past it.
    bool number_item(std::uint64_t& value) {
        std::uint32_t end = 0;
        if (at(pos_) != '$') {
            if (!decimal_at(pos_, end, value)) {
                return false;
            }
            pos_ = end;
            return true;
        }
        // A '$' that marks an immediate in this dialect, or hex that runs
        // into a name, a '?' pattern or a '_' separator, is the lexer's.
        if (parser_.line_lexer->switches.dollar_immediates != 0) {
            return false;
        }
        const char* digits = text_.data() + pos_ + 1;
        value = hex_digits_value(digits, most_hex_digits);
        end = static_cast<std::uint32_t>(digits - text_.data());
        const char after = at(end);
        if (end == pos_ + 1 || lexer_chars::has_class(after, lexer_chars::IdentChar) ||
            after == '$' || after == '?' || after == ':' || after == '~') {
            return false;
        }
        pos_ = end;
        return true;
    }

    // Every scan stops at the '\n' that ends the line, as no plain form
    // takes one: a byte is read at most that far, so without a bound check.
    char at(std::uint32_t index) const noexcept {
        assert(index <= newline_);
        return text_[index];
    }
    std::string_view slice(std::uint32_t start, std::uint32_t end) const noexcept {
        return {text_.data() + start, end - start};
    }
    // The plain label whose name spans [start, end).
    Label plain_label(std::uint32_t start, std::uint32_t end) const noexcept {
        const std::string_view name = slice(start, end);
        return {.text = name,
                .start = start,
                .end = end,
                .local = static_cast<std::uint8_t>(numeric_local(name) ? 1 : 0),
                .kind = LabelKind::Plain};
    }
    [[gnu::always_inline]] void skip_blanks() noexcept {
        while (is_plain_blank(at(pos_))) {
            ++pos_;
        }
    }

    // A name as the lexer's short path reads one: a letter or '_', then
    // name characters. A '~' after it (which the lexer may take into the
    // name) or a byte beyond ASCII is left to the token reading.
    [[gnu::always_inline]] bool name_at(std::uint32_t start, std::uint32_t& end) const noexcept {
        const char first = at(start);
        if (!lexer_chars::has_class(first, lexer_chars::Letter) && first != '_') {
            return false;
        }
        end = start + 1;
        while (ascii_name_chars[static_cast<unsigned char>(at(end))]) {
            ++end;
        }
        return !lexer_chars::has_class(at(end), lexer_chars::IdentChar) && at(end) != '~';
    }

    // A decimal number as the lexer's short path reads one: no leading zero
    // before more digits, at most 19 digits, and nothing after it that
    // would make it a label, a float, a suffixed or a C literal.
    bool decimal_at(std::uint32_t start, std::uint32_t& end, std::uint64_t& value) const noexcept {
        const char first = at(start);
        if (!lexer_chars::has_class(first, lexer_chars::Digit)) {
            return false;
        }
        const char* digits = text_.data() + start;
        value = decimal_digits_value(digits, most_decimal_digits);
        end = static_cast<std::uint32_t>(digits - text_.data());
        const char after = at(end);
        return (first != '0' || end == start + 1) &&
               !lexer_chars::has_class(after, lexer_chars::IdentChar) && after != '$' &&
               after != ':';
    }

    // `(An)` from the '(' at `open`, the register named as the operand
    // readers accept it; `close` is the offset past the ')'.
    bool register_in_parens(std::uint32_t open, std::uint8_t& reg, std::uint32_t& close) const {
        if (at(open) != '(') {
            return false;
        }
        std::uint32_t name_end = 0;
        if (!name_at(open + 1, name_end) || at(name_end) != ')') {
            return false;
        }
        const auto address = address_register(parser_, slice(open + 1, name_end));
        if (!address) {
            return false;
        }
        reg = *address;
        close = name_end + 1;
        return true;
    }

    // Inlined into each caller: the instruction lines, which are most
    // lines, read their operands faster so.
    [[gnu::always_inline]] bool operand(PlainOperand& operand) {
        const std::uint32_t start = pos_;
        operand.start = start;
        const char c = at(start);
        std::uint32_t end = 0;
        if (c == '#') {
            // Lines of '#' words are another matter where the dialect has them.
            if (parser_.line_lexer->switches.hash_lines != 0) {
                return false;
            }
            operand.negative = at(start + 1) == '-';
            operand.value_start = operand.negative ? start + 2 : start + 1;
            if (decimal_at(operand.value_start, end, operand.value)) {
                operand.shape = PlainShape::Immediate;
            } else if (!operand.negative && name_at(start + 1, end) &&
                       immediate_name(operand, slice(start + 1, end))) {
                operand.shape = PlainShape::ImmediateName;
            } else {
                return false;
            }
            operand.value_end = end;
        } else if (c == '(') {
            if (!register_in_parens(start, operand.reg, end)) {
                return false;
            }
            operand.shape = PlainShape::Indirect;
            if (at(end) == '+') {
                operand.shape = PlainShape::PostIncrement;
                ++end;
            }
        } else if (c == '-' && register_in_parens(start + 1, operand.reg, end)) {
            operand.shape = PlainShape::PreDecrement;
        } else if (lexer_chars::has_class(c, lexer_chars::Digit) || c == '-') {
            operand.negative = c == '-';
            operand.value_start = operand.negative ? start + 1 : start;
            if (!decimal_at(operand.value_start, end, operand.value)) {
                return false;
            }
            operand.value_end = end;
            operand.shape = PlainShape::Number;
            if (at(end) == '(') {
                if (!register_in_parens(end, operand.reg, end)) {
                    return false;
                }
                operand.shape = PlainShape::Displacement;
            }
        } else {
            if (!name_at(start, end) || !plain_name(operand, slice(start, end))) {
                return false;
            }
            operand.value_start = start;
            operand.value_end = end;
        }
        operand.end = end;
        pos_ = end;
        return true;
    }

    // A name standing alone: a data or address register, or a label read
    // as an absolute address. Names the operand readers treat in any other
    // way are refused.
    bool plain_name(PlainOperand& operand, std::string_view name) const {
        // Most registers are written dN or aN: read here as the register
        // readers below read them, without a call each.
        if (name.size() == 2 && name[1] >= '0' && name[1] <= '7') {
            const char letter = static_cast<char>(name[0] | 0x20);
            if (letter == 'd') {
                operand.shape = PlainShape::DataRegister;
                operand.reg = static_cast<std::uint8_t>(name[1] - '0');
                return true;
            }
            if (letter == 'a') {
                operand.shape = PlainShape::AddressRegister;
                operand.reg = static_cast<std::uint8_t>(name[1] - '0');
                return true;
            }
        }
        // Register names are two or three characters long.
        if (name.size() <= 3) {
            if (const RegisterNumber data = is_data_register_name(name); data.found) {
                operand.shape = PlainShape::DataRegister;
                operand.reg = data.number;
                return true;
            }
            if (const auto address = parse_address_register_name(name)) {
                operand.shape = PlainShape::AddressRegister;
                operand.reg = *address;
                return true;
            }
        }
        // FP, SP and PC are two characters long, FP0 to FP7 three.
        const std::size_t length = name.size();
        if ((length == 2 && (is_fp_word(name) || is_sp_word(name) ||
                             equal_ignoring_ascii_case(name, "pc"))) ||
            (length == 3 && is_fp_register_name(name).found) ||
            (parser_.options.mit_operands != 0 && name.back() == '@') ||
            lookup_register_alias(parser_, name) || lookup_control_register(name)) {
            return false;
        }
        // A .w or .l at the end of a name sizes the address.
        if (length >= 2 && name[length - 2] == '.') {
            const std::optional<m68k::OpSize> size = split_size_suffix(name).size;
            if (size == m68k::OpSize::Word || size == m68k::OpSize::Long) {
                return false;
            }
        }
        operand.shape = PlainShape::Name;
        operand.local = numeric_local(name);
        return true;
    }

    // A name after '#', which the expression reader takes as a label
    // unless it is PC. Where a name may hold a '.', one that does (a size
    // on it, perhaps) is left to the token reading, as is an MIT-syntax
    // name ending in '@'.
    bool immediate_name(PlainOperand& operand, std::string_view name) const {
        if (parser_.options.mit_operands != 0 || name.find('.') != std::string_view::npos ||
            equal_ignoring_ascii_case(name, "pc")) {
            return false;
        }
        operand.local = numeric_local(name);
        return true;
    }

    // A comment or nothing up to the '\n' that ends the line.
    bool line_end(std::uint32_t& newline) const noexcept {
        std::uint32_t pos = pos_;
        if (at(pos) == ';') {
            // A carriage return in the comment would end the line there.
            while (at(pos) != '\n' && at(pos) != '\r') {
                ++pos;
            }
        }
        if (pos != newline_) {
            return false;
        }
        newline = pos;
        return true;
    }

    const Parser& parser_;
    std::string_view text_;
    std::uint32_t pos_;
    std::uint32_t newline_;
};

// The number of an Immediate, Displacement or Number operand, its digits
// at `digits`, as the expression reader makes it: a negation spans its '-'.
Expr plain_number_expr(const PlainOperand& plain, ExprSpan digits) {
    Expr number = Expr::integer(static_cast<std::int64_t>(plain.value), digits);
    if (!plain.negative) {
        return number;
    }
    return Expr::unary(UnaryOp::Neg, std::move(number), ExprSpan{digits.start - 1, digits.end});
}

// The record the operand readers make of the same characters. Each shape
// reads only the fields the operand reading set for it. Each reader has a
// copy of its own (`Reader`), built into the one place that calls it.
template <int Reader>
Operand make_operand(const PlainOperand& plain, std::string_view text) {
    const ExprSpan span{plain.start, plain.end};
    const auto value_span = [&plain] { return ExprSpan{plain.value_start, plain.value_end}; };
    const auto number = [&plain, &value_span] { return plain_number_expr(plain, value_span()); };
    const auto name = [&plain, &value_span, text] {
        const std::string_view written(text.data() + plain.value_start,
                                       plain.value_end - plain.value_start);
        return plain.local ? Expr::local_symbol(written, value_span())
                           : Expr::symbol(written, value_span());
    };
    switch (plain.shape) {
    case PlainShape::DataRegister: return Operand::make(DataRegisterOperand{plain.reg}, span);
    case PlainShape::AddressRegister: return Operand::make(AddressRegisterOperand{plain.reg}, span);
    case PlainShape::Indirect: return Operand::make(IndirectOperand{plain.reg}, span);
    case PlainShape::PostIncrement: return Operand::make(PostIncrementOperand{plain.reg}, span);
    case PlainShape::PreDecrement: return Operand::make(PreDecrementOperand{plain.reg}, span);
    case PlainShape::Immediate: return Operand::make(ImmediateOperand{number()}, span);
    case PlainShape::ImmediateName: return Operand::make(ImmediateOperand{name()}, span);
    case PlainShape::Displacement:
        return Operand::displacement(plain.reg, std::nullopt, number(), span);
    case PlainShape::Number: return Operand::absolute(false, number(), span);
    case PlainShape::Name: return Operand::absolute(false, name(), span);
    }
    return Operand::make(EmptyOperand{}, span);
}

// The lane the record `make_operand` makes of an operand of this shape
// leaves its list in (see `operand_lane`), as a rank: a list takes the
// lowest of its operands'. A register, a register addressing form, or a
// number as an immediate or a displacement has a fixed form (2), a name as
// an immediate a named form (1); any other operand shares (0). One row per
// shape, in the order of PlainShape.
constexpr std::array<std::uint8_t, 10> plain_lane_ranks{
    2,  // DataRegister
    2,  // AddressRegister
    2,  // Indirect
    2,  // PostIncrement
    2,  // PreDecrement
    2,  // Immediate
    1,  // ImmediateName
    2,  // Displacement
    0,  // Number
    0,  // Name
};
static_assert(static_cast<std::size_t>(PlainShape::Name) + 1 == plain_lane_ranks.size());
constexpr std::uint8_t plain_lane_rank(PlainShape shape) noexcept {
    return plain_lane_ranks[static_cast<std::size_t>(shape)];
}
constexpr std::array<block_pool::Lane, 3> lane_of_rank{
    block_pool::Lane::Shared, block_pool::Lane::NamedRelease, block_pool::Lane::EarlyRelease};

// Words that start with EQU (EQU, EQUR, and EQU with a value fused on)
// are left to the token reading, as its plain road leaves them.
bool is_fused_equate_keyword(std::string_view keyword) noexcept {
    return keyword.size() >= 3 && keyword[0] == 'E' && keyword[1] == 'Q' && keyword[2] == 'U';
}

// The lexer at the start of the line after the '\n' at `newline`, and the
// one token held that line's Newline.
void move_past_direct_lines(Parser& parser, std::uint32_t newline) {
    parser.line_lexer->pos = newline + 1;
    parser.tokens.hold_only(Token{TokenKind(TokenTag::Newline), newline, newline + 1});
}

// The state the token reading leaves after a line, beside where it stands:
// its flags for a label dropped, the lexer at a line's start, and the cursor
// on the one token kept of what came before, the line's Newline.
void drop_line_state(Parser& parser) {
    parser.statement_label.reset();
    parser.register_alias_pending = false;
    parser.pending_string.reset();
    LexerState& lexer = *parser.line_lexer;
    lexer.at_line_start = true;
    lexer.after_operand = false;
    lexer.label_pending = false;
    parser.cursor = 0;
    parser.angle_scan_from = 1;
    parser.angle_scan_stop = 0;
    parser.angle_scan_found = false;
}

// A column-one `name equ value` line with a decimal value, read as the
// token reading reads it: the word after the name makes the name no label
// but the thing defined, in every dialect; the statement is an Equate of
// the name, and the name is noted as defined with its value known. Names
// the operation field would read in another way (a directive, a block word,
// a mnemonic, a size or a '.' on it) are left to the token reading, as are
// GNU syntax and bodies whose execution is not certain. Kept out of line:
// the instruction lines around it read faster so.
[[gnu::noinline]] bool parse_direct_equate(Parser& parser, LineScan& scan, std::uint32_t start,
                                          StatementList& out, std::uint32_t& newline) {
    EquateLine line;
    if (parser.options.gas_syntax != 0 || parser.options.mit_operands != 0 ||
        parser.dead_depth != 0 || parser.uncertain_depth != 0 || !scan.read_equate(line)) {
        return false;
    }
    const std::string_view name(parser.line_lexer->text.data() + start, line.name_end - start);
    if (name.empty() || name.size() > operation_word_memo_length ||
        name.find('.') != std::string_view::npos) {
        return false;
    }
    // Each name is defined once: its facts are worked out without the
    // memo, whose slots keep the words of the lines around it.
    const OperationWordFacts facts = find_operation_word_facts(name);
    if (facts.tables.directive_row >= 0 || facts.tables.block_word || facts.tables.mnemonic ||
        facts.tables.fpu_mnemonic || facts.size || is_fused_equate_keyword(facts.keyword.view())) {
        return false;
    }
    const auto value = static_cast<std::int64_t>(line.value);
    note_label_definition(parser, name, false, false);
    {
        auto guard = lock_definitions(parser.definitions);
        record_definition(*guard, name, false, parser.label_scope, value);
    }
    out.emplace_back(
        make_body(EquateBody{0, name, Expr::integer(value, {line.value_start, line.value_end})}),
        Label{}, start, line.newline + 1);
    newline = line.newline;
    return true;
}

// Whether the operation word is DC, with or without a size: its items are
// read as the expression reader reads them. The other spellings of the
// directive (DB, DW, DL, BYTE ...) are left to the token reading.
bool is_data_constants_word(const OperationWordFacts& facts) noexcept {
    return facts.tables.directive_row >= 0 && facts.keyword.view() == "DC";
}

// The label of a DC line read directly, noted as one of code, as before
// any directive that defines nothing.
void note_direct_data_label(Parser& parser, const Label& label, bool labelled) {
    if (labelled && parser.dead_depth == 0) {
        if (parser.uncertain_depth > 0) {
            note_uncertain_label_definition(parser, label.text, label.local != 0, true);
        } else {
            note_label_definition(parser, label.text, label.local != 0, true);
        }
    }
}

// A DC line whose items are decimal numbers and names, read as the token
// reading reads it: a statement of the items, with the label (noted as one
// of code, as before any directive that defines nothing) as its head. Any
// other item (an expression, a string, a register name, a size on a name)
// leaves the line to the token reading. Kept out of line like the equates.
[[gnu::noinline]] bool parse_direct_data(Parser& parser, LineScan& scan, PlainLine& line,
                                         const OperationWordFacts& facts, const Label& label,
                                         bool labelled, StatementList& out,
                                         std::uint32_t& newline) {
    const std::string_view text = parser.line_lexer->text;
    if (parser.options.gas_syntax != 0 || parser.options.mit_operands != 0 ||
        (!facts.size && text[line.word_end - 1] == '.')) {
        return false;
    }
    const m68k::OpSize size = facts.size.value_or(m68k::OpSize::Word);
    // Items that are all numbers are kept as the bytes they stand for. In
    // the source's own text, which outlives its statements, they are left
    // where they are written and read again where the bytes are written.
    std::uint32_t first_item = 0;
    std::size_t items = 0;
    const std::uint32_t width = m68k::op_size_bytes(size);
    if (m68k::is_integer_op_size(size) &&
        scan.count_number_items(width, items, line.newline, first_item) &&
        items <= ExprList::max_packed_bytes / width) {
        note_direct_data_label(parser, label, labelled);
        DataConstantsBody body;
        const std::size_t bytes = items * width;
        if (parser.own_source && bytes <= ExprList::max_written_bytes) {
            body.items = ExprList::written(text.data() + first_item, bytes);
        } else {
            parser.packed_items.resize(bytes);
            const char* from = text.data() + first_item;
            read_written_number_items(from, width, parser.packed_items);
            body.items = ExprList::packed(parser.packed_items);
        }
        body.size = size;
        out.emplace_back(make_body(std::move(body)), label,
                         labelled ? label.start : line.word_start, line.newline + 1);
        newline = line.newline;
        return true;
    }
    if (!scan.read_operands(line) || line.count == 0) {
        return false;
    }
    for (std::size_t i = 0; i < line.count; ++i) {
        const PlainShape shape = line.operands[i].shape;
        if (shape != PlainShape::Number && shape != PlainShape::Name) {
            return false;
        }
    }
    // A name after the word that defines it, or opens a macro of it.
    const PlainOperand& first = line.operands[0];
    if (first.shape == PlainShape::Name &&
        is_definition_word(Token{TokenKind::ident(text.substr(first.start, first.end - first.start)),
                                 first.start, first.end})) {
        return false;
    }
    note_direct_data_label(parser, label, labelled);
    DataConstantsBody body;
    body.items = ExprList::made_in_place(line.count, [&](std::size_t i) {
        const PlainOperand& item = line.operands[i];
        const ExprSpan span{item.value_start, item.value_end};
        if (item.shape == PlainShape::Number) {
            return plain_number_expr(item, span);
        }
        const std::string_view name = text.substr(item.value_start, item.value_end - item.value_start);
        return item.local ? Expr::local_symbol(name, span) : Expr::symbol(name, span);
    });
    body.size = size;
    out.emplace_back(make_body(std::move(body)), label, labelled ? label.start : line.word_start,
                     line.newline + 1);
    newline = line.newline;
    return true;
}

// Whether the plain operands of a line whose word is no mnemonic are left
// in the text (see Statement::operands_in_text): where the word names a
// macro the source defined before it and pass 1 runs the statement with
// this text, and where no register alias is defined, so that reading the
// line again without the parser finds the same records. A line of one
// operand keeps it: the scans that look for a branch target read it.
bool keeps_operands_in_text(const Parser& parser, bool top_level, std::string_view word,
                            const OperationWordFacts& facts) {
    return top_level && parser.own_source && parser.register_aliases.empty() &&
           parser.known_macros != nullptr &&
           is_known_macro_name(*parser.known_macros, word, facts.keyword.view());
}

// What the reading of each line of a run asks of the parser's state,
// which no line read directly changes: worked out once for the run.
struct RunFacts {
    // A word in column one is taken only as a label with a colon; the GNU
    // label rules start the line over after it, which is left to the token
    // reading, as is every other word there (the dialect judges those).
    bool labels_allowed;
    bool gnu;        // GNU syntax or MIT operands
    bool top_level;  // outside any block, conditional or macro body
    // A branch word's one name takes the Passing lane (see
    // OperandList::made_in_place).
    bool passing_lane;

    explicit RunFacts(const Parser& parser) noexcept
        : labels_allowed(parser.line_lexer->switches.gas_label_rules == 0),
          gnu(parser.options.gas_syntax != 0 || parser.options.mit_operands != 0),
          top_level(parser.block_depth == 0 && parser.conditional_depth == 0 &&
                    !parser.in_macro_body),
          passing_lane(parser.fed && top_level) {}
};

// The line that starts at `start` (just after a '\n'), read into `out` when
// it is plain, with `newline` set to the offset of the '\n' that ends it;
// false, with nothing read or changed, for any other line. Inlined into
// the one loop that calls it.
[[gnu::always_inline]] inline bool read_direct_line(Parser& parser, const RunFacts& run,
                                                    std::uint32_t start, StatementList& out,
                                                    std::uint32_t& newline) {
    const LexerState& lexer = *parser.line_lexer;
    // `start` is inside the text or at its end.
    if (start >= lexer.text.size()) {
        return false;
    }
    const bool labelled = !is_plain_blank(lexer.text[start]);
    if (labelled && !run.labels_allowed) {
        return false;
    }
    const std::optional<std::uint32_t> line_feed = line_feed_from(lexer.text, start);
    if (!line_feed) {
        return false;
    }
    LineScan scan(parser, lexer.text, start, *line_feed);
    PlainLine line;
    Label label;
    // A line of a label alone, as the token reading reads it: a statement
    // of no body that the pass may take as a macro call, the label noted
    // as one of code.
    if (labelled && scan.read_lone_label(label, line.newline)) {
        if (parser.dead_depth == 0) {
            if (parser.uncertain_depth > 0) {
                note_uncertain_label_definition(parser, label.text, label.local != 0, true);
            } else {
                note_label_definition(parser, label.text, label.local != 0, true);
            }
        }
        out.emplace_back(make_body(MacroCallBody{}), label, label.start, line.newline + 1);
        newline = line.newline;
        return true;
    }
    if (labelled && !scan.read_label(label)) {
        return parse_direct_equate(parser, scan, start, out, newline);
    }
    if (!scan.read_word(line)) {
        return false;
    }
    // The word must stay an instruction (or a macro call, a word of no
    // table, which the token reading's plain road reads as one) with the
    // size it shows, as that road requires.
    const std::string_view text = lexer.text;
    const std::string_view written(text.data() + line.word_start, line.word_end - line.word_start);
    const OperationWordFacts* facts = operation_word_facts(written);
    if (facts == nullptr || facts->tables.directive_row >= 0 || facts->tables.block_word ||
        facts->tables.fpu_mnemonic || is_fused_equate_keyword(facts->keyword.view())) {
        return facts != nullptr && is_data_constants_word(*facts) &&
               parse_direct_data(parser, scan, line, *facts, label, labelled, out, newline);
    }
    // GNU syntax: a size letter beyond B, W and L may join the mnemonic
    // (`add.x` is ADDX), which the token reading decides.
    if ((!facts->size && (written.ends_with('.') || run.gnu)) ||
        (run.gnu && *facts->size > m68k::OpSize::Long) || !scan.read_operands(line)) {
        return false;
    }
    if (line.count != 0 && line.operands[0].shape == PlainShape::Name) {
        const PlainOperand& first = line.operands[0];
        const std::string_view name(text.data() + first.start, first.end - first.start);
        if (is_definition_word(Token{TokenKind::ident(name), first.start, first.end})) {
            return false;
        }
    }

    // The label reading notes a label of code before the body is read. A
    // label before a definition word would name a value instead, but every
    // definition word has a directive or block row, for which the word was
    // refused above.
    if (labelled && parser.dead_depth == 0) {
        const bool code = true;
        if (parser.uncertain_depth > 0) {
            note_uncertain_label_definition(parser, label.text, label.local != 0, code);
        } else {
            note_label_definition(parser, label.text, label.local != 0, code);
        }
    }

    // The operands are made where their list keeps them, in the lane the
    // list would choose for their records.
    const bool top_level = run.top_level;
    std::uint8_t rank = top_level ? 2 : 0;
    for (std::size_t i = 0; i < line.count; ++i) {
        rank = std::min(rank, plain_lane_rank(line.operands[i].shape));
    }
    block_pool::Lane lane = lane_of_rank[rank];
    if (run.passing_lane && line.count == 1 && line.operands[0].shape == PlainShape::Name &&
        !line.operands[0].local && passing_word(written)) {
        lane = block_pool::Lane::Passing;
    }
    const std::string_view base(written.data(), facts->base_length);
    if (!facts->tables.mnemonic && line.count >= 2 &&
        keeps_operands_in_text(parser, top_level, base, *facts)) [[unlikely]] {
        Statement& statement = out.emplace_back(
            make_body(InstructionBody{{base, OperandList(), 0, facts->size}}), label,
            labelled ? label.start : line.word_start, line.newline + 1);
        statement.set_operands_in_text();
        newline = line.newline;
        return true;
    }
    struct MakeBody {
        std::string_view mnemonic;
        const PlainLine& line;
        std::string_view text;
        block_pool::Lane lane;
        OptionalSize size;
        operator InstructionBody() const {
            auto make = [this](Operand* slot, std::size_t i) {
                ::new (slot) Operand(make_operand<0>(line.operands[i], text));
            };
            return InstructionBody{
                {mnemonic, OperandList::made_in_place(line.count, lane, make), 0, size}};
        }
    };
    Statement& statement = out.emplace_back(std::in_place_type<InstructionBody>,
                                            MakeBody{base, line, text, lane, facts->size}, label);
    assert(lane == block_pool::Lane::Passing ||
           lane == operand_lane(body_payload<InstructionBody>(statement.body)->operands,
                                top_level));
    statement.start = labelled ? label.start : line.word_start;
    statement.end = line.newline + 1;
    newline = line.newline;
    return true;
}

// What every line read directly needs of the parser, which reading one
// changes for no line after it.
bool may_read_directly(const Parser& parser) noexcept {
    return parser.line_lexer && shortcut_enabled(Shortcut::DirectLines) &&
           parser.opsyn_aliases.empty() && parser.options.easyrider_syntax == 0 &&
           parser.expression_depth < expression_depth_limit;
}

// The plain lines from the one that starts at `start`, up to one that is
// not plain. What the loop calls in this file is built into it, short of
// the equate and data lines kept out of line: most lines of a large source
// come through here.
[[gnu::flatten]] bool read_direct_run(Parser& parser, std::uint32_t start, StatementList& out,
                                      std::size_t until) {
    std::uint32_t newline = 0;
    bool any = false;
    const RunFacts run(parser);
    while (out.size() < until && read_direct_line(parser, run, start, out, newline)) {
        // The first line leaves the state every line read directly leaves;
        // after the others only the lexer and the held Newline move on.
        if (!any) {
            drop_line_state(parser);
            any = true;
        }
        start = newline + 1;
    }
    if (any) {
        move_past_direct_lines(parser, start - 1);
    }
    return any;
}

// The operand at `pos` of a line the direct reading found plain, by its
// first character, with the fields `LineScan::operand` sets: the checks it
// made need not be made again, and with no register alias a register is
// what its name spells. False for a form it could not have read.
bool read_plain_operand_again(std::string_view text, std::uint32_t& pos, PlainOperand& operand) {
    const auto name_end = [text](std::uint32_t from) {
        while (ascii_name_chars[static_cast<unsigned char>(text[from])]) {
            ++from;
        }
        return from;
    };
    const auto digits = [text](std::uint32_t from, std::uint32_t& to, std::uint64_t& value) {
        value = 0;
        to = from;
        while (text[to] >= '0' && text[to] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[to] - '0');
            ++to;
        }
        return to != from;
    };
    const auto group = [text, &name_end](std::uint32_t open, std::uint8_t& reg,
                                         std::uint32_t& close) {
        if (text[open] != '(') {
            return false;
        }
        const std::uint32_t name = open + 1;
        const std::uint32_t name_stop = name_end(name);
        const RegisterRef ref = parse_register_name(text.substr(name, name_stop - name));
        if (text[name_stop] != ')' || ref.kind != RegisterKind::Address) {
            return false;
        }
        reg = ref.number;
        close = name_stop + 1;
        return true;
    };
    const std::uint32_t start = pos;
    std::uint32_t end = start;
    operand.start = start;
    const char c = text[start];
    if (c == '#') {
        operand.negative = text[start + 1] == '-';
        operand.value_start = operand.negative ? start + 2 : start + 1;
        if (digits(operand.value_start, end, operand.value)) {
            operand.shape = PlainShape::Immediate;
        } else if (operand.negative) {
            return false;
        } else {
            end = name_end(start + 1);
            operand.shape = PlainShape::ImmediateName;
            operand.local = is_numeric_local_label(text.substr(start + 1, end - start - 1));
        }
        operand.value_end = end;
    } else if (c == '(') {
        if (!group(start, operand.reg, end)) {
            return false;
        }
        operand.shape = PlainShape::Indirect;
        if (text[end] == '+') {
            operand.shape = PlainShape::PostIncrement;
            ++end;
        }
    } else if (c == '-' && group(start + 1, operand.reg, end)) {
        operand.shape = PlainShape::PreDecrement;
    } else if ((c >= '0' && c <= '9') || c == '-') {
        operand.negative = c == '-';
        operand.value_start = operand.negative ? start + 1 : start;
        if (!digits(operand.value_start, end, operand.value)) {
            return false;
        }
        operand.value_end = end;
        operand.shape = PlainShape::Number;
        if (text[end] == '(') {
            if (!group(end, operand.reg, end)) {
                return false;
            }
            operand.shape = PlainShape::Displacement;
        }
    } else {
        end = name_end(start);
        const std::string_view name = text.substr(start, end - start);
        operand.value_start = start;
        operand.value_end = end;
        operand.shape = PlainShape::Name;
        if (name.size() <= 3) {
            if (const RegisterNumber data = is_data_register_name(name); data.found) {
                operand.shape = PlainShape::DataRegister;
                operand.reg = data.number;
            } else if (const auto address = parse_address_register_name(name)) {
                operand.shape = PlainShape::AddressRegister;
                operand.reg = *address;
            }
        }
        if (operand.shape == PlainShape::Name) {
            operand.local = is_numeric_local_label(name);
        }
    }
    if (end == start) {
        return false;
    }
    operand.end = end;
    pos = end;
    return true;
}

// The operands of the statement that starts at `start` on a line the
// direct reading found plain, with its '\n' at `newline`: a statement with
// a label starts the line, one without starts at its word.
bool read_plain_line_again(std::string_view text, std::uint32_t start, std::uint32_t newline,
                           PlainLine& line) {
    std::uint32_t pos = start;
    const auto skip_blanks = [text, &pos] {
        while (is_plain_blank(text[pos])) {
            ++pos;
        }
    };
    if (start == 0 || text[start - 1] == '\n') {
        while (text[pos] != ':') {
            if (pos == newline) {
                return false;
            }
            ++pos;
        }
        ++pos;
        skip_blanks();
    }
    while (pos < newline && !is_plain_blank(text[pos]) && text[pos] != ';') {
        ++pos;
    }
    skip_blanks();
    line.count = 0;
    while (pos < newline && text[pos] != ';') {
        if (line.count == max_plain_operands ||
            !read_plain_operand_again(text, pos, line.operands[line.count])) {
            return false;
        }
        ++line.count;
        skip_blanks();
        if (text[pos] != ',') {
            break;
        }
        ++pos;
        skip_blanks();
    }
    return true;
}

} // namespace

bool TextOperands::begin_reading(std::string_view text, std::uint32_t start,
                                 std::uint32_t end) noexcept {
    if (count_ != 0) {
        clear();
    }
    return start < end && end <= text.size() && text[end - 1] == '\n';
}

bool TextOperands::read(std::string_view text, std::uint32_t start, std::uint32_t end) {
    if (!begin_reading(text, start, end)) {
        return false;
    }
    PlainLine line;
    if (!read_plain_line_again(text, start, end - 1, line)) {
        return false;
    }
    static_assert(max_plain_operands == capacity);
    for (std::size_t i = 0; i < line.count; ++i) {
        ::new (bytes_ + i * sizeof(Operand)) Operand(make_operand<1>(line.operands[i], text));
        ++count_;
    }
    return true;
}

namespace {

// "(aN)" at `at`, written with a plain register number.
bool written_address_group(std::string_view text, std::uint32_t at) noexcept {
    return text[at] == '(' && (text[at + 1] | 0x20) == 'a' && text[at + 2] >= '0' &&
           text[at + 2] <= '7' && text[at + 3] == ')';
}

// The bytes that end a word or an operand of a plain line: a blank, a
// comma, a comment or the line's end.
constexpr std::array<bool, 256> plain_stops = [] {
    std::array<bool, 256> stops{};
    for (const char c : {' ', '\t', ',', ';', '\n'}) {
        stops[static_cast<unsigned char>(c)] = true;
    }
    return stops;
}();

std::uint32_t plain_stop_from(std::string_view text, std::uint32_t pos) noexcept {
    while (!plain_stops[static_cast<unsigned char>(text[pos])]) {
        ++pos;
    }
    return pos;
}

// The end of the operand at `pos` of a plain line when its record is taken
// as written (see TextOperands::read_spans); `pos` itself when it is not.
[[gnu::always_inline]] inline std::uint32_t written_operand_end(std::string_view text,
                                                                std::uint32_t pos) {
    const std::uint32_t end = plain_stop_from(text, pos);
    const char c = text[pos];
    const std::uint32_t size = end - pos;
    if (c == '#') {
        return end;
    }
    if (c == '(') {
        return (size == 4 || (size == 5 && text[pos + 4] == '+')) &&
                       written_address_group(text, pos)
                   ? end
                   : pos;
    }
    if (c == '-' && size == 5 && written_address_group(text, pos + 1)) {
        return end;
    }
    // A number, with a '-' before it or not, alone or before an address
    // group.
    const std::uint32_t digits = c == '-' ? pos + 1 : pos;
    if (text[digits] >= '0' && text[digits] <= '9') {
        std::uint32_t digit_end = digits;
        while (text[digit_end] >= '0' && text[digit_end] <= '9') {
            ++digit_end;
        }
        return digit_end == end || (end - digit_end == 4 && written_address_group(text, digit_end))
                   ? end
                   : pos;
    }
    if (c == '-') {
        return pos;
    }
    // A name: an address unless it names a register, which must be spelled
    // as its record reads back.
    if (size == 2 && ((c | 0x20) == 'd' || (c | 0x20) == 'a') && text[pos + 1] >= '0' &&
        text[pos + 1] <= '7') {
        return end;
    }
    const std::string_view name(text.data() + pos, size);
    if (size <= 3 && (is_data_register_name(name).found || parse_address_register_name(name))) {
        return pos;
    }
    return end;
}

} // namespace

std::optional<std::uint32_t> TextOperands::spans_word_end(std::string_view text,
                                                          std::uint32_t start,
                                                          std::uint32_t end) noexcept {
    if (start >= end || end > text.size() || text[end - 1] != '\n') {
        return std::nullopt;
    }
    std::uint32_t pos = start;
    if (start == 0 || text[start - 1] == '\n') {
        // The label's name and its colon.
        while (ascii_name_chars[static_cast<unsigned char>(text[pos])]) {
            ++pos;
        }
        if (text[pos] != ':') {
            return std::nullopt;
        }
        ++pos;
        while (is_plain_blank(text[pos])) {
            ++pos;
        }
    }
    return plain_stop_from(text, pos);
}

bool TextOperands::read_spans(std::string_view text, std::uint32_t start, std::uint32_t end) {
    if (count_ != 0) {
        clear();
    }
    const std::optional<std::uint32_t> word_end = spans_word_end(text, start, end);
    if (!word_end) {
        return false;
    }
    std::uint32_t pos = *word_end;
    const auto skip_blanks = [text, &pos] {
        while (is_plain_blank(text[pos])) {
            ++pos;
        }
    };
    skip_blanks();
    // Records of the empty kind own nothing: those made before a form
    // refused are let go with the count.
    spans_only_ = true;
    std::uint32_t count = 0;
    while (text[pos] != '\n' && text[pos] != ';') {
        const std::uint32_t operand_end = written_operand_end(text, pos);
        if (count == capacity || operand_end == pos) {
            spans_only_ = false;
            return false;
        }
        ::new (bytes_ + count * sizeof(Operand))
            Operand(Operand::make(EmptyOperand{}, ExprSpan{pos, operand_end}));
        ++count;
        pos = operand_end;
        skip_blanks();
        if (text[pos] != ',') {
            break;
        }
        ++pos;
        skip_blanks();
    }
    count_ = count;
    return true;
}

void TextOperands::clear() noexcept {
    if (!spans_only_) {
        Operand* const operands = std::launder(reinterpret_cast<Operand*>(bytes_));
        for (std::size_t i = 0; i < count_; ++i) {
            operands[i].~Operand();
        }
    }
    count_ = 0;
    spans_only_ = false;
}

bool parse_direct_lines(Parser& parser, StatementList& out, std::size_t until) {
    if (!may_read_directly(parser) || parser.cursor + 1 != parser.tokens.size()) {
        return false;
    }
    const LexerState& lexer = *parser.line_lexer;
    const Token& held = parser.tokens[parser.cursor];
    if (!held.kind.is(TokenTag::Newline) || lexer.pos != held.end) {
        return false;
    }
    return read_direct_run(parser, static_cast<std::uint32_t>(lexer.pos), out, until);
}

bool parse_direct_first_lines(Parser& parser, StatementList& out, std::size_t until) {
    if (!may_read_directly(parser) || parser.tokens.size() != 0 || parser.line_lexer->pos != 0) {
        return false;
    }
    return read_direct_run(parser, 0, out, until);
}

namespace {

// read_written_number_items for items of `Width` bytes.
template <std::uint32_t Width>
std::size_t read_number_items(const char*& first, std::span<std::uint8_t> out) noexcept {
    // The direct reading took every item as a plain number, with blanks
    // around the commas and nothing but a comment or the line end after the
    // last: the digits are read as it read them, without its checks.
    const char* at = first;
    std::size_t written = 0;
    while (written + Width <= out.size()) {
        if (Width == 1) {
            if (const unsigned byte = hex_byte_item(at); byte != hex_none) {
                out[written++] = static_cast<std::uint8_t>(byte);
                at += 4;
                while (is_plain_blank(*at)) {
                    ++at;
                }
                continue;
            }
        }
        const std::uint64_t value = *at == '$' ? hex_digits_value(++at, most_hex_digits)
                                               : decimal_digits_value(at, most_decimal_digits);
        for (std::uint32_t k = Width; k-- > 0;) {
            out[written++] = static_cast<std::uint8_t>(value >> (8 * k));
        }
        while (is_plain_blank(*at)) {
            ++at;
        }
        if (*at != ',') {
            first = nullptr;
            return written;
        }
        ++at;
        while (is_plain_blank(*at)) {
            ++at;
        }
    }
    first = at;
    return written;
}

} // namespace

std::size_t read_written_number_items(const char*& first, std::uint32_t width,
                                     std::span<std::uint8_t> out) noexcept {
    switch (width) {
    case 1: return read_number_items<1>(first, out);
    case 2: return read_number_items<2>(first, out);
    default: assert(width == 4); return read_number_items<4>(first, out);
    }
}

} // namespace asm_core
