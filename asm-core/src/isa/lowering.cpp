/*
 * Turns parsed statements into instruction records and replaces some instructions by shorter
 * equivalents. Lowering has two steps: `classify_statement` finds the class, directly or through a
 * memo, and `complete_lowering` later adds size, operands and condition. Records point into the
 * statements they came from, so those must outlive them and stay in place.
 * `apply_statement_peepholes` edits the statements themselves and replaces operand lists, so it
 * has to run before any records that are to be kept; `rewrite_record_to_quick` edits only a
 * completed record.
 */
#include "asm-core/src/isa/lowering.hpp"

#include <utility>

#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/isa/mnemonic_folding.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm-core/src/util/walk_stack.hpp"

namespace asm_core {

namespace {

using m68k::InstructionClass;
using m68k::OpSize;

IrOperand register_operand(IrOperandKind kind, std::uint8_t reg) {
    IrOperand lowered;
    lowered.kind = kind;
    lowered.reg = reg;
    return lowered;
}

// Keeps the address of the operand, not a copy, so the record is usable only while the statement's
// operand list is left alone.
IrOperand statement_operand(const Operand& operand) {
    IrOperand lowered;
    lowered.kind = IrOperandKind::StatementOperand;
    lowered.operand = &operand;
    return lowered;
}

IrOperand lower_named_register(const Operand& operand, std::string_view name) {
    if (name.size() == 2 && equal_ignoring_ascii_case(name, "sr")) {
        return register_operand(IrOperandKind::StatusRegister, 0);
    }
    if (name.size() == 3 && equal_ignoring_ascii_case(name, "ccr")) {
        return register_operand(IrOperandKind::ConditionCodes, 0);
    }
    if (name.size() == 3 && equal_ignoring_ascii_case(name, "usp")) {
        return register_operand(IrOperandKind::UserStackPointer, 0);
    }
    return statement_operand(operand);
}

const InstructionFields* plain_instruction_fields(const Statement& statement) {
    return body_payload<InstructionBody>(statement.body);
}

std::optional<OpSize> record_size(std::string_view mnemonic, std::optional<OpSize> written) {
    std::optional<OpSize> size = written;
    if (!size) {
        if (auto folded = fold_suffixed_key(upper_mnemonic_key(mnemonic))) {
            size = folded->size;
        }
    }
    // Compares enumerator numbers, so the order of `OpSize` matters: a size numbered after Long
    // leaves the record without one, even if it was written.
    if (size && static_cast<std::uint8_t>(*size) > static_cast<std::uint8_t>(OpSize::Long)) {
        return std::nullopt;
    }
    return size;
}

} // namespace

namespace {

// The record of `statement` with the class `classify` gives its mnemonic
// and written size; the rest is completed where a form reads it.
template <typename Classify>
IrInstruction classify_with(const Statement& statement, Classify classify) {
    IrInstruction record;
    record.span_start = statement.start;
    record.span_end = statement.end;
    record.statement = &statement;
    const InstructionFields* fields = plain_instruction_fields(statement);
    if (fields == nullptr) {
        return record;
    }
    const std::optional<InstructionClass> instruction_class =
        classify(fields->mnemonic, fields->size());
    if (!instruction_class) {
        return record;
    }
    record.is_instruction = true;
    record.instruction_class = *instruction_class;
    // Cleared only here, once both the fields and a class are found. `complete_lowering` relies on
    // this when it dereferences the fields without a null test.
    record.complete = false;
    return record;
}

} // namespace

IrInstruction classify_statement(const Statement& statement) {
    return classify_with(statement, [](std::string_view mnemonic, std::optional<OpSize> size) {
        return classify_mnemonic(mnemonic, size);
    });
}

// Zeroes the slots, since `classify` takes a key of 0 to mean a free one.
MnemonicClassMemo::MnemonicClassMemo() noexcept : slots_{} {}

std::optional<InstructionClass> MnemonicClassMemo::classify(std::string_view mnemonic,
                                                            std::optional<OpSize> size) {
    // The key holds every byte of the upper-case spelling, and the class
    // depends on nothing else but the written size.
    const std::uint64_t key = upper_mnemonic_key(mnemonic);
    // A key of 0 marks a free slot and cannot be stored, so such a mnemonic is classified anew
    // each time.
    if (key == 0) {
        return classify_mnemonic(mnemonic, size);
    }
    const std::uint8_t size_number = size ? static_cast<std::uint8_t>(*size) : no_size;
    // The top bits of the product depend on all the lower bits of the key, so similar spellings
    // spread out. The shift by 56 leaves a home position from 0 to 255.
    const std::uint64_t mixed = (key ^ size_number) * 0x9E3779B97F4A7C15ull;
    const auto home = static_cast<std::size_t>(mixed >> 56);
    for (std::size_t probe = 0; probe < probe_limit; ++probe) {
        Slot& slot = slots_[(home + probe) % slot_count];
        if (slot.key == key && slot.size == size_number) {
            // Failures are remembered too: `found` is 0 for a mnemonic without a class, and the
            // stored Illegal is then just filler that is not read.
            return slot.found != 0 ? std::optional(slot.value) : std::nullopt;
        }
        // Slots are never emptied again, so a free one proves that the key is not stored further
        // along. If all probed slots are taken by other keys, the result is computed below without
        // being stored.
        if (slot.key == 0) {
            const std::optional<InstructionClass> value = classify_mnemonic(mnemonic, size);
            slot = {key, size_number, static_cast<std::uint8_t>(value.has_value()),
                    value.value_or(InstructionClass::Illegal)};
            return value;
        }
    }
    return classify_mnemonic(mnemonic, size);
}

IrInstruction classify_statement(const Statement& statement, MnemonicClassMemo& memo) {
    return classify_with(statement, [&memo](std::string_view mnemonic, std::optional<OpSize> size) {
        return memo.classify(mnemonic, size);
    });
}

void complete_lowering(IrInstruction& record) {
    // Makes a second call harmless. It also protects records changed by `rewrite_record_to_quick`,
    // whose statement pointer is null but which are already complete.
    if (record.complete) {
        return;
    }
    record.complete = true;
    const InstructionFields* fields = plain_instruction_fields(*record.statement);
    record.size = record_size(fields->mnemonic, fields->size());
    // Only the first two operands are lowered; further ones can be reached through the statement
    // alone.
    for (std::size_t i = 0; i < 2 && i < fields->operands.size(); ++i) {
        record.operands[i] = lower_operand(fields->operands[i]);
    }
    switch (record.instruction_class) {
    case InstructionClass::Bcc:
    case InstructionClass::Dbcc:
    case InstructionClass::Scc:
        record.condition = branch_condition_code(fields->mnemonic).value_or(ir_no_condition);
        break;
    default: break;
    }
}

IrInstruction lower_statement(const Statement& statement) {
    IrInstruction record = classify_statement(statement);
    complete_lowering(record);
    return record;
}

namespace {

// The first operand is the literal #0: an integer leaf, not an expression
// that merely evaluates to 0. Read as the operand stands: lowering it would
// only wrap the same immediate, for every statement.
bool is_literal_zero_immediate(const Operand& operand) {
    const auto* immediate = operand_payload<ImmediateOperand>(operand);
    return immediate != nullptr && immediate->value.kind() == ExprKind::Int &&
           immediate->value.int_value() == 0;
}

// The value of an immediate written as an integer or the negation of one.
std::optional<std::int64_t> record_literal_immediate(const IrOperand& operand) {
    if (operand.kind != IrOperandKind::StatementOperand || operand.operand == nullptr) {
        return std::nullopt;
    }
    const auto* immediate = operand_payload<ImmediateOperand>(*operand.operand);
    if (immediate == nullptr) {
        return std::nullopt;
    }
    const Expr& value = immediate->value;
    if (value.kind() == ExprKind::Int) {
        return value.int_value();
    }
    // `#-5` is a negation over the integer 5 and gives -5. Asking for a non-negative inner value
    // keeps the negation from overflowing, as the lowest 64-bit integer has no positive
    // counterpart.
    if (value.kind() == ExprKind::Unary && value.unary_op() == UnaryOp::Neg &&
        value.left().kind() == ExprKind::Int && value.left().int_value() >= 0) {
        return -value.left().int_value();
    }
    return std::nullopt;
}

// With a zero source these instructions leave a data register unchanged, set N and Z from it,
// clear V and C and keep X, just as TST does. ADD and SUB would also change X, and AND would clear
// the register.
bool tests_like_tst(InstructionClass value) {
    switch (value) {
    case InstructionClass::Or:
    case InstructionClass::Ori:
    case InstructionClass::Eor:
    case InstructionClass::Eori:
    case InstructionClass::Cmp:
    case InstructionClass::Cmpi: return true;
    default: return false;
    }
}

// Any operand that is not an address register comes out as the stack pointer, so the caller must
// first check that it lowers to AddressRegister.
Operand copy_address_register(const Operand& operand) {
    if (const auto* an = operand_payload<AddressRegisterOperand>(operand)) {
        return Operand::make(AddressRegisterOperand{an->reg}, operand.span);
    }
    return Operand::make(StackPointerOperand{}, operand.span);
}

} // namespace

IrOperand lower_operand(const Operand& operand) {
    switch (operand.kind()) {
    case OperandKind::DataRegister:
        return register_operand(IrOperandKind::DataRegister,
                                operand_payload<DataRegisterOperand>(operand)->reg);
    case OperandKind::AddressRegister:
        return register_operand(IrOperandKind::AddressRegister,
                                operand_payload<AddressRegisterOperand>(operand)->reg);
    // The stack pointer becomes address register 7, so later checks need not tell the two
    // spellings apart.
    case OperandKind::StackPointer: return register_operand(IrOperandKind::AddressRegister, 7);
    case OperandKind::Indirect:
        return register_operand(IrOperandKind::Indirect,
                                operand_payload<IndirectOperand>(operand)->reg);
    case OperandKind::PostIncrement:
        return register_operand(IrOperandKind::PostIncrement,
                                operand_payload<PostIncrementOperand>(operand)->reg);
    case OperandKind::PreDecrement:
        return register_operand(IrOperandKind::PreDecrement,
                                operand_payload<PreDecrementOperand>(operand)->reg);
    case OperandKind::FpRegister:
        return register_operand(IrOperandKind::FpRegister,
                                operand_payload<FpRegisterOperand>(operand)->reg);
    case OperandKind::RegisterList: {
        IrOperand lowered;
        lowered.kind = IrOperandKind::RegisterList;
        lowered.mask = operand_payload<RegisterListOperand>(operand)->mask;
        return lowered;
    }
    case OperandKind::SpecialRegister:
        return lower_named_register(operand,
                                    operand_payload<SpecialRegisterOperand>(operand)->name);
    default: return statement_operand(operand);
    }
}

void lower_statements(std::span<const Statement> statements, std::vector<IrInstruction>& out) {
    for (const Statement& statement : statements) {
        out.push_back(lower_statement(statement));
    }
}

std::vector<IrInstruction> build_ir_records(std::span<const Statement> statements) {
    std::vector<IrInstruction> records;
    records.reserve(statements.size());
    lower_statements(statements, records);
    return records;
}

void apply_statement_peepholes(std::span<Statement> statements, SizeOptFlags flags) {
    if (flags == 0) {
        return;
    }
    for (Statement& statement : statements) {
        // Only a first operand of literal #0 can be rewritten: that is asked
        // before the mnemonic is classified.
        auto* fields = body_payload<InstructionBody>(statement.body);
        if (fields == nullptr || fields->operands.empty() ||
            !is_literal_zero_immediate(fields->operands.front())) {
            continue;
        }
        // The record is a short-lived aid for the checks: its immediate still points into the
        // operand list that the rewrites below replace.
        IrInstruction record = lower_statement(statement);
        if (!record.is_instruction) {
            continue;
        }
        OperandList& operands = fields->operands;
        // `CMP.W #0,D0` becomes `TST.W D0`. The record must have a size, and its second operand
        // must be a data register, which keeps out forms such as ORI to SR.
        if (has_size_opt(flags, SizeOpt::CmpZeroToTst) && record.size &&
            tests_like_tst(record.instruction_class) &&
            record.operands[1].kind == IrOperandKind::DataRegister) {
            if (operands.size() == 2) {
                operands = OperandList(std::span<Operand>(operands).subspan(1));
                fields->mnemonic = "TST";
                // The size may have come from a suffix folded into the old mnemonic, which has
                // just been overwritten; storing it here keeps it from being lost.
                if (!fields->size()) {
                    fields->set_size(record.size);
                }
            }
            continue;
        }
        // `MOVE.L #0,A0` becomes `SUBA.L A0,A0`; neither changes the condition codes. A word move
        // to an address register is sign-extended and clears all 32 bits as well, so Long is right
        // for both sizes, while SUBA.W would subtract only the extended low word.
        if (has_size_opt(flags, SizeOpt::MoveZeroToSuba) &&
            (record.instruction_class == InstructionClass::Move ||
             record.instruction_class == InstructionClass::Movea) &&
            record.operands[1].kind == IrOperandKind::AddressRegister && operands.size() >= 2) {
            // Both copies are made before the assignment, because they are read from the list it
            // replaces.
            std::vector<Operand> pair;
            pair.reserve(2);
            pair.push_back(copy_address_register(operands[1]));
            pair.push_back(copy_address_register(operands[1]));
            operands = std::move(pair);
            fields->mnemonic = "SUBA";
            fields->set_size(OpSize::Long);
        }
    }
}

bool rewrite_record_to_quick(IrInstruction& record) {
    if (!record.is_instruction || !record.complete ||
        record.operands[1].kind != IrOperandKind::DataRegister) {
        return false;
    }
    const std::optional<std::int64_t> value = record_literal_immediate(record.operands[0]);
    if (!value) {
        return false;
    }
    const InstructionClass from = record.instruction_class;
    const bool word_or_long = record.size == OpSize::Word || record.size == OpSize::Long;
    // MOVEQ sign-extends its byte to 32 bits, so only a long move matches it: after `MOVE.W #5,D0`
    // the upper word must survive. 127 passes, 128 does not.
    if (from == InstructionClass::Move && record.size == OpSize::Long && *value >= -128 &&
        *value <= 127) {
        record.instruction_class = InstructionClass::Moveq;
        record.size.reset();
    } else if ((from == InstructionClass::Add || from == InstructionClass::Sub) && word_or_long &&
               *value >= 1 && *value <= 8) {
        // The quick forms hold 1 to 8, so 0 and 9 stay as they are. Unlike MOVEQ they come in
        // several sizes, and the record keeps its own.
        record.instruction_class =
            from == InstructionClass::Add ? InstructionClass::Addq : InstructionClass::Subq;
    } else {
        return false;
    }
    // The statement still spells the former instruction, so the record lets go of it. The
    // immediate operand keeps pointing into that statement, which must therefore stay alive.
    record.statement = nullptr;
    return true;
}

bool statements_hold_opsyn(std::span<Statement> statements) {
    // An explicit stack replaces recursion, so deep nesting does not use up the call stack. Lists
    // come off in no source order, which is fine because one match anywhere settles the answer.
    WalkStack<std::span<Statement>, 8> pending;
    pending.push(statements);
    while (!pending.empty()) {
        std::span<Statement> list = pending.pop();
        for (Statement& statement : list) {
            if (statement.kind() == StatementKind::Opsyn) {
                return true;
            }
            for (StatementList* nested : nested_statement_lists(statement.body)) {
                if (nested != nullptr && !nested->empty()) {
                    pending.push(*nested);
                }
            }
        }
    }
    return false;
}

} // namespace asm_core
