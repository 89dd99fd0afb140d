#pragma once

// What sits around the single-operand reader: the comma-separated operand
// list of an instruction with its empty positions and bitfield suffixes,
// the continuation of MOVEM and FMOVEM register lists once their first
// register is read, the body of a raw FPU immediate, the register mask of
// one operand (PUSH and POP) and the register-list query on a text.
//
// Register lists report nothing: a list ends at the first token it cannot
// use, and the statement deals with what is left. Whether a list, a raw
// immediate or a bitfield suits the instruction is the encoders' question.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "asm-core/src/model/operand.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// The operands of an instruction up to the line end. A bitfield suffix
// adds its offset and width as two records right after the operand it
// qualifies; a comma that follows a comma adds an `Empty` record.
OperandList parse_operand_list(Parser& parser, Diagnostics& sink);

// The rest of a MOVEM list whose first register is known (the cursor after
// it): D0 bit 0 .. D7 bit 7, A0 bit 8 .. A7 bit 15.
std::uint16_t parse_register_list_tail(Parser& parser, RegisterKind first_kind,
                                       std::uint8_t first_register);

// The same for FP0..FP7: FP0 bit 7 .. FP7 bit 0. Only fp0..fp7 are
// accepted, no aliases.
std::uint8_t parse_fp_register_list_tail(Parser& parser, std::uint8_t first_register);

// With the cursor on a '-' after a register: whether a register range
// starts. A blank or tab before the '-' says no (`d0 -d2` is a register and
// a comment), as does anything but an integer or a register name after it.
bool starts_register_range(const Parser& parser);

// The words of `#{w1,w2,w3}` with the cursor on the '{'; `start` is the
// '#'.
Operand parse_raw_fpu_immediate(Parser& parser, Diagnostics& sink, std::uint32_t start);

// One operand's MOVEM mask (a register, SP or a register list); 0 for any
// other operand, which is read and dropped.
std::uint16_t parse_register_mask_operand(Parser& parser, Diagnostics& sink);

// Whether the text starts with a register list (or an FPU control-register
// list) that reads without error; when it does, the offset in the text of
// the token where the list ends.
std::optional<std::uint32_t> parse_register_list_text(std::string_view text,
                                                      const SourceLexSettings& profile);

} // namespace asm_core
