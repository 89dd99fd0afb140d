// MOVE with its special forms, MOVEA.L #address,An as LEA (d16,PC),An,
// MOVEM and MOVEP.

#include <bit>

#include "asm-core/src/isa/m68000_encoder.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/isa/reloc_symbols.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/model/symbol_table.hpp"

namespace asm_core {

using m68k::OpSize;

namespace {

// MOVEM's memory side with (An)+ source: (An), (An)+, (d16,An), indexed,
// absolute and PC-relative.
constexpr EaModeMask movem_source_mask = ea_mode::control | ea_mode::post_increment;
// MOVEM's memory side as destination: (An), -(An), (d16,An), indexed, absolute.
constexpr EaModeMask movem_destination_mask = ea_mode::indirect | ea_mode::pre_decrement |
                                              ea_mode::displacement | ea_mode::indexed |
                                              ea_mode::absolute_word | ea_mode::absolute_long;

// Four dialects encode a read of CCR with 0x40C0, the same opcode encode_move uses to read SR. The
// others get 0x42C0, the separate MOVE from CCR that came with the 68010.
std::uint16_t move_from_ccr_opcode(Dialect dialect) {
    switch (dialect) {
    case Dialect::Devpac1:
    case Dialect::Devpac2:
    case Dialect::Devpac3:
    case Dialect::Brainstorm: return 0x40C0;
    default: return 0x42C0;
    }
}

// A lone register counts as a register list of one. encode_movem uses this to tell which side
// names registers before it tries to read a number as a mask.
bool is_register_side(const Operand& operand) {
    return is_data_register(operand) || is_address_register(operand) ||
           operand.kind() == OperandKind::RegisterList;
}

// The mask bit of a register operand (SP alone is A7), or the list's mask.
std::optional<std::uint16_t> register_side_mask(const Operand& operand) {
    if (const auto* list = operand_payload<RegisterListOperand>(operand)) {
        return list->mask;
    }
    if (is_data_register(operand)) {
        return static_cast<std::uint16_t>(1u << data_register_number(operand));
    }
    if (is_address_register(operand)) {
        // Address registers take the upper byte of the mask, so A2 becomes bit 10, or 0x0400,
        // while D2 is bit 2, or 0x0004.
        return static_cast<std::uint16_t>(1u << (address_register_number(operand) + 8));
    }
    // No value means that the operand names no registers at all, which callers keep apart from a
    // list whose mask is zero.
    return std::nullopt;
}

// A mask given as a number (a REG symbol, an immediate).
std::optional<std::uint16_t> numeric_mask(const EncodeCall& call, const Operand& operand) {
    // Both spellings are accepted, the bare expression first and then the one behind a `#`. An
    // operand that is neither yields no mask.
    const Expr* expr = bare_expression(operand);
    if (expr == nullptr) {
        expr = immediate_expression(operand);
    }
    if (expr == nullptr) {
        return std::nullopt;
    }
    ExprValue value = evaluate_operand_value(*expr, call.context);
    // An address or a name with no value yet is not a mask. The caller then goes on as if no mask
    // were given, and may offer a slot or report it.
    if (!value.is_int()) {
        return std::nullopt;
    }
    // Only the low 16 bits are kept, one for each register, so -1 selects all sixteen as 0xFFFF.
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(value.int_value));
}

// The predecrement form of MOVEM stores from A7 down to D0 and reads its mask the other way round,
// with A7 in bit 0. D0-D1/A0 is 0x0103 in the normal order and becomes 0xC080 here, as bits 0, 1
// and 8 move to 15, 14 and 7.
std::uint16_t reverse_mask(std::uint16_t mask) {
    std::uint16_t reversed = 0;
    for (int i = 0; i < 16; ++i) {
        if ((mask >> i & 1u) != 0) {
            reversed = static_cast<std::uint16_t>(reversed | 1u << (15 - i));
        }
    }
    return reversed;
}

// Works by exclusion: whatever is neither a register, a register list nor an immediate passes. The
// exact addressing mode is left to the mask handed to ea_field.
bool is_memory_kind(const Operand& operand) {
    return !is_register_side(operand) && !is_immediate(operand);
}

// The MOVEL_IMM_TO_MOVEQ slot of an immediate not known yet.
void offer_moveq_slot(const EncodeCall& call, const Expr& expr) {
    RelocSlot slot = call.dest.slot(sizing_rule(SizingRuleId::MovelImmToMoveq),
                                    call.statement.start, call.statement.end, 1, 0, 1, 1);
    // The immediate's value, not a distance, picks MOVEQ.
    slot.value_item = 1;
    // The named form is tried first. Only when it declines does the code below reduce the
    // expression to a single target and record the slot itself.
    if (call.dest.offer_named_slot(call.context, slot, expr, true)) {
        return;
    }
    if (split_symbol_terms(call.context, expr)) {
        return;  // another shape of one or two terms: no slot
    }
    auto target = evaluate_operand_target(call.context, expr);
    if (!target || target->symbol_class > 1) {
        return;
    }
    // The target's numbers are 64 bits wide and the slot's addend is 32. The range test must come
    // before the narrowing cast below, or 0x80000000 would turn into a negative addend. A number
    // out of range means that no slot is recorded.
    auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(target->coefficient) || !fits(target->addend) || !fits(target->divisor) ||
        !fits(target->offset)) {
        return;
    }
    slot.addend = static_cast<std::int32_t>(target->offset);
    // A class 1 target is recorded with the current scope and the file's global names, so the name
    // is looked up from where it was written. Class 0 and below needs just the name.
    if (target->symbol_class == 1) {
        record_local_reloc_slot(call.dest.sections, slot, call.context.scope, target->name,
                                call.context.file_global_names());
    } else {
        record_reloc_slot(call.dest.sections, slot, target->name);
    }
}

} // namespace

