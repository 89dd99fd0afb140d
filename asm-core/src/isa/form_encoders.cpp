// The generic family encoders: everything they write comes from the row.

#include "asm-core/src/isa/form_encoders.hpp"

#include <bit>

#include <fmt/format.h>

#include "asm-core/src/isa/immediate_fields.hpp"
#include "asm-core/src/isa/m68000_encoder.hpp"

namespace asm_core {

namespace {

using m68k::EncoderFamily;
using m68k::InstructionForm;

// Fields are ORed in, so they must fall on bits that are zero in the row's opcode. Register 3 on
// 0x4840 gives 0x4843.
std::uint16_t word_with(const InstructionForm& form, unsigned fields) {
    return static_cast<std::uint16_t>(form.opcode | fields);
}

// An operand on an operandless word is refused where the row says so and
// in GNU syntax.
void encode_fixed_word(const EncodeCall& call, const InstructionForm& form) {
    // When the operands are refused, no word is written.
    if (!refuses_stray_operands(call, form.has(m68k::form_flag::refuses_operands))) {
        emit(call, form.opcode);
    }
}

void encode_register_low(const EncodeCall& call, const InstructionForm& form) {
    if (!require_operands_counted(call, 1)) {
        return;
    }
    const Operand& operand = call.operand(0);
    // This is an exact comparison with the row's operand mask: a mask that combines address
    // registers with other modes would be treated as a data register.
    const std::uint8_t reg = form.operands[0] == ea_mode::address_register
                                 ? require_address_register(call, operand)
                                 : require_data_register(call, operand);
    emit(call, word_with(form, reg));
}

// The opcode word has to go out before the extension words of the address. With the opcode 0x4200,
// a size field of 0x40 and an address field of 0x10, the word is 0x4250.
void encode_ea(const EncodeCall& call, const InstructionForm& form, bool sized) {
    if (!require_operands_counted(call, 1)) {
        return;
    }
    const std::uint16_t size_field = sized ? standard_size_field(call) : 0;
    const Operand& operand = call.operand(0);
    const EaField field = ea_field(call, operand, form.operands[0]);
    emit(call, word_with(form, size_field | field.bits()));
    emit_extension(call, operand);
}

// Dn,Dn or -(An),-(An): the destination in 11-9, the source in 2-0, bit 3
// set for the memory form.
void encode_register_pair(const EncodeCall& call, const InstructionForm& form) {
    // A row with a single size has nothing to choose, so its opcode already holds the size bits
    // and nothing is added.
    const std::uint16_t size_field = std::popcount(form.sizes) > 1 ? standard_size_field(call) : 0;
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& first = call.operand(0);
    const Operand& second = call.operand(1);
    // With the opcode 0xD100 and a size field of 0x40, D1,D2 gives 0xD100 | 0x40 | 2 << 9 | 1 =
    // 0xD541.
    if (is_data_register(first) && is_data_register(second)) {
        emit(call, word_with(form, size_field | data_register_number(second) << 9 |
                                       data_register_number(first)));
        return;
    }
    const auto* x = operand_payload<PreDecrementOperand>(first);
    const auto* y = operand_payload<PreDecrementOperand>(second);
    // Both operands must be predecrement. A mixed pair such as D1,-(A2) matches neither form and
    // falls through to the error, with no word written.
    if (x != nullptr && y != nullptr) {
        emit(call, word_with(form, size_field | y->reg << 9 | 0x8u | x->reg));
        return;
    }
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
           fmt::format("{} requires Dn,Dn or -(An),-(An)", form.spelling));
}

// <ea>,Dn with the source read at word size.
void encode_register_ea(const EncodeCall& call, const InstructionForm& form) {
    // The destination register goes in bits 11-9 and the source address in the low six: the opcode
    // 0x80C0 with D1,D2 gives 0x84C1.
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& source = call.operand(0);
    const std::uint8_t dn = require_data_register(call, call.operand(1));
    const EaField field = ea_field(call, source, form.operands[0]);
    emit(call, word_with(form, dn << 9 | field.bits()));
    // The size is fixed at word whatever the statement says, so an immediate source takes one
    // extension word.
    emit_source_extension(call, source, m68k::OpSize::Word);
}

// #1..#8,<ea>: 8 is written as 0. A byte-sized address register has no
// form; the message names the family.
void encode_quick(const EncodeCall& call, const InstructionForm& form) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& source = call.operand(0);
    const Operand& destination = call.operand(1);
    // Stays 0 when the immediate is refused or not yet known. The word is still written below, so
    // the instruction keeps its length in every pass.
    std::uint16_t data = 0;
    if (is_immediate(source)) {
        if (auto v = constant_immediate(call, source, 3, form.spelling)) {
            // The mask turns 8 into 0 while 1 to 7 stay as they are: 3 becomes 0x600 and 8 becomes
            // 0.
            if (*v >= 1 && *v <= 8) {
                data = static_cast<std::uint16_t>((*v & 7) << 9);
            } else if (call.final_pass()) {
                // Drops the last letter of the spelling to get the name of the full instruction,
                // so ADDQ suggests ADDI or ADD. The spelling must not be empty.
                const std::string_view full = form.spelling.substr(0, form.spelling.size() - 1);
                report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                       {call.file, call.statement.start, call.statement.end},
                       fmt::format("{} immediate {} has no quick encoding — the data "
                                   "field holds 1..8; use {}I or {} for other values",
                                   form.spelling, *v, full, full));
            }
        }
    } else {
        report_immediate_expected(call, source);
    }
    // Has to come before the emit calls, since a refused destination writes no word at all.
    if (reject_byte_an_destination(call, destination, call.statement.size, "ADDQ/SUBQ")) {
        return;
    }
    const std::uint16_t size_field = standard_size_field(call);
    const EaField field = ea_field(call, destination, form.operands[1]);
    emit(call, word_with(form, data | size_field | field.bits()));
    emit_extension(call, destination);
}

}  // namespace

