#pragma once

// How the language server reads one source line as text, without
// assembling: the code part, tokens and keyword forms, the keyword sets, and
// the recognisers of label, equate and macro lines that the outline, hover,
// navigation, completion and the extra checks share. They ignore the CPU
// and the document's extension, and read instruction and directive words
// with the assembler's own word lists in the dialect a document takes when
// nothing marks another.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm/src/lsp/document.hpp"
#include "asm/src/lsp/records.hpp"

namespace asm_tool::lsp {

// The line before its first ';', or empty when its first character other
// than white space is '*'.
std::string_view code_part(std::string_view line);

// Without Unicode White_Space at either end.
std::string_view trim_blanks(std::string_view text);

// Whether the text starts with a Unicode White_Space character.
bool starts_with_blank(std::string_view text);

// The pieces of a text between runs of Unicode White_Space.
std::vector<std::string_view> split_tokens(std::string_view text);

// Tokens from `first` on, joined with single spaces.
std::string join_tokens(const std::vector<std::string_view>& tokens, std::size_t first);

// The token upper-cased (ASCII) with its leading dots removed.
std::string keyword_form(std::string_view token);

// A keyword form cut before its next '.' ("MOVE.L" gives "MOVE").
std::string_view keyword_base(std::string_view form);

// Without leading `c` characters.
std::string_view strip_leading(std::string_view text, char c);

// Without trailing ':' characters.
std::string_view without_trailing_colons(std::string_view text);

// The UTF-16 column of the first occurrence of `text` in `line` at or after
// byte `from`, or `fallback` when there is none.
std::uint32_t first_occurrence_column(std::string_view line, std::string_view text,
                                      std::uint32_t fallback, std::size_t from = 0);

// Where the character that ends just before byte `at` (more than 0) starts,
// and that character.
std::size_t char_start_before(std::string_view text, std::size_t at);
char32_t char_before(std::string_view text, std::size_t at);

// A copy with the ASCII letters lower-cased.
std::string ascii_lower_string(std::string_view text);

// Letters and digits in the Unicode sense.
bool is_letter_or_digit(char32_t c);

// "$" alone, or "$" and a signed 64-bit hexadecimal number.
bool is_dollar_literal(std::string_view token);

// The keyword sets; the first three take an upper-case word as it stands,
// the last two form the keyword form themselves. Directives include the CPU
// words; operand-less mnemonics include those that may stand alone as a
// label.
bool is_directive_keyword(std::string_view upper_word);
bool is_mnemonic_keyword(std::string_view upper_word);
bool is_operandless_mnemonic(std::string_view upper_word);
bool is_section_keyword(std::string_view token);
bool is_cpu_keyword(std::string_view token);

// "=", EQU, SET, REG, EQUR, FEQU, and MACRO when `with_macro`: a keyword form.
bool is_definition_word(std::string_view form, bool with_macro);

// ELSE, ELIF, ENDC, ELSEC, ENDIF, ELSEIF: a base.
bool is_conditional_word(std::string_view base);

// Non-empty and starting with '.', or starting with "@@", or ending with '$'.
bool is_local_label_name(std::string_view name);

// Calls visit(line_number, line, code, trimmed) for each line of a document
// whose code part holds more than white space.
template <typename Visit>
void for_each_code_line(const Document& document, Visit visit) {
    const auto count = static_cast<std::uint32_t>(document.line_count());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string_view line = *document.line_text(i);
        const std::string_view code = code_part(line);
        const std::string_view trimmed = trim_blanks(code);
        if (!trimmed.empty()) visit(i, line, code, trimmed);
    }
}

struct LabelDef {
    std::string name;
    std::uint32_t start_character = 0;
    bool is_local = false;
    std::uint32_t end_character = 0;
};

// The label a raw line defines; `code` is its code part.
std::optional<LabelDef> parse_label_definition(std::string_view line, std::string_view code);

// An equate or register alias as an outline symbol; `trimmed_code` is the
// line's code part without white space at either end.
std::optional<DocumentSymbol> parse_equate_definition(std::string_view trimmed_code,
                                                      std::uint32_t line_number,
                                                      std::string_view line);

struct MacroHeader {
    std::string name;
    std::string params;
    Range selection_range;
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
};

std::optional<MacroHeader> parse_macro_definition(std::string_view trimmed_code,
                                                  std::uint32_t line_number,
                                                  std::string_view line);

}  // namespace asm_tool::lsp