// The caller has checked that the move is long. True means that both words are out and the caller
// must emit nothing more. False means that no code was emitted, though a slot may have been
// offered, and the caller writes the absolute form. The rewrite takes 4 bytes in place of 6.
bool move_imm_to_lea_pcrel(const EncodeCall& call, const Operand& source, std::uint8_t an) {
    const Expr* expr = immediate_expression(source);
    // The rewrite needs an immediate source and the size option, and the evaluation context can
    // still forbid it through its own flag.
    if (expr == nullptr || !call.size_opt(SizeOpt::AbsoluteToPcRelative) ||
        call.context.has_flag(eval_flags::no_abs_to_pcrel) || call.context.section == 0) {
        return false;
    }
    ExprValue value = evaluate_operand_value(*expr, call.context);
    if (value_in_current_section(value, call.context)) {
        // The reach is tested before anything is emitted, so the 2 bytes of the opcode word are
        // added by hand. With pc at 0x0F00 and a target at 0x1000, d is 0x1000 - 0x0F02 = 0xFE,
        // which fits the signed 16-bit field.
        const std::int64_t d = value.offset() - (static_cast<std::int64_t>(call.context.pc) + 2);
        if (d >= -32768 && d <= 32767) {
            emit(call, static_cast<std::uint16_t>(0x41FA | an << 9));
            // The opcode word is already out here, so the section's pc stands on the displacement
            // word itself and no 2 is added. Moving this above the emit would make the field 2 too
            // large.
            const std::int64_t field =
                value.offset() - static_cast<std::int64_t>(current_section_pc(call.dest.sections));
            emit(call, static_cast<std::uint16_t>(static_cast<std::uint64_t>(field)));
            if (!call.final_pass()) {
                RelocSlot slot = call.dest.slot(sizing_rule(SizingRuleId::AbsToPcrel),
                                                source.span.start, source.span.end, 0, 0, 1, 1);
                slot.pc_offset = 2;  // the reach is measured from the displacement word
                slot.constant = static_cast<std::int32_t>(static_cast<std::uint64_t>(value.offset()));
                record_reloc_slot(call.dest.sections, slot, std::nullopt);
            }
            return true;
        }
    }
    // A target that is not known yet, or is external, may still come into reach, so a slot is
    // offered for it. The result stays false, and the absolute form is emitted in this pass. A
    // known target out of reach gets no slot.
    if (!call.final_pass() && (value.is_unknown() || value_is_external(value))) {
        RelocSlot slot = call.dest.slot(sizing_rule(SizingRuleId::AbsToPcrel),
                                        source.span.start, source.span.end, 1, 0, 1, 1);
        slot.pc_offset = 2;
        call.dest.offer_named_slot(call.context, slot, *expr, false);
    }
    return false;
}