// Null means that the row cannot be encoded from its own data: there is no row, the spelling has a
// fused letter, the row is an alias, or its family is Hand.
const m68k::InstructionForm* generic_form(const m68k::FoundForm& found) noexcept {
    // A row the 68020 level takes first (MULS.L) is left to that level.
    if (found.form == nullptr || found.fused_letter != 0 || !found.form->alias_of.empty() ||
        found.form->family == EncoderFamily::Hand ||
        found.form->has(m68k::form_flag::upper_chain)) {
        return nullptr;
    }
    return found.form;
}

// A maximum of 0 switches the check off. The last argument tells whether the row takes exactly one
// operand count, which is so when its minimum equals its maximum.
bool refuses_extra_operands(const EncodeCall& call, const InstructionForm& form) {
    return form.max_operands != 0 &&
           refuses_operands_past(call, form.max_operands, form.min_operands == form.max_operands);
}

// Writes nothing for a Hand row and reports nothing either, so callers should pass rows that
// generic_form has accepted.
void encode_by_family(const EncodeCall& call, const InstructionForm& form) {
    switch (form.family) {
    case EncoderFamily::Hand: break;
    case EncoderFamily::FixedWord: encode_fixed_word(call, form); break;
    case EncoderFamily::RegisterLow: encode_register_low(call, form); break;
    case EncoderFamily::SizeEa: encode_ea(call, form, true); break;
    case EncoderFamily::Ea: encode_ea(call, form, false); break;
    case EncoderFamily::ImmediateEa:
        // The 68020 adds the PC-relative modes where the row names them
        // (CMPI reads its destination).
        encode_immediate_op(call, form.opcode, form.operands[1] & ea_mode::data_alterable,
                            form.operands[1]);
        break;
    case EncoderFamily::RegisterPair: encode_register_pair(call, form); break;
    case EncoderFamily::ShiftRotate:
        // The operation is read from bits 4-3 and the direction from bit 8. The opcode 0xE118
        // gives operation 3 with the direction bit set, which is a rotate left.
        encode_shift_rotate(call, static_cast<std::uint8_t>(form.opcode >> 3 & 3),
                            (form.opcode & 0x100) != 0);
        break;
    case EncoderFamily::BitOp:
        // Bits 7-6 of the opcode select the bit operation: 0x0140 gives 1 and 0x01C0 gives 3.
        encode_bit_op(call, static_cast<std::uint8_t>(form.opcode >> 6 & 3));
        break;
    case EncoderFamily::ConditionEa:
        // The condition stands in the row's opcode; a missing destination
        // is named after the family, as the sources know it.
        if (call.operand_count() == 0) {
            // Checked here first, because encode_ea would otherwise answer a missing operand with
            // its general count check.
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call), "Scc requires a destination operand");
            break;
        }
        // Encoded without a size field, because in these opcodes bits 7-6 are already set as part
        // of the instruction, as in 0x50C0.
        encode_ea(call, form, false);
        break;
    case EncoderFamily::RegisterEa: encode_register_ea(call, form); break;
    case EncoderFamily::QuickEa: encode_quick(call, form); break;
    }
}

}  // namespace asm_core
