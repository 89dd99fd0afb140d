// ADD/SUB with their quick, LEA and word rewrites, ADDQ/SUBQ, ADDX/SUBX,
// ABCD/SBCD, CMP/CMPA/CMPM, the immediate family, AND/OR, EOR and the word
// multiply and divide.

#include <fmt/format.h>

#include "asm-core/src/isa/immediate_fields.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/m68000_encoder.hpp"
#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"

namespace asm_core {

using m68k::OpSize;

namespace {

// Encodes two-operand arithmetic, compare and logic statements as opcode and extension words in
// the current section. Its encoders try the special forms first, return once one has been written,
// and leave the general register or memory form for last. An instruction's words go out in the
// order the processor reads them: opcode, immediate, then the destination's extension. Immediate
// sources of ADD, SUB, AND and OR share one helper, and CMP hands an immediate compared with An to
// the CMPA encoder. In the passes before the final one, ADD and SUB also record slots for
// immediates that are not known yet.
constexpr EaModeMask arith_alterable = ea_mode::data_alterable | ea_mode::address_register;

// Gives bits 7-6 of the opcode word: 00 byte, 01 word, 10 long. ADDI to D0 is thus 0x0600, 0x0640
// or 0x0680. A size other than byte or long comes out as word.
std::uint16_t size_field_of(OpSize size) {
    switch (size) {
    case OpSize::Byte: return 0x00;
    case OpSize::Long: return 0x80;
    default: return 0x40;
    }
}

// The ADD/SUB slot of an immediate whose value is not known yet.
void offer_add_sub_slot(const EncodeCall& call, const Expr& expr, bool to_an,
                        std::optional<OpSize> size) {
    // ADDA.L and SUBA.L are the only forms with two shorter lengths to reach, so they are told
    // apart from the word forms to An.
    const bool long_an = to_an && size == OpSize::Long;
    // An address register picks the LEA rule at either size. For Dn the size decides, and an
    // unsized or byte statement falls under the word rule.
    const SizingRuleId rule = to_an                  ? SizingRuleId::AddaImmLea
                              : size == OpSize::Long ? SizingRuleId::AddsubImmQuickL
                                                     : SizingRuleId::AddsubImmQuickW;
    // Counts the shorter lengths below the full form. A long immediate to An takes 6 bytes and can
    // shrink to 4 (LEA or a word immediate) or 2 (quick), hence 2. The other forms have only the
    // 2-byte quick form below them, hence 1.
    const std::uint32_t rung = long_an ? 2 : 1;
    RelocSlot slot = call.dest.slot(sizing_rule(rule), call.statement.start,
                                    call.statement.end, rung, 0, rung, rung);
    // The immediate's value, not a distance, picks the quick form.
    slot.value_item = 1;
    // The named slot gets the first try. Once it is accepted, recording a second slot for the same
    // statement would count it twice, so the function stops here.
    if (call.dest.offer_named_slot(call.context, slot, expr, true)) {
        return;
    }
    // The fallback needs the expression reduced to a name plus an offset. An expression that does
    // not reduce, or whose offset is beyond 0x7FFFFFFF and so does not fit the signed 32-bit
    // addend, gets no slot and keeps its full form.
    auto target = evaluate_operand_target_ex(call.context, expr);
    if (!target || target->coefficient > 0x7FFFFFFF || target->offset > 0x7FFFFFFF) {
        return;
    }
    slot.addend = static_cast<std::int32_t>(target->offset);
    // An expression over two names depends on where both lie, so its slot has to carry both.
    if (target->second_name) {
        record_reloc_slot_pair(call.dest.sections, slot, target->first_name, *target->second_name);
    } else {
        record_reloc_slot(call.dest.sections, slot, target->first_name);
    }
}

// A register source field for the general two-operand forms.
std::uint8_t destination_data_register(const EncodeCall& call, const Operand& operand) {
    return require_data_register(call, operand);
}

// An immediate source (operand 0): the register form with the immediate as
// its source when the destination is a data register, unless the dialect
// writes the I form; otherwise the immediate opcode over a data-alterable
// destination.
void encode_immediate_source(const EncodeCall& call, std::uint16_t base,
                             std::uint16_t immediate_opcode, OpSize size, bool immediate_i_form) {
    const Operand& source = call.operand(0);
    const Operand& destination = call.operand(1);
    const std::uint16_t size_field = size_field_of(size);
    if (is_data_register(destination) && !immediate_i_form) {
        emit(call, static_cast<std::uint16_t>(base | data_register_number(destination) << 9 |
                                              size_field | 0x3C));
        emit_immediate_value(call, source, size);
        return;
    }
    EaField field = ea_field(call, destination, ea_mode::data_alterable);
    // The immediate follows the opcode directly and the destination's extension comes after it.
    // Swapping the two calls would make the processor read an address as the immediate.
    emit(call, static_cast<std::uint16_t>(immediate_opcode | size_field | field.bits()));
    emit_immediate_value(call, source, size);
    emit_extension(call, destination);
}

} // namespace

// Encodes ADD, SUB, ADDA and SUBA alike, choosing by the destination and not by the spelling. The
// order of the tests sets the priority: quick form, LEA, word immediate to An, then the plain
// forms. `base` is 0xD000 for ADD or 0x9000 for SUB, without opmode bits, since each branch adds
// its own.
void encode_add_sub(const EncodeCall& call, std::uint16_t base, bool immediate_i_form) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& source = call.operand(0);
    const Operand& destination = call.operand(1);
    const bool subtract = base == 0x9000;
    const bool to_an = is_address_register(destination);
    // The written size is kept beside the defaulted one because the slot offer and the byte check
    // on An receive what the source said, while the range rewrites need a definite size.
    const std::optional<OpSize> written = call.statement.size;
    const OpSize size = written.value_or(OpSize::Word);
    // No byte operation on An exists. The quick form is held back for it, so that the statement
    // reaches the check further down and is reported there.
    const bool byte_an = to_an && size == OpSize::Byte;

