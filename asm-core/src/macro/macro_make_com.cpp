/*
 * Turns a byte pattern and a text into the source lines of a data record, and separately tests
 * whether a macro body holds a SETSTR statement. For the record, make_com_record has
 * encode_pattern reduce hex pairs or groups of eight bits to known-bit masks and values;
 * encode_element writes each as one to three bytes, which are then printed as DC lines. For the
 * test, body_uses_setstr blanks block comments over the whole body, then judges each line by its
 * words. No state is kept between calls: the caller supplies the number that tells one record's
 * labels from another's.
 */
#include "asm-core/src/macro/macro_make_com.hpp"

#include <vector>

#include <fmt/format.h>

#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/util/line_chars.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

// Pattern bytes that escape the others: AA matches any byte, AB starts a
// byte with wildcard bits (followed by its mask and value).
constexpr std::uint8_t any_byte = 0xAA;
constexpr std::uint8_t masked_byte = 0xAB;

// '?' gives none like any other non-digit, so encode_pattern has to test for the wildcard itself.
std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// One pattern element from its known-bit mask and value.
void encode_element(std::vector<std::uint8_t>& out, unsigned mask, unsigned value) {
    if (mask == 0) {
        out.push_back(any_byte);
    } else if (mask == 0xFF) {
        out.push_back(static_cast<std::uint8_t>(value));
        if (value == any_byte) out.push_back(any_byte);
        // A literal AB is written AB 00. That cannot be taken for a masked byte, because a mask of
        // 0 is emitted as AA and never follows AB.
        if (value == masked_byte) out.push_back(0x00);
    } else {
        out.push_back(masked_byte);
        out.push_back(static_cast<std::uint8_t>(mask));
        out.push_back(static_cast<std::uint8_t>(value));
    }
}

// Encodings of all elements; none when the pattern is not valid. `first_size`
// is the length of the first element's encoding.
std::optional<std::vector<std::uint8_t>> encode_pattern(std::string_view pattern,
                                                        std::size_t& first_size) {
    std::vector<std::uint8_t> out;
    std::size_t elements = 0;
    // Has to run after encode_element, since it takes the output length at that moment as the
    // first element's size.
    auto note_first = [&]() {
        if (++elements == 1) first_size = out.size();
    };
    if (pattern.starts_with('$')) {
        const std::string_view digits = pattern.substr(1);
        // Digits are read in pairs, and a last digit without a partner is not read: "$4E7" gives
        // 4E alone, "$4" gives no element and so none.
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
            const char high = digits[i];
            const char low = digits[i + 1];
            const auto h = hex_digit(high);
            const auto l = hex_digit(low);
            if (high == '?' && low == '?') {
                encode_element(out, 0x00, 0);
            } else if (high == '?' && l) {
                encode_element(out, 0x0F, *l);
            } else if (h && low == '?') {
                encode_element(out, 0xF0, *h << 4);
            } else if (h && l) {
                encode_element(out, 0xFF, (*h << 4) | *l);
            } else {
                return std::nullopt;
            }
            note_first();
        }
    } else if (pattern.starts_with('%')) {
        const std::string_view bits = pattern.substr(1);
        for (std::size_t i = 0; i + 8 <= bits.size(); i += 8) {
            unsigned mask = 0;
            unsigned value = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                const char c = bits[i + k];
                mask <<= 1;
                value <<= 1;
                if (c == '0' || c == '1') {
                    mask |= 1;
                    value |= c == '1' ? 1 : 0;
                } else if (c != '?') {
                    return std::nullopt;
                }
            }
            encode_element(out, mask, value);
            note_first();
        }
    } else {
        return std::nullopt;
    }
    if (elements == 0) {
        return std::nullopt;
    }
    return out;
}