// The cases run from the most special to the general one, and each returns once it has emitted its
// form. Special registers come first because they have no ordinary effective address. Next come
// the address register destination, the MOVEQ and link forms for a data register, and last the
// plain MOVE.
void encode_move(const EncodeCall& call) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& source = call.operand(0);
    const Operand& destination = call.operand(1);
    const bool to_sr = is_special_register(destination, "SR");
    if (to_sr || is_special_register(destination, "CCR")) {
        // Moves to SR and CCR are word-sized whatever size was written, so an immediate source
        // takes one extension word. The data modes leave out An as a source.
        EaField field = ea_field(call, source, ea_mode::data);
        emit(call, static_cast<std::uint16_t>((to_sr ? 0x46C0 : 0x44C0) | field.bits()));
        emit_source_extension(call, source, OpSize::Word);
        return;
    }
    if (is_special_register(source, "SR") || is_special_register(source, "CCR")) {
        const std::uint16_t opcode = is_special_register(source, "SR")
                                         ? 0x40C0
                                         : move_from_ccr_opcode(call.dest.settings.dialect);
        EaField field = ea_field(call, destination, ea_mode::data_alterable);
        emit(call, static_cast<std::uint16_t>(opcode | field.bits()));
        emit_extension(call, destination);
        return;
    }
    if (is_special_register(source, "USP")) {
        // The low three bits hold the address register, so MOVE USP,A3 is 0x4E6B. The opposite
        // direction below differs only in bit 3.
        emit(call, static_cast<std::uint16_t>(0x4E68 | require_address_register(call, destination)));
        return;
    }
    // Unsized MOVE is a word move in every dialect, as the heritage tools and
    // GNU as write it: `move #n,-(sp)` before a trap pushes one word.
    OpSize size = call.statement.size.value_or(OpSize::Word);
    if (is_special_register(destination, "USP")) {
        emit(call, static_cast<std::uint16_t>(0x4E60 | require_address_register(call, source)));
        return;
    }
    if (size != OpSize::Byte && size != OpSize::Word && size != OpSize::Long) {
        report(call.sink, ReportLevel::Error, WarningCategory::NonstandardSize,
               statement_span(call), "MOVE size must be .B, .W, or .L");
        // Carrying on as a word move leaves one of the three valid sizes for the code below, and
        // the faulty statement still takes up space.
        size = OpSize::Word;
    }
    // An address register needs its own branch, because the data alterable modes of the general
    // path do not admit it as a destination.
    if (is_address_register(destination)) {
        if (reject_byte_an_destination(call, destination, size, "MOVEA")) {
            return;
        }
        const std::uint8_t an = address_register_number(destination);
        if (size == OpSize::Long && move_imm_to_lea_pcrel(call, source, an)) {
            return;
        }
        EaField field = ea_field(call, source, ea_mode::all);
        // Both bases already carry destination mode 1 in bits 6 to 8, which makes the move a
        // MOVEA. MOVEA.L D1,A2 is 0x2040 | 0x0400 | 1 = 0x2441.
        emit(call, static_cast<std::uint16_t>((size == OpSize::Word ? 0x3040 : 0x2040) | an << 9 |
                                              field.bits()));
        emit_source_extension(call, source, size);
        return;
    }
    // MOVEQ sign-extends its byte into all 32 bits of a data register, so it can replace a long
    // move only. For a word move it would also overwrite the upper half.
    const bool long_imm_to_dn = size == OpSize::Long && is_data_register(destination) &&
                                is_immediate(source);
    if (long_imm_to_dn && call.size_opt(SizeOpt::MoveqLong)) {
        const Expr& expr = *immediate_expression(source);
        ExprValue value = evaluate_operand_value(expr, call.context);
        // The range is that of a signed byte. MOVE.L #-1,D3 becomes 0x7000 | 0x0600 | 0xFF =
        // 0x76FF, 2 bytes in place of 6, while 128 would come out as -128 and so keeps the long
        // form.
        if (value.is_int() && value.int_value >= -128 && value.int_value <= 127) {
            emit(call, static_cast<std::uint16_t>(0x7000 | data_register_number(destination) << 9 |
                                                  (static_cast<std::uint64_t>(value.int_value) & 0xFF)));
            return;
        }
        // A value not known yet gets a slot, and control then falls through to the full-size MOVE
        // for this pass.
        if (!call.final_pass() && (value.is_unknown() || value_is_external(value))) {
            offer_moveq_slot(call, expr);
        }
    }
    // With a GST link form set, a long load from an address in another section, or from an
    // external name, is written as MOVE.L (d16,PC),Dn. Its displacement is left to the linker.
    // Other sources fall through to the plain MOVE.
    if (call.dest.settings.gst_link_form != 0 && size == OpSize::Long &&
        is_data_register(destination)) {
        if (const Expr* expr = bare_expression(source)) {
            ExprValue value = evaluate_operand_value(*expr, call.context);
            if (value.is_reloc() && !value_in_current_section(value, call.context)) {
                // Taken before the opcode is emitted, so adding 2 gives the offset of the
                // displacement word, the field that the relocation patches.
                const std::uint32_t at = section_offset(call.dest.sections) + 2;
                emit(call, static_cast<std::uint16_t>(0x203A | data_register_number(destination) << 9));
                emit(call, 0);
                // The field is read at its own address + 2 ahead of the
                // target's offset in its section.
                const auto addend = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.offset()) - 2));
                if (value_is_external(value)) {
                    // A name defined elsewhere is linked by its name, as a
                    // JSR of the same form is.
                    push_pc_reloc(call.dest,
                                  pick_reloc_symbol(*expr, call.dest.symbols, call.context.scope,
                                                    call.context.file_global_names()),
                                  std::nullopt, expr->span.start, expr->span.end, at, addend,
                                  RelocKind::GstLink);
                } else {
                    // A target in a known section is given by its section number in place of a
                    // name, and its offset there is already part of the addend.
                    push_pc_reloc(call.dest, std::nullopt, value.section, expr->span.start,
                                  expr->span.end, at, addend, RelocKind::GstLink);
                }
                return;
            }
        }
    }
    // MOVE has its own size coding, with 1 for byte, 3 for word and 2 for long, so it does not
    // rise with the size.
    const std::uint16_t size_field = size == OpSize::Byte   ? 0x1000
                                     : size == OpSize::Long ? 0x2000
                                                            : 0x3000;
    // An address register cannot be read as a byte, so byte moves accept only the data modes as
    // source.
    EaField source_field =
        ea_field(call, source, size == OpSize::Byte ? ea_mode::data : ea_mode::all);
    EaField destination_field = ea_field(call, destination, ea_mode::data_alterable);
    // The destination field is laid out in reverse, with the register above the mode. MOVE.W
    // D1,(A2) is 0x3000 | 2 << 9 | 2 << 6 | 1 = 0x3481.
    emit(call, static_cast<std::uint16_t>(size_field | destination_field.reg << 9 |
                                          destination_field.mode << 6 | source_field.bits()));
    // The processor reads the source's extension words before the destination's, so these two
    // calls must keep their order.
    emit_source_extension(call, source, size);
    emit_extension(call, destination);
}