    // Whichever form takes the immediate writes it from the value read here.
    std::optional<PinnedOperandValue> pinned;
    if (const Expr* expr = immediate_expression(source)) {
        ExprValue value = evaluate_operand_value(*expr, call.context);
        pinned.emplace(call.context, *expr, value);
        // A slot is offered only while the value is unresolved or external, the destination is a
        // register, and at least one shortening option is on. The final pass offers none.
        if ((value.is_unknown() || value_is_external(value)) &&
            (to_an || is_data_register(destination)) && !byte_an && !call.final_pass() &&
            (call.size_opt(SizeOpt::AddressQuick) || call.size_opt(SizeOpt::AddaToLea) ||
             call.size_opt(SizeOpt::ImmediateQuick) || call.size_opt(SizeOpt::AddaLongToWord))) {
            offer_add_sub_slot(call, *expr, to_an, written);
        }
        if (value.is_int()) {
            const std::int64_t v = value.int_value;
            // The quick field has three bits and holds 1 to 8. Zero is left out because a field of
            // 0 means 8.
            if (v >= 1 && v <= 8 &&
                (to_an ? call.size_opt(SizeOpt::AddressQuick)
                       : call.size_opt(SizeOpt::ImmediateQuick)) &&
                !byte_an) {
                const std::uint16_t size_field = standard_size_field(call);
                EaField field = ea_field(call, destination, arith_alterable);
                // `v & 7` turns 8 into 0. ADDQ.L #8,A1 is 0x5000 | 0 << 9 | 0x80 | 0x09 = 0x5089,
                // and bit 8 would make it SUBQ.
                emit(call, static_cast<std::uint16_t>(0x5000 | (subtract ? 0x100 : 0) |
                                                      (v & 7) << 9 | size_field | field.bits()));
                emit_extension(call, destination);
                return;
            }
            // LEA can only add a displacement, so a subtraction negates the value first. The range
            // test must use the negated value: SUBA.L #32768 fits as -32768, while ADDA.L #32768
            // does not fit.
            const std::int64_t d = subtract ? -v : v;
            if ((size == OpSize::Word || size == OpSize::Long) &&
                call.size_opt(SizeOpt::AddaToLea) && to_an && d >= -32768 && d <= 32767) {
                const std::uint8_t n = address_register_number(destination);
                // LEA d(An),An names the register twice, as destination in bits 11-9 and as base
                // in bits 2-0. SUBA.L #100,A2 becomes 0x45EA 0xFF9C, 4 bytes instead of 6. Like
                // ADDA and SUBA, LEA leaves the condition codes alone.
                emit(call, static_cast<std::uint16_t>(0x41E8 | n << 9 | n));
                emit(call, static_cast<std::uint16_t>(static_cast<std::uint64_t>(d)));
                return;
            }
            // ADDA.W and SUBA.W sign-extend their word to 32 bits, so a long immediate within
            // -32768..32767 gives the same result in 4 bytes. The test is on `v`, not `d`, because
            // the operation is unchanged: ADDA.L #1000,A0 becomes 0xD0FC 0x03E8. This is reached
            // when the LEA option is off, or when only the negated value is out of range.
            if (size == OpSize::Long && call.size_opt(SizeOpt::AddaLongToWord) && to_an &&
                v >= -32768 && v <= 32767) {
                const std::uint8_t n = address_register_number(destination);
                emit(call, static_cast<std::uint16_t>((base | 0xC0) | n << 9 | 0x3C));
                emit(call, static_cast<std::uint16_t>(static_cast<std::uint64_t>(v)));
                return;
            }
        }
    }
    if (to_an) {
        if (reject_byte_an_destination(call, destination, written, "ADDA/SUBA")) {
            return;
        }
        const std::uint8_t n = require_address_register(call, destination);
        // The address forms know only word and long, so an unsized statement counts as word.
        const OpSize an_size = size == OpSize::Long ? OpSize::Long : OpSize::Word;
        EaField field = ea_field(call, source, ea_mode::all);
        // The opmode in bits 8-6 is 111 for long and 011 for word. The extension below is given
        // the same size, so that an immediate source takes as many words as the opcode announces.
        emit(call, static_cast<std::uint16_t>(base | n << 9 | (an_size == OpSize::Long ? 0x1C0 : 0xC0) |
                                              field.bits()));
        emit_source_extension(call, source, an_size);
        return;
    }
    const OpSize op_size = standard_size(call);
    const std::uint16_t size_field = size_field_of(op_size);
    if (is_immediate(source)) {
        encode_immediate_source(call, base, subtract ? 0x0400 : 0x0600, op_size, immediate_i_form);
        return;
    }
    // Bit 8 turns the direction to Dn into memory: ADD.W D1,(A0) is 0xD350. Two data registers
    // must not come this way, because with bit 8 set the register modes encode ADDX and SUBX.
    if (is_data_register(source) && !is_data_register(destination)) {
        EaField field = ea_field(call, destination, ea_mode::alterable_memory);
        emit(call, static_cast<std::uint16_t>(base | 0x100 | data_register_number(source) << 9 |
                                              size_field | field.bits()));
        emit_extension(call, destination);
        return;
    }
    const std::uint8_t dn = destination_data_register(call, destination);
    // A byte cannot be read from An, so the byte size narrows the allowed sources to the data
    // modes.
    EaField field = ea_field(call, source, op_size == OpSize::Byte ? ea_mode::data : ea_mode::all);
    emit(call, static_cast<std::uint16_t>(base | dn << 9 | size_field | field.bits()));
    emit_extension(call, source);
}

