#pragma once

// The road from the text of a 680x0 source to its statements: the lexer
// settings of the dialect, the whole text lexed, a parser built over it and
// run. Beside it, a few services over single lines and fragments for tools:
// a line split into mnemonic and operand texts, operand spans and texts,
// and the words of a fragment.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/parse/token.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// Lexes and parses a whole source. A given definition table replaces the
// parser's own, a given alias map its empty one. A text whose lexing (or
// anything reported into `sink` before) recorded an error is not parsed:
// the result is empty and completed. `text` and `file_name` must outlive
// the statements.
ParsedStatements parse_source_text(Dialect dialect, const ParseOptions& options,
                                   std::string_view text, std::string_view file_name,
                                   DefinitionTable definitions,
                                   std::optional<OpsynAliasMap> aliases, Diagnostics& sink);
// The same, showing the statements to `feed` while they are parsed (see
// `parse_statements`).
ParsedStatements parse_source_text(Dialect dialect, const ParseOptions& options,
                                   std::string_view text, std::string_view file_name,
                                   DefinitionTable definitions,
                                   std::optional<OpsynAliasMap> aliases, Diagnostics& sink,
                                   StatementFeed* feed);

// Reports every line-form block the parse left open (a missing ENDC, ENDR,
// UNTIL or ENDM) as an error at its opening statement. A whole source is
// checked with it; partial texts are parsed open on purpose.
void report_unterminated_blocks(const ParsedStatements& parsed, std::string_view file_name,
                                Diagnostics& sink);

// `parse_source_text` with the dialect's default options.
ParsedStatements parse_dialect_text(Dialect dialect, std::string_view text,
                                    std::string_view file_name, Diagnostics& sink);
// `parse_source_text` for GNU as with its default options.
ParsedStatements parse_gas_text(std::string_view text, std::string_view file_name,
                                Diagnostics& sink);

// One operand of a split line: its text and the identifiers in it.
struct OperandWords {
    std::string_view text;
    std::vector<std::string_view> words;
};

struct SourceLineParts {
    std::string_view mnemonic;
    std::vector<OperandWords> operands;
};

// The mnemonic (after a leading "name:" or "name::") and the operands of a
// line; none when no identifier stands there. Views into `line`.
std::optional<SourceLineParts> split_source_line(std::string_view line,
                                                 std::string_view file_name,
                                                 const IncludeScanFlags& flags);

// The byte spans of the comma-separated operands from token `first` to the
// line end. A comma at the start gives an empty first operand; a trailing
// comma adds none.
std::vector<std::pair<std::uint32_t, std::uint32_t>> operand_spans(std::span<const Token> tokens,
                                                                   std::size_t first);

// The text between two offsets without blanks at either end and without
// trailing commas; none when the offsets are not in the text on character
// boundaries.
std::optional<std::string_view> operand_source_text(std::string_view source, std::uint32_t start,
                                                    std::uint32_t end);

// The identifiers of a fragment, in order.
std::vector<std::string_view> tokenize_snippet(std::string_view fragment, std::string_view file_name,
                                               const IncludeScanFlags& flags);

struct TokenizedLine {
    std::vector<std::string_view> words;
    std::string_view line;
};

std::vector<TokenizedLine> collect_tokenized_lines(std::span<const std::string_view> lines,
                                                   std::string_view file_name,
                                                   const IncludeScanFlags& flags);

// Whether the character at `position` of a line ('/' or '\') separates the
// registers of a register list, under a dialect's defaults.
bool register_list_query_for_dialect(std::string_view line, std::uint32_t position,
                                     Dialect dialect);

} // namespace asm_core