// Block comments become blanks (line feeds kept), outside quotes that end at
// their own quote character or at the line's end.
std::string blank_block_comments(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    bool in_comment = false;
    char quote = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        const char next = i + 1 < body.size() ? body[i + 1] : '\0';
        if (in_comment) {
            if (c == '*' && next == '/') {
                out.push_back(' ');
                in_comment = false;
                ++i;
            } else {
                out.push_back(c == '\n' ? '\n' : ' ');
            }
            continue;
        }
        if (quote != 0) {
            if (c == quote || c == '\n') quote = 0;
            out.push_back(c);
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            out.push_back(c);
        } else if (c == '/' && next == '*') {
            out.push_back(' ');
            in_comment = true;
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool starts_comment_word(std::string_view word) {
    return word.starts_with('#') || word.starts_with('*') || word.starts_with('|') ||
           word.starts_with("//");
}

// The line with strings blanked (an opening quote kept as '_') and any
// comment cut off.
std::string blank_strings(std::string_view line) {
    // The '_' lets a string count as a word: setstr "a" still has the two words is_setstr_line
    // asks for. Comment characters inside a string do not cut the line. '*' never cuts it either,
    // since it can also stand inside an expression.
    std::string out;
    out.reserve(line.size());
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            out.push_back(' ');
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            out.push_back('_');
        } else if (c == ';' || c == '#' || c == '|' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
            break;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The words are views into the line, so the caller must keep that text alive while using them.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_line_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_line_blank(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool is_statement_keyword(std::string_view label) {
    // The size suffix is dropped before the lookup, so "move.l" is looked up as "move"; a name
    // without a dot is taken whole.
    const UpperName upper = upper_name_32(label.substr(0, label.find('.')));
    return is_instruction_mnemonic(upper) || is_directive_name(upper);
}

bool is_setstr_line(std::string_view line) {
    while (!line.empty() && is_line_blank(line.front())) line.remove_prefix(1);
    if (line.starts_with(';') || line.starts_with('*') || line.starts_with('#') ||
        line.starts_with('|') || line.starts_with("//")) {
        return false;
    }
    const std::string blanked = blank_strings(line);
    const std::vector<std::string_view> words = split_words(blanked);
    if (words.empty() || starts_comment_word(words[0])) {
        return false;
    }
    // Directive-first form: "setstr name,5" has two words, and a bare "setstr" without an operand
    // does not count.
    if (equal_ignoring_ascii_case(words[0], "setstr")) {
        return words.size() >= 2;
    }
    std::string_view label = words[0];
    const bool colon = label.ends_with(':');
    while (label.ends_with(':')) label.remove_suffix(1);
    if (colon && equal_ignoring_ascii_case(label, "setstr")) {
        return false;  // "setstr:" is a label, never the directive
    }
    // Label-first form, as in "name setstr 5", needs a third word as operand. In "jsr setstr + 4"
    // the second word is itself an operand, so a mnemonic or directive in first place rules the
    // line out.
    return words.size() >= 3 && !starts_comment_word(words[1]) &&
           equal_ignoring_ascii_case(words[1], "setstr") && !is_statement_keyword(label);
}

} // namespace

// The text is inserted as given, so it must already be a valid DC.B operand, quotes included. The
// label names differ only by n, so two records with the same n would define the same labels.
std::optional<std::string> make_com_record(std::string_view pattern, std::string_view text,
                                           std::uint32_t n) {
    std::size_t first_size = 0;
    const auto encoded = encode_pattern(trim_line_blanks(pattern), first_size);
    if (!encoded) {
        return std::nullopt;
    }
    const std::uint8_t first = encoded->front();
    // An escape byte first is repeated at the start of the rest, so that the
    // rest can be read as a pattern of its own.
    const std::size_t rest_from = (first == any_byte || first == masked_byte) ? 0 : first_size;
    // The word holds the record's length, itself included. The byte after the first pattern byte
    // holds the count of rest bytes: for "$4E71" it lies at offset 3 and .L_com at 5, so 5-3-1 =
    // 1.
    std::string out = fmt::format(" DC.W .L_end_{0}-*\n DC.B ${1:02X}\n DC.B (.L_com_{0}-*)-1\n",
                                  n, first);
    // With "$4E" there is no rest; the line is left out, as a DC.B would have no operand, and the
    // count comes out as 0.
    if (rest_from < encoded->size()) {
        out += " DC.B ";
        for (std::size_t i = rest_from; i < encoded->size(); ++i) {
            if (i > rest_from) out.push_back(',');
            out += fmt::format("${:02X}", (*encoded)[i]);
        }
        out.push_back('\n');
    }
    out += fmt::format(".L_com_{0}:\n DC.B {1},0\n EVEN\n.L_end_{0}:\n", n, text);
    return out;
}

bool body_uses_setstr(std::string_view body) {
    // Block comments can span lines, so they must go before the body is cut into lines; otherwise
    // a SETSTR inside one would count.
    const std::string blanked = blank_block_comments(body);
    const std::string_view text = blanked;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (is_setstr_line(line)) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}

} // namespace asm_core