// Encodes CMPA as a word or long compare. The processor sign-extends a word source and compares
// all 32 bits of An, which is why a small long immediate can be shortened without changing the
// result.
void encode_cmpa(const EncodeCall& call) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& source = call.operand(0);
    const Operand& destination = call.operand(1);
    if (reject_byte_an_destination(call, destination, call.statement.size, "CMPA")) {
        return;
    }
    const std::uint8_t n = require_address_register(call, destination);
    // Unsized CMPA compares words, as unsized MOVEA moves them; not on
    // ColdFire, whose first ISA has no CMPA.W.
    const bool word_default = !call.statement.size && call.cpu() != m68k::CpuKind::ColdFire;
    // Long is the starting choice, and it stays for a written .L and for an unsized statement on
    // ColdFire.
    std::uint16_t opcode = 0xB1C0;
    OpSize size = OpSize::Long;
    if (word_default || call.statement.size == OpSize::Word) {
        opcode = 0xB0C0;
        size = OpSize::Word;
    } else if (call.size_opt(SizeOpt::CmpaLongToWord)) {
        // A source without a known integer value keeps the long form. CMPA.L #100,A3 shrinks from
        // 6 bytes to 0xB6FC 0x0064.
        if (auto v = immediate_integer(call, source); v && *v >= -32768 && *v <= 32767) {
            opcode = 0xB0C0;
            size = OpSize::Word;
        }
    }
    EaField field = ea_field(call, source, ea_mode::all);
    emit(call, static_cast<std::uint16_t>(opcode | n << 9 | field.bits()));
    emit_source_extension(call, source, size);
}