// The direction follows from the side that yields a register mask. A mask from the first operand
// makes a store, otherwise the second operand names the registers to load. `single_register_move`
// permits a load of one register to become a plain MOVE or MOVEA.
void encode_movem(const EncodeCall& call, bool single_register_move) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& first = call.operand(0);
    const Operand& second = call.operand(1);
    const bool long_size = call.statement.size == OpSize::Long;
    const std::uint16_t size_bit = long_size ? 0x40 : 0;

    // This has to come first, since the store branch below would otherwise take the first operand
    // as its mask and the second as its address.
    if (is_register_side(first) && is_register_side(second)) {
        report(call.sink, ReportLevel::Error, WarningCategory::IllegalEa, statement_span(call),
               "MOVEM requires a memory operand (one side must be an address, not "
               "a register)");
        return;
    }
    std::optional<std::uint16_t> mask = register_side_mask(first);
    // A number is tried as a mask only if the other side names no registers. In `MOVEM.L
    // $1000,D0-D1` the number is the address to load from, not a mask with bit 12 set.
    if (!mask && !is_register_side(second)) {
        mask = numeric_mask(call, first);
    }
    if (mask) {
        EaField field = ea_field(call, second, movem_destination_mask);
        emit(call, static_cast<std::uint16_t>(0x4880 | size_bit | field.bits()));
        const bool predecrement = second.kind() == OperandKind::PreDecrement;
        // The mask word follows the opcode directly, ahead of the extension words of the address.
        // Only -(An) wants the reversed bit order.
        emit(call, predecrement ? reverse_mask(*mask) : *mask);
        emit_extension(call, second);
        return;
    }

    // Memory to registers.
    const bool single = is_data_register(second) || is_address_register(second);
    // MOVEM.W sign-extends into the whole register: only MOVE.L, and MOVEA.W
    // (which sign-extends too), load the same value.
    if (single_register_move && single && (long_size || is_address_register(second))) {
        const bool to_an = is_address_register(second);
        const std::uint8_t reg = to_an ? address_register_number(second)
                                       : data_register_number(second);
        // The operand is still checked against MOVEM's source modes, so the shorter form accepts
        // nothing that the MOVEM itself would refuse.
        EaField field = ea_field(call, first, movem_source_mask);
        // Long is 0x2000 and word 0x3000, and 0x40 selects MOVEA. MOVEM.W (A0),A1 becomes 0x3000 |
        // 0x0200 | 0x40 | 0x10 = 0x3250.
        emit(call, static_cast<std::uint16_t>(0x2000 | (long_size ? 0 : 0x1000) | reg << 9 |
                                              (to_an ? 0x40 : 0) | field.bits()));
        emit_extension(call, first);
        return;
    }
    mask = register_side_mask(second);
    if (!mask && is_memory_kind(first)) {
        mask = numeric_mask(call, second);
    }
    const auto* postinc = operand_payload<PostIncrementOperand>(first);
    // The split takes one or two address registers and no data register. MOVEA leaves the
    // condition codes alone, as MOVEM does, but a MOVE to Dn would set them. Two MOVEAs are as
    // long as the 4-byte MOVEM, and a third would be longer. MOVEM.L (A0)+,A1/A2 has mask 0x0600
    // and becomes 0x2258, 0x2458.
    if (mask && call.size_opt(SizeOpt::JumpToBranch) && long_size && postinc != nullptr &&
        *mask != 0 && std::popcount(*mask) <= 2 && (*mask & 0xFF) == 0 &&
        (*mask >> (postinc->reg + 8) & 1u) == 0) {
        // MOVEA.L (An)+,Am per register, A0 first; not when An itself is
        // loaded, which would read from the moved pointer.
        for (std::uint8_t m = 0; m < 8; ++m) {
            if ((*mask >> (m + 8) & 1u) != 0) {
                emit(call, static_cast<std::uint16_t>(0x2058 | m << 9 | postinc->reg));
            }
        }
        return;
    }
    // The register list may be a name defined further on. Until its value is known the full MOVEM
    // is emitted, and a slot is offered for the split form.
    if (!mask && call.size_opt(SizeOpt::JumpToBranch) && !call.final_pass() && long_size &&
        postinc != nullptr) {
        const Expr* expr = bare_expression(second);
        if (expr == nullptr) {
            expr = immediate_expression(second);
        }
        if (expr != nullptr) {
            ExprValue value = evaluate_operand_value(*expr, call.context);
            if (value.is_unknown() || value_is_external(value)) {
                RelocSlot slot = call.dest.slot(sizing_rule(SizingRuleId::MovemPostincSplit),
                                                call.statement.start, call.statement.end, 1, 0, 1, 1);
                slot.value_item = 1;  // the register list picks the form
                call.dest.offer_named_slot(call.context, slot, *expr, false);
            }
        }
    }
    // Earlier passes let a missing mask go by, because its name may still get a value.
    if (!mask && call.final_pass()) {
        // An empty mask would load nothing where registers were named.
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, second), "MOVEM requires a register list");
    }
    EaField field = ea_field(call, first, movem_source_mask);
    emit(call, static_cast<std::uint16_t>(0x4C80 | size_bit | field.bits()));
    // An unknown mask is written as zero. The word is there either way, so the MOVEM form has the
    // same length once the mask is known.
    emit(call, mask.value_or(0));
    emit_extension(call, first);
}

