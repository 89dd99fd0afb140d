#pragma once

// Parsing one source line again with what is known at this point of the
// pass. The parser saw the whole source before any statement ran, so a line
// that uses a register alias (EQUR) defined later, or a Gas line whose first
// word became a macro name, was read without that knowledge; executing it
// from its text again gives the statements it stands for now.

#include <cstdint>
#include <optional>

#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct PassState;

// The statements of the current text from `from` to the end of its line,
// lexed with the dialect's settings (offsets stay those of the text) and
// parsed with the register aliases, OPSYN names and macro names in force and
// a copy of the string definitions. Lexing and parsing report into `sink`.
// None when `from` is not on a character boundary of the text.
std::optional<StatementList> parse_line_from(PassState& state, std::uint32_t from,
                                             Diagnostics& sink);

// The instruction of a re-parsed line; `statements` owns what `instruction`
// views.
struct ReparsedInstruction {
    StatementList statements;
    InstructionStatement instruction;
};

// The line holding the statement's start, parsed again from the line start:
// its first instruction, keeping the statement's flag byte. None when the
// start is not on a character boundary or the line holds no instruction.
// Diagnostics of the re-parse are dropped.
std::optional<ReparsedInstruction> reparse_instruction_line(PassState& state,
                                                            const InstructionStatement& statement);

// Whether an instruction or REG statement may mention a register alias (a
// name of this pass's register equates or of the source's EQUR statements)
// and, when it may, its line parsed again. Diagnostics of the re-parse are
// dropped.
std::optional<StatementList> reparse_register_equate_line(PassState& state,
                                                          const Statement& statement);

// Gas: a line whose label (written without a colon) names a macro, parsed
// again from the label as a macro call. None when that does not apply or
// the new first statement still has a label; the re-parse's diagnostics
// reach `sink` only when its statements are used.
std::optional<StatementList> reparse_gas_macro_line(PassState& state, const Statement& statement,
                                                    Diagnostics& sink);

} // namespace asm_core
