#pragma once

// Name and text tests of the statement executors: register and name
// mentions in operand text, the EQUR names and OPSYN statements of a
// source, and how a bare word maps through the OPSYN table.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/src/model/operand.hpp"
#include "asm-core/src/model/statement.hpp"

namespace asm_core {

struct PassState;

// Whether some word of the text (one leading '%', one trailing '@' and a
// size suffix dropped) names address register `reg`: "a<n>" or "r<n+8>",
// and for A7 also "sp".
bool mentions_register(std::string_view text, std::uint8_t reg);

// Whether a word of text[start, end), or the word without its size
// suffix, equals one of the names under ASCII case folding; false for a
// range that is not valid.
bool text_mentions_any_name(std::string_view text, std::uint32_t start, std::uint32_t end,
                            std::span<const std::string_view> names);

// What a pass learns once from the whole source, nested bodies and both
// conditional arms included (also those that never run).
struct StatementSurvey {
    // The name of every EQUR statement in the order met, each once (any
    // case).
    std::vector<std::string_view> equr_names;
    // Whether an OPSYN statement stands anywhere.
    bool has_opsyn = false;
    // What the statements cost once (see statement_cost).
    std::uint64_t execution_steps = 0;
};

// One walk over the statements and the lists nested in them.
StatementSurvey survey_statements(std::span<const Statement> statements);

// Whether, after the label (a leading '.' allowed) and any blanks and tabs,
// the next character of the text is ':'.
bool label_followed_by_colon(const Label& label, std::string_view text);

// The OPSYN replacement of a head word standing alone (macro-call
// candidate or bare word, not followed by a colon) when it is an
// operand-less instruction; none otherwise.
std::optional<std::string_view> resolve_opsyn_statement(const PassState& state,
                                                        const Statement& statement);

// The source text of an operand span, cut at the dialect's comment start,
// trimmed, and extended through a parenthesised group that directly
// follows it; with the offset where the text starts. None when the span
// does not start on a character boundary of the current text.
struct OperandText {
    std::string_view text;
    std::uint32_t start = 0;
};
std::optional<OperandText> statement_operand_text(const PassState& state, std::uint32_t start,
                                                  std::uint32_t end);

// Whether the index register the parser recorded disagrees with the
// operand text: a data register must be written as a word "d<n>" or "r<n>"
// (a leading '%', a trailing '@' and a size suffix dropped), an address
// register must be mentioned, and a symbol index must not name a register
// alias of this pass.
bool index_register_mismatch(const PassState& state, const IndexRegister& index,
                             std::string_view operand_text);

// The first name inside the operand's last bracketed group that is neither
// a number, a register, a register alias of this pass nor a known symbol.
std::optional<std::string_view> find_unresolved_base_name(const PassState& state,
                                                          std::string_view operand_text);

// The text of a string definition that a bracketed operand "[name]" names
// (not directly after a quote); none when string definitions are off, the
// operand is no bracketed name or the name is no string definition, and
// the caller then uses the operand as written.
std::optional<std::string> lookup_bracket_string(PassState& state, std::string_view operand_text);

// A symbol directive's name operand: a name beginning with '.' (not "."
// alone) is local to the current scope; any other stands as written.
std::string qualify_symbol_name(const PassState& state, std::string_view name);

// Writes the qualified name of a local label through the section state's
// scratch buffer, appends it to the name arena and answers the (start, end)
// offsets of the appended bytes in the arena.
std::pair<std::uint32_t, std::uint32_t> append_qualified_local_name(PassState& state,
                                                                    std::string_view scope,
                                                                    std::string_view local,
                                                                    bool file_global);

// Whether a label, as the user wrote it, is defined: in the symbol table, in
// this pass, or as a string definition under the current scope.
bool is_label_defined(PassState& state, std::string_view text);

} // namespace asm_core
