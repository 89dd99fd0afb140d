/*
 * Turns the string value of a data operand into expressions appended to `out`, all carrying the
 * same source span. A plain value is packed byte by byte into integers of the operand size. In a
 * list each item is judged alone: a number or a name becomes one expression, and other text is
 * encoded as Atari bytes and packed the same way.
 */
#include "asm-core/src/eval/data_strings.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <optional>
#include <string_view>

#include "asm-core/src/util/line_chars.hpp"
#include "atari-text/src/codec.hpp"

namespace asm_core {

namespace {

// The whole text as an unsigned number in `base`; none when it is empty,
// holds anything but digits or does not fit in 64 bits.
std::optional<std::uint64_t> unsigned_value(std::string_view digits, int base) noexcept {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // `from_chars` stops at the first foreign character without an error, so the end must be
    // checked too.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// True for empty text, so callers must deal with emptiness themselves.
bool all_of(std::string_view text, bool (*test)(char)) noexcept {
    return std::all_of(text.begin(), text.end(), test);
}

bool is_binary_digit(char c) noexcept {
    return c == '0' || c == '1';
}

// `$hex`, `%binary` or a decimal number with an optional sign. A hex or
// binary number too large for 64 bits is 0; a decimal one is no number.
std::optional<std::int64_t> item_number(std::string_view item) noexcept {
    if (item.size() > 1 && (item[0] == '$' || item[0] == '%')) {
        const bool hex = item[0] == '$';
        std::string_view digits = item.substr(1);
        if (!all_of(digits, hex ? is_ascii_hex_digit : is_binary_digit)) {
            return std::nullopt;
        }
        // The 64 bits are kept as they are: sixteen hex F digits give -1, while seventeen don't
        // fit and give 0.
        return std::bit_cast<std::int64_t>(unsigned_value(digits, hex ? 16 : 2).value_or(0));
    }
    if (!item.empty() && item[0] == '-') {
        std::string_view digits = item.substr(1);
        if (digits.empty() || !all_of(digits, is_decimal_digit)) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        // Parsed with its sign, so the lowest 64-bit value, whose magnitude has no positive
        // counterpart, is still accepted.
        auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
        if (error != std::errc() || end != item.data() + item.size()) {
            return std::nullopt;
        }
        return value;
    }
    // A lone "+" leaves no digits; it passes the digit test, but `unsigned_value` refuses it.
    std::string_view digits = !item.empty() && item[0] == '+' ? item.substr(1) : item;
    if (!all_of(digits, is_decimal_digit)) {
        return std::nullopt;
    }
    if (auto value = unsigned_value(digits, 10)) {
        return std::bit_cast<std::int64_t>(*value);
    }
    return std::nullopt;
}

// '$' may continue a name but not start one, where it marks a hex number.
bool starts_name(char c) noexcept {
    return is_ascii_alpha(c) || c == '.' || c == '@' || c == '_';
}

bool continues_name(char c) noexcept {
    return starts_name(c) || is_decimal_digit(c) || c == '$';
}

bool is_name_shaped(std::string_view item) noexcept {
    return !item.empty() && starts_name(item[0]) && all_of(item.substr(1), continues_name);
}

void pack_text(m68k::OpSize size, std::string_view text, std::uint32_t start, std::uint32_t end,
               std::vector<Expr>& out) {
    atari_text::EncodedBytes bytes = atari_text::encode_atari_text(text);
    pack_data_bytes(size, bytes.bytes(), start, end, out);
}

} // namespace

// Packs big-endian, first byte highest. As words, the bytes 41 42 43 (hex) become 0x4142 and
// 0x4300. A size that isn't an integer size appends nothing.
void pack_data_bytes(m68k::OpSize size, std::span<const std::uint8_t> bytes, std::uint32_t start,
                     std::uint32_t end, std::vector<Expr>& out) {
    if (!m68k::is_integer_op_size(size)) {
        return;
    }
    const std::size_t group = m68k::op_size_bytes(size);
    // Rounds up so that a short last group is counted: three bytes in words give (3 + 1) / 2 = 2.
    out.reserve(out.size() + (bytes.size() + group - 1) / group);
    for (std::size_t i = 0; i < bytes.size(); i += group) {
        // A short last group is filled with zero bytes on the right.
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < group; ++k) {
            value = (value << 8) | (i + k < bytes.size() ? bytes[i + k] : 0u);
        }
        out.push_back(Expr::integer(value, {start, end}));
    }
}

void encode_data_string_operands(m68k::OpSize size, const StringValue& value, std::uint32_t start,
                                 std::uint32_t end, std::vector<Expr>& out) {
    if (!value.is_list()) {
        pack_data_bytes(size, value.bytes, start, end, out);
        return;
    }
    // Each item is packed separately, so a short group is filled up at the end of its item and
    // never takes bytes from the next.
    for (const std::string& raw : value.items) {
        // Trimming serves only to recognise numbers and names; text is packed from `raw`, with its
        // outer blanks.
        const std::string_view item = trim_unicode_space(raw);
        if (item.empty()) {
            // Blanks alone are data too; an empty item is nothing.
            pack_text(size, raw, start, end, out);
        } else if (auto number = item_number(item)) {
            // One expression whatever the size, with no range check here: 300 stays 300 even for
            // bytes.
            out.push_back(Expr::integer(*number, {start, end}));
        } else if (is_name_shaped(item)) {
            if (item[0] == '.') {
                // A local name: every leading dot goes.
                const std::size_t dots = std::min(item.find_first_not_of('.'), item.size());
                out.push_back(Expr::local_symbol(item.substr(dots), {start, end}));
            } else {
                out.push_back(Expr::symbol(item, {start, end}));
            }
        } else {
            pack_text(size, raw, start, end, out);
        }
    }
}

} // namespace asm_core