// Sorts CMP by its operands: An as destination, an immediate source, a pair of postincrements, and
// last any source against Dn. The address cases must come first, as the later ones have no form
// for An.
void encode_cmp(const EncodeCall& call) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& source = call.operand(0);
    const Operand& destination = call.operand(1);
    if (is_immediate(source) && is_address_register(destination)) {
        encode_cmpa(call);
        return;
    }
    if (!is_immediate(source) && is_address_register(destination)) {
        if (reject_byte_an_destination(call, destination, call.statement.size, "CMPA")) {
            return;
        }
        const std::uint8_t n = address_register_number(destination);
        // Only a written .L sets the long opmode; an unsized compare with An takes the word form.
        const bool long_size = call.statement.size == OpSize::Long;
        EaField field = ea_field(call, source, ea_mode::all);
        emit(call, static_cast<std::uint16_t>(0xB0C0 | (long_size ? 0x100 : 0) | n << 9 |
                                              field.bits()));
        emit_extension(call, source);
        return;
    }
    const OpSize size = standard_size(call);
    const std::uint16_t size_field = size_field_of(size);
    if (is_immediate(source)) {
        // GNU as takes the I form for an immediate to a data register, as
        // it does for ADD, SUB and AND.
        if (is_data_register(destination) && call.dest.settings.dialect != Dialect::Gas) {
            // The returned field is not used, since the 0x3C in the opcode already stands for the
            // immediate source.
            ea_field(call, source, ea_mode::immediate);
            emit(call, static_cast<std::uint16_t>(0xB000 | data_register_number(destination) << 9 |
                                                  size_field | 0x3C));
            emit_immediate_value(call, source, size);
            return;
        }
        // CMPI only reads its destination, which is why the 68020 mask adds the PC-relative modes
        // that the 68000 mask leaves out.
        EaField field = ea_field_from_68020(
            call, destination, ea_mode::data_alterable,
            ea_mode::data_alterable | ea_mode::pc_displacement | ea_mode::pc_indexed);
        emit(call, static_cast<std::uint16_t>(0x0C00 | size_field | field.bits()));
        emit_immediate_value(call, source, size);
        emit_extension(call, destination);
        return;
    }
    const auto* ay = operand_payload<PostIncrementOperand>(source);
    const auto* ax = operand_payload<PostIncrementOperand>(destination);
    // CMP has no memory destination, so two postincrement operands select CMPM. CMP.W (A1)+,(A2)+
    // is 0xB108 | 2 << 9 | 0x40 | 1 = 0xB549.
    if (ay != nullptr && ax != nullptr) {
        emit(call, static_cast<std::uint16_t>(0xB108 | ax->reg << 9 | size_field | ay->reg));
        return;
    }
    const std::uint8_t dn = require_data_register(call, destination);
    EaField field = ea_field(call, source, size == OpSize::Byte ? ea_mode::data : ea_mode::all);
    emit(call, static_cast<std::uint16_t>(0xB000 | dn << 9 | size_field | field.bits()));
    emit_extension(call, source);
}

void encode_cmpm(const EncodeCall& call) {
    const std::uint16_t size_field = standard_size_field(call);
    if (!require_operands(call, 2)) {
        return;
    }
    const auto* ay = operand_payload<PostIncrementOperand>(call.operand(0));
    const auto* ax = operand_payload<PostIncrementOperand>(call.operand(1));
    // Both operands have to be postincrements. Otherwise the error is reported and no word is
    // written.
    if (ay == nullptr || ax == nullptr) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "CMPM requires (An)+,(An)+");
        return;
    }
    emit(call, static_cast<std::uint16_t>(0xB108 | ax->reg << 9 | size_field | ay->reg));
}

// EOR runs only from Dn to the destination, the reverse of the usual register form, so a register
// source is required. An immediate takes the 0x0A00 opcode even when the destination is Dn,
// because EOR has no register form with an immediate source.
void encode_eor(const EncodeCall& call) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& source = call.operand(0);
    const Operand& destination = call.operand(1);
    if (is_immediate(source)) {
        const OpSize size = standard_size(call);
        EaField field = ea_field(call, destination, ea_mode::data_alterable);
        emit(call, static_cast<std::uint16_t>(0x0A00 | size_field_of(size) | field.bits()));
        emit_immediate_value(call, source, size);
        emit_extension(call, destination);
        return;
    }
    const std::uint8_t dn = require_data_register(call, source);
    const std::uint16_t size_field = standard_size_field(call);
    // Dn is a valid destination here, so EOR.L D1,D0 is 0xB380. An is not: mode 1 under this
    // opcode is CMPM.
    EaField field = ea_field(call, destination, ea_mode::data_alterable);
    emit(call, static_cast<std::uint16_t>(0xB100 | dn << 9 | size_field | field.bits()));
    emit_extension(call, destination);
}

