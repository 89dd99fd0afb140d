#pragma once

// Macro execution: definitions, the invocation of a macro by any of its call
// forms, the budget of expansion text, statement lists with GOTO targets,
// MEXIT, LOCAL and UNDEFMAC.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct ParsedStatements;

// Lexes and parses a text the pass runs (an expansion or an included file)
// with the dialect's settings, the register aliases, OPSYN names and macro
// names in force and a private copy of the string definitions.
ParsedStatements parse_pass_text(PassState& state, std::string_view text, Diagnostics& sink);

// A table of the pass's string and numeric definitions for a parser of an
// expansion text or a re-parsed line, so that what it defines stays its own;
// parsers share one such copy while neither table is written.
DefinitionTable definitions_for_parser(const PassState& state);

// The register aliases in force, as the parser takes them.
std::vector<std::pair<std::string_view, std::uint8_t>> register_alias_views(
    const PassState& state);

// Stores the macro a MACRO statement defines (in every pass).
void execute_macro_definition(PassState& state, const Statement& statement);

// How a call form reports.
enum class MacroCallForm : std::uint8_t {
    Call,       // a call statement built by the driver
    Candidate,  // a head word alone on its line
    Mnemonic,   // an instruction no encoder took
    Hook,       // ALIGN, FAIL and ERROR handed to a user macro
};

struct MacroCallRequest {
    std::string_view name;
    std::span<const std::string> arguments;
    std::string_view size_suffix;
    std::uint32_t start = 0;  // the anchor of every diagnostic of the expansion
    std::uint32_t end = 0;
    MacroCallForm form = MacroCallForm::Call;
};

enum class InvocationOutcome : std::uint8_t {
    Expanded,   // the macro ran (or its text was refused by the budget)
    NotAMacro,  // no macro has the name
    Refused,    // too deep: reported
};

// Expands the macro, parses its text and runs it one level deeper; every
// diagnostic it produced is anchored on the invocation's span.
InvocationOutcome invoke_macro(PassState& state, const MacroCallRequest& invocation, bool pass2,
                               Diagnostics& sink);

// `expand_macro` with a decision of the invocation counter.
std::optional<std::string> expand_macro_recorded(PassState& state, bool pass2,
                                                 std::string_view name,
                                                 std::span<const std::string> arguments,
                                                 std::string_view size_suffix);

// Devpac and Brainstorm: "\<name>" of an absolute non-global symbol becomes
// its value in decimal; one decision per reference.
std::string substitute_symbol_values(PassState& state, std::string text, bool pass2);

// Admits the text to the pass's expansion budget and keeps it alive for the
// pass; none (reported once) when the budget refuses it.
std::optional<std::string_view> admit_expansion_text(PassState& state, std::string text,
                                                     std::uint32_t start, std::uint32_t end,
                                                     Diagnostics& sink);

// The budget steps of `admit_expansion_text` for a text of `size` bytes,
// without keeping it: false (reported once) when the budget refuses it.
bool admit_expansion_size(PassState& state, std::size_t size, std::uint32_t start,
                          std::uint32_t end, Diagnostics& sink);

// Keeps a text alive until the pass ends.
std::string_view keep_expansion_text(PassState& state, std::string text);

// Parses an admitted text and runs its statements one expansion level
// deeper, with the text current; `finish` settles GOTO and MEXIT after it.
// Diagnostics it produced are anchored on start..end. A text not kept
// (`text_kept` false) need only live through the call: a copy is kept.
void run_expansion_text(PassState& state, std::string_view text, std::uint32_t start,
                        std::uint32_t end, bool pass2, bool finish, Diagnostics& sink,
                        bool text_kept = true);

// Runs a list of statements; GOTO targets found in the list are jumped to.
void run_statement_list(PassState& state, std::span<const Statement> statements, bool pass2,
                        Diagnostics& sink);

// Reports a GOTO target that no list held and clears MEXIT.
void finish_macro_expansion(PassState& state, std::uint32_t start, std::uint32_t end,
                            Diagnostics& sink);

// The statement kinds of macro execution.
void execute_macro_candidate(PassState& state, const Statement& statement, bool pass2,
                             Diagnostics& sink);
void execute_macro_expansion(PassState& state, const Statement& statement, bool pass2,
                             Diagnostics& sink);
void execute_goto(PassState& state, const Statement& statement, Diagnostics& sink);
void execute_macro_exit(PassState& state, const Statement& statement, Diagnostics& sink);
void execute_local_scope(PassState& state, const Statement& statement);
void execute_undefine_macros(PassState& state, const Statement& statement);

// The argument texts of an instruction-form call: each operand's source
// text, cut at a comment outside quotes, trimmed, and freed of one pair of
// enclosing angle brackets.
std::vector<std::string> collect_operand_texts(std::string_view text,
                                               std::span<const Operand> operands);

// An instruction no encoder took, offered as a macro call: true when it was
// handled here (run as a macro, or refused as too deep).
bool offer_mnemonic_macro(PassState& state, std::string_view mnemonic, const OptionalSize& size,
                          std::span<const Operand> operands, std::uint32_t start,
                          std::uint32_t end, bool pass2, Diagnostics& sink);

// The lower-case size letter of an instruction-form call; empty without a
// size.
std::string_view macro_size_suffix(const OptionalSize& size) noexcept;

} // namespace asm_core
