// Shifts and rotates, the bit operations, Scc and DBcc, and what JMP and
// JSR need: the test for a BRA/BSR rewrite, their sizing slot and JSR as a
// GST link reference.

#include <array>

#include <fmt/format.h>

#include "asm-core/src/isa/branch_encoder.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/immediate_fields.hpp"
#include "asm-core/src/isa/m68000_encoder.hpp"
#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/isa/reloc_symbols.hpp"
#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/model/symbol_table.hpp"

namespace asm_core {

using m68k::OpSize;

namespace {

// Both ends are inclusive, as in a signed 16-bit word: 32767 passes and 32768 does not.
bool fits_word_displacement(std::int64_t d) {
    return d >= -32768 && d <= 32767;
}

// The shift and rotate memory form's operand kinds.
bool is_shift_memory_kind(const Operand& operand) {
    // With two operands, encode_shift_rotate picks the memory form by this test on the second one.
    // Registers, immediates and PC-relative operands fall to the default, go on to the register
    // form and are judged by require_data_register there.
    switch (operand.kind()) {
    case OperandKind::Indirect:
    case OperandKind::PostIncrement:
    case OperandKind::PreDecrement:
    case OperandKind::Displacement:
    case OperandKind::Indexed:
    case OperandKind::AbsoluteShort:
    case OperandKind::Absolute:
    case OperandKind::AbsoluteLong: return true;
    default: return false;
    }
}

// The span covers the whole statement, not the count operand alone. Both callers return right
// after the report without emitting a word.
void report_shift_count(const EncodeCall& call, std::int64_t count) {
    report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
           {call.file, call.statement.start, call.statement.end},
           fmt::format("shift/rotate count {} has no immediate encoding — the count "
                       "field holds 1..8; load {} into a data register and use the "
                       "register-count form",
                       count, count));
}

} // namespace

// The two bits of type sit at bits 3-4 in the register forms and at bits 9-10 in the memory form.
// It must stay within 0..3: a larger value would run into bit 5, which says that the count comes
// from a register.
void encode_shift_rotate(const EncodeCall& call, std::uint8_t type, bool left) {
    if (!require_operands_counted(call, 1)) {
        return;
    }
    // Bit 8 holds the direction in all the forms below, so it is worked out once.
    const std::uint16_t direction = left ? 0x100 : 0;
    const Operand& first = call.operand(0);
    // A lone data register is shifted by one: the 0x200 within 0xE200 is a count of 1 in bits
    // 9-11. With type 1, left, word size and D3 the word is 0xE200 | 0x100 | 0x40 | 0x08 | 3 =
    // 0xE34B.
    if (call.operand_count() == 1 && is_data_register(first)) {
        const std::uint16_t size_field = standard_size_field(call);
        emit(call, static_cast<std::uint16_t>(0xE200 | direction | size_field | type << 3 |
                                              data_register_number(first)));
        return;
    }
    const Operand* memory = nullptr;
    // A single operand that is no data register goes to the memory form whatever its kind, and the
    // mask given to ea_field decides whether it is allowed. With two operands the second must be
    // one of the listed memory kinds.
    if (call.operand_count() == 1) {
        memory = &first;
    } else if (is_shift_memory_kind(call.operand(1))) {
        memory = &call.operand(1);
    }
    if (memory != nullptr) {
        // The memory form shifts by exactly one; a count written for it
        // must say so.
        if (call.operand_count() > 1 && is_immediate(first)) {
            if (auto count = immediate_integer(call, first); count && *count != 1) {
                report_shift_count(call, *count);
                return;
            }
        } else if (call.operand_count() > 1) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   operand_span(call, first),
                   "a shift in memory moves by one bit; its count can only be #1");
            return;
        }
        EaField field = ea_field(call, *memory, ea_mode::alterable_memory);
        // Both size bits are set in 0xE0C0, which is what marks the memory form, so there is no
        // size field here and the statement's size is not read. Type 1, left, on (A0) gives 0xE0C0
        // | 0x200 | 0x100 | 0x10 = 0xE3D0.
        emit(call, static_cast<std::uint16_t>(0xE0C0 | type << 9 | direction | field.bits()));
        emit_extension(call, *memory);
        return;
    }
    const std::uint16_t size_field = standard_size_field(call);
    const Operand& second = call.operand(1);
    const std::uint8_t dy = require_data_register(call, second);
    // Any first operand that is not an immediate must name the count register. The 0x20 in the
    // opcode turns bits 9-11 from a count into a register number: type 1, left, word size, D1 and
    // D2 give 0xE36A.
    if (!is_immediate(first)) {
        const std::uint8_t dx = require_data_register(call, first);
        emit(call, static_cast<std::uint16_t>(0xE020 | dx << 9 | direction | size_field |
                                              type << 3 | dy));
        return;
    }
    // The empty name makes constant_immediate take the mnemonic from the statement for its report.
    // The 3 is the width in bits of the count field.
    auto count = constant_immediate(call, first, 3, {});
    if (!count) {
        // Without a value the opcode goes out with a count of 1, so the instruction already takes
        // its two bytes and the labels after it do not move once the count is known.
        emit(call, static_cast<std::uint16_t>(0xE200 | direction | size_field | type << 3 | dy));
        return;
    }
    if (*count < 1 || *count > 8) {
        report_shift_count(call, *count);
        return;
    }
    // The three-bit field holds 8 as zero, and the mask does that mapping: 8 & 7 is 0, while a
    // count of 3 stays 3 and becomes 0x600.
    emit(call, static_cast<std::uint16_t>(0xE000 | (*count & 7) << 9 | direction | size_field |
                                          type << 3 | dy));
}

