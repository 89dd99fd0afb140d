#pragma once

// Statements whose head word stands in the mnemonic column: empty operands
// dropped, OPSYN synonyms resolved, the encoder chain of the target tried,
// and what no encoder takes handled as a directive word or reported as an
// unknown mnemonic.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/model/operand.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/direct_line.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// An instruction as processing reads it: the encoders' view of the
// statement.
using InstructionLine = InstructionStatement;

// The line of a statement that keeps its operands (see
// Statement::operands_in_text).
InstructionLine instruction_line_of(const InstructionFields& fields, const Statement& statement);
// The line of any instruction statement of the text pass 1 runs: the
// operands of one that keeps them in that text are read again into `read`,
// which the line then views.
InstructionLine instruction_line_of(const InstructionFields& fields, const Statement& statement,
                                    std::string_view text, TextOperands& read);
// The operands of any instruction statement, as the line above has them.
std::span<const Operand> statement_operands(const InstructionFields& fields,
                                            const Statement& statement, std::string_view text,
                                            TextOperands& read);

// Whether an operand's text disagrees with what the parser recorded, or may
// name a register alias still unresolved: the line is parsed again first.
bool instruction_needs_reparse(const PassState& state, const InstructionLine& line);

// Whether the statement path parses the line again before encoding it: it
// needs a re-parse, and one could come out differently (a line of an
// expansion text whose only doubt is an unknown name where a base register
// may stand, with no register alias in the pass, is left as parsed).
bool instruction_parsed_again(const PassState& state, const InstructionLine& line);

// Alcyon objects mark the word where each instruction starts: `offset` in
// the built-in section selected now. Nothing in other dialects.
void note_alcyon_instruction_start(PassState& state, std::uint32_t offset);

// True when an instruction was produced; false for directive words, macro
// calls, reports and what pass 1 left unencoded.
bool process_instruction_statement(PassState& state, const InstructionLine& line, bool pass2,
                                   Diagnostics& sink);

// The same for a line whose word a macro takes: a macro of the word exists
// and `is_encodable_mnemonic` declined it. The line goes to the macro
// without a trial encoding, unless OPSYN replaces the word.
bool process_macro_word_statement(PassState& state, const InstructionLine& line, bool pass2,
                                  Diagnostics& sink);

// The OPSYN chain of a mnemonic: at most 16 replacements, stopping at a
// name met before. None when no replacement was made.
struct OpsynResolution {
    std::string_view mnemonic;  // as written in the last entry used
    OptionalSize size;          // the first size a replacement supplied
};
std::optional<OpsynResolution> resolve_opsyn_chain(const OpsynAliasMap& aliases,
                                                   std::string_view mnemonic);

// Whether the word, with its size, assembles as an instruction for the
// target: a probe in a scratch pass state, nothing of which reaches the
// real one. The operands play no part.
bool is_encodable_mnemonic(const PassState& state, const InstructionFields& instruction);

// Whether the word is one that the mnemonic column takes as a directive
// (exports, imports, stack words, ALIGN, long reservations, RUN, FAIL).
bool is_mnemonic_directive_word(std::string_view word) noexcept;

// A deep copy of an operand.
Operand clone_operand(const Operand& operand);

} // namespace asm_core