namespace {

// The two parts of MOVEP's memory operand: the register for the low opcode bits and the word that
// follows the opcode.
struct MovepAddress {
    std::uint8_t an = 0;
    std::uint16_t displacement = 0;
};

MovepAddress movep_address(const EncodeCall& call, const Operand& operand) {
    if (const auto* indirect = operand_payload<IndirectOperand>(operand)) {
        // MOVEP has no plain (An) mode, so (An) is encoded as (0,An) and still takes its
        // displacement word.
        return {indirect->reg, 0};
    }
    if (const auto* d16 = operand_payload<DisplacementOperand>(operand)) {
        ExprValue value = evaluate_operand_value(d16->disp, call.context);
        // Negative displacements are kept in two's complement, so -4 becomes 0xFFFC.
        const std::uint16_t displacement =
            value.is_int() ? static_cast<std::uint16_t>(static_cast<std::uint64_t>(value.int_value))
                           : 0;
        return {operand.base_reg, displacement};
    }
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
           operand_span(call, operand), "expected (d16,An)");
    // After the report the caller still gets a zero address and emits both words, so the faulty
    // statement keeps its 4 bytes.
    return {};
}

} // namespace

// The first operand decides the direction: a data register there means a store to memory, and
// everything else is read as the address of a load. Both forms are an opcode word followed by the
// displacement.
void encode_movep(const EncodeCall& call) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& first = call.operand(0);
    const Operand& second = call.operand(1);
    const std::uint16_t long_bit = call.statement.size == OpSize::Long ? 0x40 : 0;
    if (!is_data_register(first)) {
        MovepAddress address = movep_address(call, first);
        const std::uint8_t dn = require_data_register(call, second);
        // MOVEP.L (4,A1),D2 gives 0x0108 | 0x0400 | 0x40 | 1 = 0x0549, followed by 0x0004.
        emit(call, static_cast<std::uint16_t>(0x0108 | dn << 9 | long_bit | address.an));
        emit(call, address.displacement);
        return;
    }
    MovepAddress address = movep_address(call, second);
    // Bit 7 marks the store direction, so MOVEP.W D3,(8,A0) is 0x0188 | 0x0600 = 0x0788, followed
    // by 0x0008.
    emit(call, static_cast<std::uint16_t>(0x0188 | data_register_number(first) << 9 | long_bit |
                                          address.an));
    emit(call, address.displacement);
}

} // namespace asm_core