// The bit number comes either from an immediate, which takes a word of its own after the opcode,
// or from a data register held in bits 9-11. In both forms type fills bits 6-7.
void encode_bit_op(const EncodeCall& call, std::uint8_t type) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& first = call.operand(0);
    const Operand& destination = call.operand(1);
    // BTST reads its operand: with a register bit number it may test an
    // immediate byte; the immediate bit number's word leaves no room for one.
    const EaModeMask mask = type == 0 ? ea_mode::data : ea_mode::data_alterable;
    if (is_immediate(first)) {
        EaField field = ea_field(call, destination, mask & ~ea_mode::immediate);
        emit(call, static_cast<std::uint16_t>(0x0800 | type << 6 | field.bits()));
        // The bit number is the low byte of the word after the opcode, and words are big-endian,
        // hence the + 1. It must be read after the opcode is emitted and before the number word
        // is: with the opcode at 0x10 the word is at 0x12 and the field at 0x13.
        const std::uint32_t number_field = section_offset(call.dest.sections) + 1;
        const std::uint32_t number = relocatable_immediate(call, first, number_field, 1);
        emit(call, static_cast<std::uint16_t>(number & 0xFF));
        // The destination's own extension words come after the bit number word; swapped, the
        // processor would take an address word for the bit number.
        emit_extension(call, destination);
        return;
    }
    const std::uint8_t dn = require_data_register(call, first);
    EaField field = ea_field(call, destination, mask);
    emit(call, static_cast<std::uint16_t>(0x0100 | dn << 9 | type << 6 | field.bits()));
    // An immediate destination, which only type 0 lets through, needs a size to be emitted, and
    // here it is a byte. Other modes ignore the size.
    emit_source_extension(call, destination, OpSize::Byte);
}

// Once both operands are there, each path emits exactly two words, the opcode and a displacement
// or a zero in its place. That keeps the length at four bytes in every pass, even when the target
// is refused.
void encode_dbcc(const EncodeCall& call, std::uint8_t condition) {
    if (call.operand_count() < 2) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "DBcc requires 2 operands");
        return;
    }
    const std::uint8_t dn = require_data_register(call, call.operand(0));
    // Read before the opcode goes out, because the displacement counts from the opcode's address
    // plus 2. With the opcode at 0x1000 and the target at 0x0FF0, d is -16 - 2 = -18 and the word
    // is 0xFFEE.
    const std::uint32_t pc = current_section_pc(call.dest.sections);
    emit(call, static_cast<std::uint16_t>(0x50C8 | condition << 8 | dn));
    // Read after the opcode, so that it points at the displacement word, the place a relocation
    // has to patch.
    const std::uint32_t field_offset = section_offset(call.dest.sections);
    const Expr* expr = bare_expression(call.operand(1));
    if (expr == nullptr) {
        report_branch_target_expected(call, call.operand(1));
        emit(call, 0);
        return;
    }
    expr = &shorten_branch_target(call.context, *expr, call.sink, call.file);
    ExprValue value = evaluate_operand_value(*expr, call.context);
    BranchTarget target = resolve_branch_target(value, *expr, call.dest, call.context);
    if (auto* address = std::get_if<BranchAddress>(&target)) {
        const std::int64_t d = address->value - static_cast<std::int64_t>(pc) - 2;
        check_word_branch_range(call, true, d);
        emit(call, static_cast<std::uint16_t>(static_cast<std::uint64_t>(d)));
        // The field already holds the finished distance. Under this flag a target in the same
        // section gets a relocation as well, and that one carries the target's address, not the
        // distance.
        if (call.context.has_flag(eval_flags::pcrel_relocs) &&
            value_in_current_section(value, call.context)) {
            push_pc_reloc(call.dest, std::nullopt, value.section, call.statement.start,
                          call.statement.end, field_offset,
                          static_cast<std::int32_t>(static_cast<std::uint64_t>(address->value)),
                          RelocKind::Pc16);
        }
        return;
    }
    if (auto* symbol_ref = std::get_if<BranchSymbolRef>(&target)) {
        // The distance to a symbol reference is not known here, so the field stays zero and the
        // relocation carries the name and offset.
        report_implicit_extern_target(call, target, *expr);
        emit(call, 0);
        push_pc_reloc(call.dest, symbol_ref->name, std::nullopt, call.statement.start,
                      call.statement.end, field_offset, symbol_ref->offset, RelocKind::Pc16);
        return;
    }
    if (auto* section_ref = std::get_if<BranchSectionRef>(&target)) {
        emit(call, 0);
        push_pc_reloc(call.dest, std::nullopt, section_ref->section, call.statement.start,
                      call.statement.end, field_offset, section_ref->offset, RelocKind::Pc16);
        return;
    }
    // Earlier passes stay silent, since a label defined further on may still resolve the target.
    if (auto* error = std::get_if<BranchError>(&target); error != nullptr && call.final_pass()) {
        report_branch_target_error(call, *error, *expr);
    }
    emit(call, 0);
}

