#pragma once

// The 68000 and 68010 instruction encoders on the statement path: the
// dispatch on the mnemonic (with the suffixed spellings of the Gas dialect
// folded first) and the family encoders it hands instructions to.

#include <cstdint>
#include <optional>
#include <string_view>

#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"

namespace asm_core {

// Encodes a 68000 or 68010 instruction whose mnemonic `word` is, looked up
// (find_mnemonic_row); false when the mnemonic is none of this level's
// (nothing is emitted or reported then). A faulty instruction is reported
// and still counts as handled.
bool encode_m68000_keyed(const InstructionStatement& statement, const MnemonicRow& word,
                         const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                         std::string_view file);

// Data movement.
void encode_move(const EncodeCall& call);
// MOVEA.L #address,An as LEA (d16,PC),An; true when it emitted it.
bool move_imm_to_lea_pcrel(const EncodeCall& call, const Operand& source, std::uint8_t an);
void encode_movem(const EncodeCall& call, bool single_register_move);
void encode_movep(const EncodeCall& call);

// Arithmetic and logic.
void encode_add_sub(const EncodeCall& call, std::uint16_t base, bool immediate_i_form);
void encode_cmp(const EncodeCall& call);
void encode_cmpa(const EncodeCall& call);
void encode_cmpm(const EncodeCall& call);
void encode_eor(const EncodeCall& call);
void encode_and_or(const EncodeCall& call, std::uint16_t base, bool immediate_i_form);
// `m68020_mask` is the destination's modes from the 68020 up, `m68000_mask`
// before it.
void encode_immediate_op(const EncodeCall& call, std::uint16_t opcode, EaModeMask m68000_mask,
                         EaModeMask m68020_mask);

// Shifts, bit operations, conditions and jumps.
void encode_shift_rotate(const EncodeCall& call, std::uint8_t type, bool left);
void encode_bit_op(const EncodeCall& call, std::uint8_t type);
// `condition` is the 4-bit condition field.
void encode_dbcc(const EncodeCall& call, std::uint8_t condition);
// The target of a JMP/JSR written as a bare address, evaluated once per
// encoding for both questions below; none when the branch size
// optimisation is off or the operand is another form.
std::optional<ExprValue> jump_target_value(const EncodeCall& call, const Operand& operand);
// JMP/JSR to a target that a BRA/BSR reaches.
bool jump_target_fits_branch(const EncodeCall& call, const std::optional<ExprValue>& target);
// What the sizing slot of a JMP/JSR in its absolute form reads: the
// operand's span, kind and written size, the bytes the jump took, the
// statement's size, whether a known target lies behind, and the settings.
struct JumpSlotQuery {
    ExprSpan span;
    std::uint32_t emitted = 0;
    std::optional<m68k::OpSize> size;
    bool behind = false;
    bool jsr = false;
    bool cpu_020_up = false;
    bool forward_short = false;  // forward branches may start short
    SizeOptFlags size_opts = 0;
    OperandKind kind = OperandKind::Absolute;
    bool long_written = false;
};
// The slot unnamed, as the encoder and pass 1's road for jumps to labels
// not yet defined both offer it; none when the jump took no rung's size.
std::optional<RelocSlot> jump_sizing_slot(const EncodeTarget& dest, const JumpSlotQuery& query);
void record_jump_sizing_slot(const EncodeCall& call, const Operand& operand,
                             const std::optional<ExprValue>& target, std::uint32_t start_offset,
                             bool is_jsr);
// JSR as a PC-relative link reference of a GST object; true when emitted.
bool encode_jsr_pcrel(const EncodeCall& call, const Operand& operand);

} // namespace asm_core
