/*
 * Encodes instruction records by their instruction class. The target CPU picks an entry function;
 * each entry takes the classes it knows and passes the rest to the next narrower one, from the
 * 68060 down to the 68000. Apart from a few operandless instructions written directly as one word,
 * the work is done by the statement encoders, which get a view rebuilt from the record's
 * statement. `HandedBack` tells the caller that the record wasn't encoded on this path.
 */
#include "asm-core/src/encoder/typed_entries.hpp"

#include <algorithm>

#include "asm-core/src/encoder/encoder_chain.hpp"
#include "asm-core/src/encoder/m68000_encoder.hpp"
#include "asm-core/src/encoder/mnemonic_folding.hpp"
#include "asm-core/src/encoder/movec_group.hpp"
#include "asm-core/src/keywords.hpp"
#include "asm-core/src/pass_state.hpp"
#include "asm-core/src/statement.hpp"

namespace asm_core {

namespace {

using m68k::InstructionClass;

// The range tests below rest on the declaration order of `InstructionClass`. An enumerator added
// or moved between the two ends of a range is routed to that range's encoder.
constexpr unsigned class_number(InstructionClass value) noexcept {
    return static_cast<unsigned>(value);
}

// Both ends belong to the range.
bool class_between(InstructionClass value, InstructionClass first, InstructionClass last) noexcept {
    return class_number(value) >= class_number(first) && class_number(value) <= class_number(last);
}

using StatementEncoder = bool (*)(const InstructionStatement&, PassState&, EvalContext&,
                                  Diagnostics&, std::string_view);

// One level's statement encoder on the record's view: encoded when the
// level takes it, handed back when there is no view or the level declines.
TypedAnswer encode_through_view(StatementEncoder encoder, const IrInstruction& record,
                                PassState& state, EvalContext& context, Diagnostics& sink,
                                std::string_view file) {
    const std::optional<InstructionStatement> view = typed_statement_view(record, state.options);
    if (!view) return TypedAnswer::HandedBack;
    return encoder(*view, state, context, sink, file) ? TypedAnswer::Encoded
                                                      : TypedAnswer::HandedBack;
}

// The word of an instruction that takes no operand.
std::optional<std::uint16_t> fixed_word(InstructionClass value) noexcept {
    // These opcodes have no operand fields, so the one word is the whole instruction. A class
    // without a case gives no word and goes on to the statement encoder.
    switch (value) {
    case InstructionClass::Rts: return 0x4E75;
    case InstructionClass::Rtr: return 0x4E77;
    case InstructionClass::Rte: return 0x4E73;
    case InstructionClass::Trapv: return 0x4E76;
    case InstructionClass::Nop: return 0x4E71;
    case InstructionClass::Reset: return 0x4E70;
    case InstructionClass::Illegal: return 0x4AFC;
    default: return std::nullopt;
    }
}

// Forms whose checks only the statement path makes.
bool always_handed_back(InstructionClass value) noexcept {
    switch (value) {
    case InstructionClass::MoveUsp:
    case InstructionClass::Adda:
    case InstructionClass::Addx:
    case InstructionClass::Suba:
    case InstructionClass::Subx:
    case InstructionClass::Cmpa:
    case InstructionClass::Cmpm: return true;
    default: return false;
    }
}

}  // namespace

// Gives no view when the record has no instruction statement, when an operand is empty, or when
// the mnemonic is a suffixed spelling that the encoders wouldn't fold. Callers then hand the
// record back.
std::optional<InstructionStatement> typed_statement_view(const IrInstruction& record,
                                                         const PassSettings& options) {
    if (record.statement == nullptr || record.statement->kind() != StatementKind::Instruction) {
        return std::nullopt;
    }
    std::optional<InstructionStatement> view = instruction_statement_of(*record.statement);
    if (!view) return std::nullopt;
    if (std::ranges::any_of(view->operands, [](const Operand& operand) {
            return operand.kind() == OperandKind::Empty;
        })) {
        return std::nullopt;
    }
    // The statement encoders fold a suffixed spelling themselves in Gas when
    // no size was written; anywhere else it is no instruction of theirs.
    const bool folds = options.dialect == Dialect::Gas && !view->size;
    // In Gas without a written size the test is skipped and the encoder does the folding. With a
    // written size, or in another dialect, a mnemonic that folding recognises turns the record
    // away.
    if (!folds && fold_suffixed_mnemonic(upper_name_32(view->mnemonic).view())) {
        return std::nullopt;
    }
    return view;
}

// The end of the chain: what isn't encoded here is handed back.
TypedAnswer encode_m68000_typed(const IrInstruction& record, PassState& state,
                                EvalContext& context, Diagnostics& sink, std::string_view file) {
    const InstructionClass value = record.instruction_class;
    // Tested before anything is emitted. Classes numbered above `Illegal` belong to the wider
    // entries, so one that gets this far was taken by none of them.
    if (class_number(value) > class_number(InstructionClass::Illegal) || always_handed_back(value)) {
        return TypedAnswer::HandedBack;
    }
    if (const std::optional<std::uint16_t> word = fixed_word(value)) {
        // The shortcut needs no operand in the record, no size and, if there is a statement, no
        // operand there either. Anything else, such as a nop written with an operand, goes to the
        // statement encoder to be judged. This is also the one way a record without a statement
        // gets encoded, since it can have no view.
        const bool bare = !record.operands[0].present() && !record.size &&
                          (record.statement == nullptr ||
                           (instruction_statement_of(*record.statement) &&
                            instruction_statement_of(*record.statement)->operands.empty()));
        if (bare) {
            emit_word(state.sections, *word);
            return TypedAnswer::Encoded;
        }
    }
    return encode_through_view(encode_m68000_statement, record, state, context, sink, file);
}

TypedAnswer encode_movec_group_typed(const IrInstruction& record, PassState& state,
                                     EvalContext& context, Diagnostics& sink,
                                     std::string_view file) {
    // A class in this range is settled here: if the encoder declines, the record is handed back
    // and the 68000 entry isn't tried. The range tests in the wider entries work the same way.
    if (class_between(record.instruction_class, InstructionClass::Moves, InstructionClass::Movec)) {
        return encode_through_view(encode_movec_group, record, state, context, sink, file);
    }
    return encode_m68000_typed(record, state, context, sink, file);
}

TypedAnswer encode_020_typed(const IrInstruction& record, PassState& state, EvalContext& context,
                             Diagnostics& sink, std::string_view file) {
    if (class_between(record.instruction_class, InstructionClass::Bfextu,
                      InstructionClass::Trapcc)) {
        return encode_through_view(encode_020_statement, record, state, context, sink, file);
    }
    return encode_movec_group_typed(record, state, context, sink, file);
}

// Adds the PMMU classes to the 020 entry. Unlike the range entries, it lets a record that the PMMU
// encoder declines continue down the chain.
TypedAnswer encode_020_or_pmmu_typed(const IrInstruction& record, PassState& state,
                                     EvalContext& context, Diagnostics& sink,
                                     std::string_view file) {
    const InstructionClass value = record.instruction_class;
    const bool pmmu_class = value == InstructionClass::Pmmu030 ||
                            value == InstructionClass::PflushPtest ||
                            value == InstructionClass::CinvCpush;
    // This tests the CPU in the pass options, not the one given to `encode_typed_for_target`, so
    // the two must agree for PMMU instructions to be tried. The wider entries also pass through
    // here, and for another CPU the branch is skipped.
    if (pmmu_class && state.options.cpu == m68k::CpuKind::M68030) {
        const std::optional<InstructionStatement> view = typed_statement_view(record, state.options);
        if (!view) return TypedAnswer::HandedBack;
        if (encode_pmmu_instruction(*view, state, context, sink, file)) return TypedAnswer::Encoded;
    }
    return encode_020_typed(record, state, context, sink, file);
}

TypedAnswer encode_extended_typed(const IrInstruction& record, PassState& state,
                                  EvalContext& context, Diagnostics& sink, std::string_view file) {
    // `PflushPtest` is in this range, so on this path it goes to the extended encoder and never
    // reaches the PMMU branch of the next entry.
    if (class_between(record.instruction_class, InstructionClass::PflushPtest,
                      InstructionClass::Move16)) {
        return encode_through_view(encode_extended_statement, record, state, context, sink, file);
    }
    return encode_020_or_pmmu_typed(record, state, context, sink, file);
}

TypedAnswer encode_060_typed(const IrInstruction& record, PassState& state, EvalContext& context,
                             Diagnostics& sink, std::string_view file) {
    // Starts at the same class as the extended entry's range, so it has to be tested first;
    // otherwise the shared classes would miss `encode_lpstop_or_extended`.
    if (class_between(record.instruction_class, InstructionClass::PflushPtest,
                      InstructionClass::Plpa)) {
        return encode_through_view(encode_lpstop_or_extended, record, state, context, sink, file);
    }
    return encode_extended_typed(record, state, context, sink, file);
}

// An empty result means that the target has no typed entry at all, which differs from
// `HandedBack`, where an entry existed but didn't encode this record.
std::optional<TypedAnswer> encode_typed_for_target(m68k::CpuKind cpu, const IrInstruction& record,
                                                   PassState& state, EvalContext& context,
                                                   Diagnostics& sink, std::string_view file) {
    switch (cpu) {
    case m68k::CpuKind::M68010: return encode_movec_group_typed(record, state, context, sink, file);
    case m68k::CpuKind::M68030: return encode_020_or_pmmu_typed(record, state, context, sink, file);
    case m68k::CpuKind::M68040: return encode_extended_typed(record, state, context, sink, file);
    case m68k::CpuKind::M68060: return encode_060_typed(record, state, context, sink, file);
    case m68k::CpuKind::ColdFire: return std::nullopt;
    // The 68000 shares the 020 entry, so its records of the bit-field and movec ranges reach those
    // encoders too. A CPU value without a case also ends up there.
    case m68k::CpuKind::M68000:
    case m68k::CpuKind::M68020: break;
    }
    return encode_020_typed(record, state, context, sink, file);
}

}  // namespace asm_core