// An empty result means that the jump keeps its absolute form; a value only makes it a candidate,
// and the distance is tested by jump_target_fits_branch.
std::optional<ExprValue> jump_target_value(const EncodeCall& call, const Operand& operand) {
    const Expr* expr = bare_expression(operand);
    // A size written on the address keeps the absolute form: code that
    // patches the jump's address word relies on it.
    if (!call.size_opt(SizeOpt::JumpToBranch) || expr == nullptr || operand.long_written() ||
        operand.kind() == OperandKind::AbsoluteLong) {
        return std::nullopt;
    }
    ExprValue value = evaluate_operand_value(*expr, call.context);
    // A number is an address of the machine, never a location of the
    // section: it keeps the absolute form in every pass.
    if (value.is_int()) {
        return std::nullopt;
    }
    return value;
}

// Has to run before the jump is emitted, since the current position is taken as the opcode's
// address. From 0x1000 a target at 0x9000 gives 0x7FFE and fits, while 0x9002 gives 0x8000 and
// does not.
bool jump_target_fits_branch(const EncodeCall& call, const std::optional<ExprValue>& target) {
    if (!target || !value_in_current_section(*target, call.context)) {
        return false;
    }
    const std::int64_t e =
        target->offset() - static_cast<std::int64_t>(current_section_pc(call.dest.sections));
    return fits_word_displacement(e - 2);
}

// The rung is the length already emitted: 0 for two bytes, 1 for four, 2 for six. Other lengths
// get no slot. The floor is the lowest rung that the written size and the options permit, and it
// is never above the rung.
std::optional<RelocSlot> jump_sizing_slot(const EncodeTarget& dest, const JumpSlotQuery& query) {
    std::uint32_t rung = 0;
    if (query.emitted == 2) {
        rung = 0;
    } else if (query.emitted == 4) {
        rung = 1;
    } else if (query.emitted == 6) {
        rung = 2;
    } else {
        return std::nullopt;
    }
    const auto size_opt = [&query](SizeOpt opt) { return has_size_opt(query.size_opts, opt); };
    const std::optional<OpSize> size = query.size;
    const bool short_size = size == OpSize::Byte || size == OpSize::Single;
    // A jump already at two bytes has floor 0 even where a word is asked for, which keeps the
    // floor from passing the rung.
    const std::uint32_t word_floor = query.emitted != 2 ? 1 : 0;
    std::uint32_t floor = 0;
    if (short_size) {
        floor = 0;
    } else if (size == OpSize::Word) {
        floor = word_floor;
    } else if (size == OpSize::Long) {
        // A long branch exists only from the 68020 on. There .L holds the jump at its emitted
        // length; on older processors it counts like .W.
        floor = query.cpu_020_up ? rung : word_floor;
    } else if (query.behind) {
        floor = query.emitted != 2 && !size_opt(SizeOpt::ShortBranches) ? 1 : 0;
    } else {
        // A forward target needs both the option and the forward_short flag to go short. With
        // ShortBranches alone a four-byte jump keeps floor 1, while the same jump backwards gets
        // floor 0.
        floor = size_opt(SizeOpt::ShortBranches) && query.forward_short ? 0 : word_floor;
    }
    const SizingRule& rule =
        sizing_rule(query.jsr ? SizingRuleId::JsrToBsr : SizingRuleId::JmpToBranch);
    RelocSlot slot =
        dest.slot(rule, query.span.start, query.span.end, rung, floor, rung, rung);
    slot.zero_ok = !query.jsr && (short_size || size_opt(SizeOpt::BranchToNextAsNop)) ? 1 : 0;
    slot.pin_eligible = short_size ? 1 : 0;
    // An address written short may stay so, and a plain one needs the AbsoluteWord option and no
    // written long size. For other kinds the field keeps what dest.slot gave it.
    if (query.kind == OperandKind::AbsoluteShort) {
        slot.absolute_short_allowed = 1;
    } else if (query.kind == OperandKind::Absolute) {
        slot.absolute_short_allowed =
            !query.long_written && size_opt(SizeOpt::AbsoluteWord) ? 1 : 0;
    }
    slot.pc_offset = 2;
    return slot;
}