// Encodes AND (`base` 0xC000) and OR (any other base). The status-register forms are tested before
// the size is looked at, because their opcode fixes it: a word for SR, a byte for CCR.
void encode_and_or(const EncodeCall& call, std::uint16_t base, bool immediate_i_form) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& source = call.operand(0);
    const Operand& destination = call.operand(1);
    const std::uint16_t immediate_opcode = base == 0xC000 ? 0x0200 : 0x0000;
    if (is_immediate(source) && is_special_register(destination, "SR")) {
        emit(call, static_cast<std::uint16_t>(immediate_opcode | 0x7C));
        // The offset is read after the opcode has gone out, so it points at the immediate word.
        // Read earlier, it would place a relocation on the opcode.
        const std::uint32_t field = section_offset(call.dest.sections);
        emit(call, static_cast<std::uint16_t>(relocatable_immediate(call, source, field, 2)));
        return;
    }
    if (is_immediate(source) && is_special_register(destination, "CCR")) {
        emit(call, static_cast<std::uint16_t>(immediate_opcode | 0x3C));
        // CCR uses only the low byte, which is the second byte of a big-endian word, hence the
        // extra 1 and the width of 1.
        const std::uint32_t field = section_offset(call.dest.sections) + 1;
        emit(call, static_cast<std::uint16_t>(relocatable_immediate(call, source, field, 1)));
        return;
    }
    const OpSize size = standard_size(call);
    const std::uint16_t size_field = size_field_of(size);
    if (is_immediate(source)) {
        encode_immediate_source(call, base, immediate_opcode, size, immediate_i_form);
        return;
    }
    // As with ADD, two data registers go to the general form below: with bit 8 set, the register
    // modes belong to ABCD, EXG and SBCD.
    if (is_data_register(source) && !is_data_register(destination)) {
        EaField field = ea_field(call, destination, ea_mode::alterable_memory);
        emit(call, static_cast<std::uint16_t>(base | 0x100 | data_register_number(source) << 9 |
                                              size_field | field.bits()));
        emit_extension(call, destination);
        return;
    }
    const std::uint8_t dn = require_data_register(call, destination);
    // AND and OR cannot read An at any size, so the mask does not depend on the size as it does
    // for ADD.
    EaField field = ea_field(call, source, ea_mode::data);
    emit(call, static_cast<std::uint16_t>(base | dn << 9 | size_field | field.bits()));
    emit_extension(call, source);
}

void encode_immediate_op(const EncodeCall& call, std::uint16_t opcode, EaModeMask m68000_mask,
                         EaModeMask m68020_mask) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& source = call.operand(0);
    const Operand& destination = call.operand(1);
    const bool to_sr = is_special_register(destination, "SR");
    if (to_sr || is_special_register(destination, "CCR")) {
        // Only ANDI, ORI and EORI have status-register forms.
        if (opcode != 0x0000 && opcode != 0x0200 && opcode != 0x0A00) {
            const std::string_view name = opcode == 0x0600   ? "ADDI"
                                          : opcode == 0x0400 ? "SUBI"
                                                             : "CMPI";
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   {call.file, call.statement.start, call.statement.end},
                   fmt::format("{} to {} does not exist on any 680x0 (only ANDI, ORI "
                               "and EORI have status-register forms)",
                               name, to_sr ? "SR" : "CCR"));
            return;
        }
        // The effective-address bits choose the register: ANDI to SR is 0x027C and ANDI to CCR is
        // 0x023C.
        emit(call, static_cast<std::uint16_t>(opcode | (to_sr ? 0x7C : 0x3C)));
        if (is_immediate(source)) {
            // The CCR form reads the low byte of its word; SR the whole word.
            const std::uint32_t field = section_offset(call.dest.sections) + (to_sr ? 0 : 1);
            emit(call, static_cast<std::uint16_t>(
                           relocatable_immediate(call, source, field, to_sr ? 2 : 1)));
        } else {
            // A zero word still follows the error, so the statement keeps its length of 4 bytes.
            report_immediate_expected(call, source);
            emit(call, 0);
        }
        return;
    }
    const OpSize size = standard_size(call);
    EaField field = ea_field_from_68020(call, destination, m68000_mask, m68020_mask);
    emit(call, static_cast<std::uint16_t>(opcode | size_field_of(size) | field.bits()));
    emit_immediate_value(call, source, size);
    emit_extension(call, destination);
}

} // namespace asm_core
