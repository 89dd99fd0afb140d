/*
 * Recognises labels, equates and macro headers in single source lines, working from text alone
 * without assembling. A line is cut to its code and split at blanks, and each token is reduced to
 * an upper-case keyword form that is looked up in the assembler's keyword tables or in small
 * sorted sets here. The hard case is a keyword in column one, which may be an operation or a
 * label; the token after it decides. Tokens are views into the caller's text, while reported
 * columns count UTF-16 units of the full line, so callers pass both the code and the line it came
 * from.
 */
#include "asm/src/lsp/line_recognisers.hpp"

#include <algorithm>
#include <array>

#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/parse/head.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm/src/lsp/document.hpp"
#include "atari-text/src/unicode_letter_digit.hpp"
#include "atari-text/src/utf8.hpp"
#include "host/src/whitespace.hpp"

namespace asm_tool::lsp {
namespace {

// The instruction and directive words are the assembler's own, as its
// parser reads a column-one word in the dialect a document's analysis takes
// when nothing marks another (Motorola syntax, not Devpac, not GNU), with no
// macros and no OPSYN aliases known. The smaller sets below are the server's.
const asm_core::ParseOptions& word_options() {
    // Built on the first call and shared by later ones, since the profile depends on nothing in
    // the document.
    static const asm_core::ParseOptions options =
        asm_core::dialect_pass_profile(asm_core::Dialect::Vasm);
    return options;
}

// Directives that the parser still takes for a label when they stand alone
// in column one: a definition or an error with nothing to act on, and a data
// word with no data.
constexpr std::string_view kLoneLabelDirectives[] = {
    "ASCII", "ASCIZ", "BYTE", "EQU", "ERROR", "FAIL",  "GET",    "LOC",  "LONG",
    "PIC",   "REG",   "REP",  "SET", "SHORT", "SPACE", "STRING", "WORD",
};

// Directives that the parser takes for a label before a name that is no
// keyword.
constexpr std::string_view kLabelBeforeNameDirectives[] = {"ERROR", "FAIL", "PIC"};

constexpr std::string_view kSectionWords[] = {"BSS", "CODE", "DATA", "FINI", "INIT", "TEXT"};

constexpr std::string_view kCpuWords[] = {"56001", "68000", "68010", "68020", "68030",
                                          "68040", "68060", "68851", "68881", "68882"};

constexpr std::string_view kDefinitionWords[] = {"=", "EQU", "EQUR", "FEQU", "REG", "SET"};

constexpr std::string_view kConditionalWords[] = {"ELIF", "ELSE", "ELSEC", "ELSEIF", "ENDC", "ENDIF"};

// in_word_set uses a binary search, which would miss words in an unsorted set. A word added out of
// order stops the build here; note that = sorts before the letters.
static_assert(std::ranges::is_sorted(kLoneLabelDirectives) &&
              std::ranges::is_sorted(kLabelBeforeNameDirectives) &&
              std::ranges::is_sorted(kSectionWords) && std::ranges::is_sorted(kCpuWords) &&
              std::ranges::is_sorted(kDefinitionWords) &&
              std::ranges::is_sorted(kConditionalWords));

template <std::size_t N>
bool in_word_set(const std::string_view (&set)[N], std::string_view word) {
    return std::binary_search(std::begin(set), std::end(set), word);
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// The result is empty or a prefix of the line, so a byte offset in it is also an offset in the
// line. A star counts as a comment when it is the first non-blank character, even if indented.
std::string_view code_part(std::string_view line) {
    const std::string_view rest = host::trim_unicode_whitespace_start(line);
    if (!rest.empty() && rest.front() == '*') return {};
    return line.substr(0, line.find(';'));
}

std::string_view trim_blanks(std::string_view text) { return host::trim_unicode_whitespace(text); }

bool starts_with_blank(std::string_view text) { return host::unicode_whitespace_length(text) > 0; }

// Blanks are Unicode whitespace and may take several bytes, so the scan advances by the measured
// length. start is npos between tokens, which lets runs of blanks yield no empty tokens. The views
// are valid only while the text behind them lives.
std::vector<std::string_view> split_tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    std::size_t start = std::string_view::npos;
    while (at < text.size()) {
        const std::size_t blank = host::unicode_whitespace_length(text.substr(at));
        if (blank > 0) {
            if (start != std::string_view::npos) tokens.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
            at += blank;
        } else {
            if (start == std::string_view::npos) start = at;
            ++at;
        }
    }
    if (start != std::string_view::npos) tokens.push_back(text.substr(start));
    return tokens;
}

// Each run of blanks between tokens becomes one space. A first index at or past the end gives an
// empty string.
std::string join_tokens(const std::vector<std::string_view>& tokens, std::size_t first) {
    std::string joined;
    for (std::size_t i = first; i < tokens.size(); ++i) {
        if (i > first) joined.push_back(' ');
        joined.append(tokens[i]);
    }
    return joined;
}

// Leading dots are dropped and the rest is upper-cased: .dc.b gives DC.B. A token of dots alone,
// or an empty one, gives an empty string.
std::string keyword_form(std::string_view token) {
    const std::size_t first = token.find_first_not_of('.');
    return asm_core::ascii_upper_string(first == std::string_view::npos ? std::string_view()
                                                                        : token.substr(first));
}

// Cuts at the first dot, so DC.B gives DC and a form without a dot comes back whole. The result
// points into the argument; keep the string from keyword_form in a named variable while using it.
std::string_view keyword_base(std::string_view form) { return form.substr(0, form.find('.')); }

std::string_view strip_leading(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    return text;
}

std::string_view without_trailing_colons(std::string_view text) {
    while (!text.empty() && text.back() == ':') text.remove_suffix(1);
    return text;
}

// The search works in bytes and the result is converted: in "éb", b is at byte 2 but column 1. The
// fallback is returned unchanged, so it must already be a column.
std::uint32_t first_occurrence_column(std::string_view line, std::string_view text,
                                      std::uint32_t fallback, std::size_t from) {
    if (from > line.size()) return fallback;
    const std::size_t at = line.find(text, from);
    if (at == std::string_view::npos) return fallback;
    return utf16_len(line.substr(0, at));
}

// Steps back over UTF-8 continuation bytes to the first byte of the character that ends at `at`.
// Requires at to be at least 1, because at - 1 is unsigned and would wrap at 0.
std::size_t char_start_before(std::string_view text, std::size_t at) {
    std::size_t start = at - 1;
    while (start > 0 && atari_text::utf8::is_continuation(static_cast<std::uint8_t>(text[start]))) --start;
    return start;
}

char32_t char_before(std::string_view text, std::size_t at) {
    return atari_text::utf8::decode_at(text, char_start_before(text, at)).code_point;
}

std::string ascii_lower_string(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = asm_core::to_ascii_lower(c);
    return lower;
}

bool is_letter_or_digit(char32_t c) { return atari_text::is_unicode_letter_or_digit(c); }

// Accepts a lone $, or $ with an optional sign and hex digits, as in $1F or $-10. A name such as
// $loop fails the digit test. The parser then gets the text with its sign and must accept the
// value as well.
bool is_dollar_literal(std::string_view token) {
    if (token.empty() || token.front() != '$') return false;
    std::string_view rest = token.substr(1);
    if (rest.empty()) return true;
    if (rest.front() == '+' || rest.front() == '-') rest.remove_prefix(1);
    if (rest.empty() || !std::ranges::all_of(rest, is_hex_digit)) return false;
    return asm_core::parse_radix_number(token.substr(1), 16).has_value();
}

// Expects an upper-case word without its suffix. The CPU numbers are added to the parser's
// directives, so 68020 counts as a directive too; column_one_form has to allow for that.
bool is_directive_keyword(std::string_view upper_word) {
    static const asm_core::NameSet no_macros;
    return asm_core::is_dialect_directive(word_options(), no_macros, upper_word) ||
           in_word_set(kCpuWords, upper_word);
}

bool is_mnemonic_keyword(std::string_view upper_word) {
    return asm_core::is_instruction_mnemonic(upper_word);
}

bool is_operandless_mnemonic(std::string_view upper_word) {
    return asm_core::is_extended_mnemonic(upper_word);
}

bool is_lone_operandless_mnemonic(std::string_view upper_word) {
    return is_operandless_mnemonic(upper_word) &&
           !asm_core::is_rare_operandless(upper_word, word_options().gas_syntax != 0);
}

// Leading dots and suffixes are ignored, so .text and TEXT.x both match.
bool is_section_keyword(std::string_view token) {
    const std::string form = keyword_form(token);
    return in_word_set(kSectionWords, keyword_base(form));
}

bool is_cpu_keyword(std::string_view token) { return in_word_set(kCpuWords, keyword_form(token)); }

// Equate parsing passes false for with_macro; label parsing passes true, because a name before
// MACRO is not a label either.
bool is_definition_word(std::string_view form, bool with_macro) {
    return in_word_set(kDefinitionWords, form) || (with_macro && form == "MACRO");
}

bool is_conditional_word(std::string_view base) { return in_word_set(kConditionalWords, base); }

// Three spellings are local: .loop, @@1 and 10$.
bool is_local_label_name(std::string_view name) {
    return (!name.empty() && name.front() == '.') || (name.size() >= 2 && name.starts_with("@@")) ||
           (!name.empty() && name.back() == '$');
}

namespace {

// start is a UTF-16 column, and the last field is the column just past the name: a four-letter
// name at column 2 ends at 6.
LabelDef make_label(std::string_view name, std::uint32_t start) {
    return LabelDef{std::string(name), start, is_local_label_name(name), start + utf16_len(name)};
}

bool contains_blank(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (host::unicode_whitespace_length(text.substr(at)) > 0) return true;
    }
    return false;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_letter_or_digit(char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9');
}

// Whether a token starts with a register name, as "d0" or "a0,d1" do.
bool names_register(std::string_view token) {
    // The run stops at the first character that is no ASCII letter or digit, so d0-d7 is tested as
    // d0.
    std::size_t end = 0;
    while (end < token.size() && is_ascii_letter_or_digit(token[end])) ++end;
    return asm_core::is_register_name(token.substr(0, end));
}

// A name after FAIL, ERROR or PIC that makes them labels: FAIL and ERROR
// want a text, PIC wants ON or OFF.
bool names_other_word(std::string_view second) {
    // Quoted text and numbers are refused by their first character, so an ordinary FAIL with a
    // message stays a directive. ON and OFF are refused as the operands PIC takes.
    if (second.empty() || !(is_ascii_letter(second.front()) || second.front() == '_')) {
        return false;
    }
    const std::string second_form = keyword_form(second);
    const std::string_view second_base = keyword_base(second_form);
    return second_base != "ON" && second_base != "OFF";
}

// The second-token test of the column-1 form.
bool second_token_names_label(std::string_view second, bool admitted) {
    // An operation as the second token makes the first one a label, as in "move dc.b 1". A dotted
    // second token might be a local name used as an operand, so it counts only for first words the
    // caller admits, and then only if it is a conditional such as .endif.
    const std::string second_form = keyword_form(second);
    const std::string_view second_base = keyword_base(second_form);
    if (second.starts_with('.')) return admitted && is_conditional_word(second_base);
    return is_mnemonic_keyword(second_base) || is_directive_keyword(second_base);
}

// NoLabel still lets parse_label_definition try the line as a local name; NoLabelFinal ends the
// search.
enum class ColumnOneVerdict { Label, NoLabel, NoLabelFinal };

ColumnOneVerdict column_one_form(const std::vector<std::string_view>& tokens) {
    const std::string_view first = tokens[0];
    const std::size_t n = tokens.size();
    // "size equ 4" and "copy macro" define an equate and a macro, which have their own parsers.
    // This comes before the keyword tests so that a name that is also a keyword is handled the
    // same way.
    if (n >= 2 && is_definition_word(keyword_form(tokens[1]), true)) {
        return ColumnOneVerdict::NoLabelFinal;
    }
    // A register operand shows that the first word is an operation, as in "move d0,d1".
    if (n >= 2 && names_register(tokens[1])) {
        return ColumnOneVerdict::NoLabel;
    }
    const std::string form = keyword_form(first);
    const std::string_view base = keyword_base(form);
    auto verdict = [](bool label) { return label ? ColumnOneVerdict::Label : ColumnOneVerdict::NoLabel; };
    if (is_directive_keyword(base)) {
        // .END is taken for a label whatever follows it, unless one of the two tests above has
        // already decided. A plain END goes on through the directive rules.
        if (base == "END" && first.starts_with('.')) return ColumnOneVerdict::Label;
        if (base == "CSEG" || base == "DSEG" || base == "CSECT") {
            return ColumnOneVerdict::NoLabel;
        }
        if (n == 1) {
            return verdict(in_word_set(kLoneLabelDirectives, base));
        }
        // Must come before the second-token test: 68020 counts as a directive there, so "cpu
        // 68020" would turn CPU into a label.
        if ((base == "CPU" || base == "FPU" || base == "ARCH" || base == "PUSHCPU") &&
            is_cpu_keyword(tokens[1])) {
            return ColumnOneVerdict::NoLabel;
        }
        // Also ahead of the second-token test, which would take a section name that is itself a
        // directive as a sign that SECTION is a label.
        if (base == "SECTION" && is_section_keyword(tokens[1])) return ColumnOneVerdict::NoLabel;
        if (second_token_names_label(tokens[1], base == "EVEN")) {
            return ColumnOneVerdict::Label;
        }
        // "fail now" makes FAIL a label, while a quoted message after it does not.
        return verdict(in_word_set(kLabelBeforeNameDirectives, base) &&
                       names_other_word(tokens[1]));
    }
    if (is_mnemonic_keyword(base)) {
        // Alone on its line, a mnemonic that needs operands has nothing to work on and is read as
        // a label; one that stands without operands remains an instruction, apart from those the
        // parser counts as rare.
        if (n == 1) {
            return verdict(!is_lone_operandless_mnemonic(base));
        }
        return verdict(second_token_names_label(tokens[1], is_operandless_mnemonic(base)));
    }
    // Other words are labels unless they hold a comma, as an operand list does, or are dollar
    // literals.
    return verdict(first.find(',') == std::string_view::npos && !is_dollar_literal(first));
}

}  // namespace

// Tries three forms in order: a name before a colon, a word in column one, then a local name at
// any indent. code should be the comment-free part of line; line itself supplies the indentation
// and the columns.
std::optional<LabelDef> parse_label_definition(std::string_view line, std::string_view code) {
    const std::string_view trimmed = trim_blanks(code);
    if (line.empty() || trimmed.empty()) return std::nullopt;

    // A name before a colon.
    if (const std::size_t colon = code.find(':'); colon != std::string_view::npos) {
        // The text before the colon must be a single word, which rules out a colon inside an
        // operand, as in "dc.b ':'". That line then goes on to the later tests.
        const std::string_view head = trim_blanks(code.substr(0, colon));
        if (!head.empty() && !contains_blank(head)) {
            const auto after = split_tokens(code.substr(colon + 1));
            // "size: equ 4" is left to parse_equate_definition, which strips the colon itself.
            if (!after.empty() && is_definition_word(keyword_form(after[0]), true)) {
                return std::nullopt;
            }
            return make_label(head, first_occurrence_column(line, head, 0));
        }
    }

    // trimmed is not empty here, so there is at least one token, as column_one_form and tokens[0]
    // require.
    const std::vector<std::string_view> tokens = split_tokens(trimmed);
    if (!starts_with_blank(line)) {
        switch (column_one_form(tokens)) {
            case ColumnOneVerdict::Label: return make_label(tokens[0], 0);
            case ColumnOneVerdict::NoLabelFinal: return std::nullopt;
            case ColumnOneVerdict::NoLabel: break;
        }
    }

    // An indented (or column-1) local name.
    const std::string_view first = tokens[0];
    if (!first.starts_with('.') && !(first.size() >= 2 && first.starts_with("@@"))) {
        return std::nullopt;
    }
    // Dotted operations such as .dc.b are not local names, while .loop is. The exception for .end
    // matches the one in column_one_form, so it is a label when indented too.
    const std::string form = keyword_form(first);
    const std::string_view base = keyword_base(form);
    const bool directive = is_directive_keyword(base) && !(base == "END" && first.starts_with('.'));
    if (directive || is_mnemonic_keyword(base) || first.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    return make_label(first, first_occurrence_column(line, first, 0));
}

// Needs a name, a definition word and a value as separate tokens; the value is the rest of the
// line joined by single spaces. "SIZE: equ 4" gives the name SIZE and the detail "= 4".
std::optional<DocumentSymbol> parse_equate_definition(std::string_view trimmed_code,
                                                      std::uint32_t line_number,
                                                      std::string_view line) {
    const std::vector<std::string_view> tokens = split_tokens(trimmed_code);
    if (tokens.size() < 3) return std::nullopt;
    const std::string keyword = keyword_form(tokens[1]);
    if (!is_definition_word(keyword, false)) return std::nullopt;
    const std::string_view name = without_trailing_colons(tokens[0]);
    const std::string value = join_tokens(tokens, 2);
    const bool register_alias = keyword == "EQUR" || keyword == "REG";

    DocumentSymbol symbol;
    symbol.name = std::string(name);
    // Register aliases keep their keyword in the detail, as in "EQUR d0", and get a kind of their
    // own.
    symbol.detail = register_alias ? keyword + " " + value : "= " + value;
    symbol.kind = register_alias ? 13 : 14;
    // The range covers the whole line and the selection just the name, so the selection lies
    // inside the range.
    symbol.range = Range{{line_number, 0}, {line_number, utf16_len(line)}};
    const std::uint32_t column = first_occurrence_column(line, name, 0);
    symbol.selection_range = Range{{line_number, column}, {line_number, column + utf16_len(name)}};
    return symbol;
}

// Accepts the keyword before the name or after it. Either way the two fill the first two tokens,
// so the parameters start at the third and may be empty.
std::optional<MacroHeader> parse_macro_definition(std::string_view trimmed_code,
                                                  std::uint32_t line_number,
                                                  std::string_view line) {
    const std::vector<std::string_view> tokens = split_tokens(trimmed_code);
    if (tokens.size() < 2) return std::nullopt;
    std::string_view name;
    std::uint32_t column = 0;
    if (asm_core::equal_ignoring_ascii_case(tokens[0], "macro")) {
        name = tokens[1];
        // The name is looked for after the keyword, so that "macro m" does
        // not find the keyword's own "m".
        const std::size_t keyword_at = line.find(tokens[0]);
        const std::size_t after = keyword_at == std::string_view::npos ? 0 : keyword_at + tokens[0].size();
        // For "macro m" the search starts at byte 5 and finds the name at column 6, which is also
        // the fallback: the keyword's five letters and one blank.
        column = first_occurrence_column(line, name, 6, after);
    } else if (asm_core::equal_ignoring_ascii_case(tokens[1], "macro")) {
        name = without_trailing_colons(tokens[0]);
        column = first_occurrence_column(line, name, 0);
    } else {
        return std::nullopt;
    }
    MacroHeader header;
    header.name = std::string(name);
    header.params = join_tokens(tokens, 2);
    header.selection_range = Range{{line_number, column}, {line_number, column + utf16_len(name)}};
    // One line cannot show where the body ends, so both bounds start at the header's line.
    header.start_line = line_number;
    header.end_line = line_number;
    return header;
}

}  // namespace asm_tool::lsp