// Call this after the jump's words are out: the emitted length is the section offset now less
// start_offset. The final pass records nothing.
void record_jump_sizing_slot(const EncodeCall& call, const Operand& operand,
                             const std::optional<ExprValue>& target, std::uint32_t start_offset,
                             bool is_jsr) {
    const Expr* expr = bare_expression(operand);
    if (call.final_pass() || !target || expr == nullptr) {
        return;
    }
    const ExprValue& value = *target;
    // A target at the jump itself counts as behind, since 0 - 2 is negative; one two bytes further
    // on gives 0 and does not.
    const bool behind = value_in_current_section(value, call.context) &&
                        value.offset() - static_cast<std::int64_t>(call.context.pc) - 2 < 0;
    std::optional<RelocSlot> sized = jump_sizing_slot(
        call.dest, {
                        .span = operand.span,
                        .emitted = section_offset(call.dest.sections) - start_offset,
                        .size = call.statement.size,
                        .behind = behind,
                        .jsr = is_jsr,
                        .cpu_020_up = call.cpu_020_up(),
                        .forward_short =
                            call.context.has_flag(eval_flags::forward_short_branches),
                        .size_opts = call.context.size_opt_flags,
                        .kind = operand.kind(),
                        .long_written = operand.long_written(),
                    });
    if (!sized) {
        return;
    }
    RelocSlot& slot = *sized;
    if (value.is_int()) {
        slot.constant = static_cast<std::int32_t>(static_cast<std::uint64_t>(value.int_value));
        slot.constant_address = 1;
        record_reloc_slot_first(call.dest.sections, slot, std::nullopt);
        return;
    }
    if (value_in_current_section(value, call.context)) {
        slot.constant = static_cast<std::int32_t>(static_cast<std::uint64_t>(value.offset()));
        if (auto single = split_symbol_offset(call.context, *expr); single && single->kind != 1) {
            if (const Symbol* symbol = lookup_symbol(call.dest.symbols, single->name)) {
                anchor_slot_at_equate(call.dest.tape, slot, single->name, symbol->value,
                                      value.offset());
            }
        }
        record_reloc_slot_first(call.dest.sections, slot, std::nullopt);
        return;
    }
    // A known value that lies neither in this section nor outside the module leaves no slot, so
    // the jump stays as emitted.
    if (!value.is_unknown() && !value_is_external(value)) {
        return;
    }
    auto single = split_symbol_offset(call.context, *expr);
    if (!single) {
        return;
    }
    slot.addend = single->offset;
    // For kind 1 the plain name is not used. The slot is recorded under the scoped name of the
    // first term, and when there is none nothing is recorded.
    if (single->kind == 1) {
        auto terms = split_symbol_terms(call.context, *expr);
        if (!terms) {
            return;
        }
        if (auto qualified = scoped_label_name(call.context, terms->first, 1)) {
            record_reloc_slot_first(call.dest.sections, slot, *qualified);
        }
        return;
    }
    record_reloc_slot_first(call.dest.sections, slot, single->name);
}

// False means that nothing was emitted, so the caller is free to encode the JSR another way. True
// means that four bytes and their relocation are in place.
bool encode_jsr_pcrel(const EncodeCall& call, const Operand& operand) {
    const Expr* expr = bare_expression(operand);
    if (expr == nullptr) {
        return false;
    }
    ExprValue value = evaluate_operand_value(*expr, call.context);
    if (!value.is_unknown() && !value_is_external(value)) {
        return false;
    }
    emit(call, 0x4EBA);
    // Taken between the two words, so the relocation points at the displacement and not at the
    // opcode 0x4EBA.
    const std::uint32_t at = section_offset(call.dest.sections);
    emit(call, 0);
    std::string name = pick_reloc_symbol(*expr, call.dest.symbols, call.context.scope,
                                         call.context.file_global_names());
    const ExprSpan span = value.is_unknown() ? operand.span : expr->span;
    push_pc_reloc(call.dest, std::move(name), std::nullopt, span.start, span.end, at, -2,
                  RelocKind::GstLink);
    return true;
}

} // namespace asm_core
