/*
 * Routes an instruction record to an encoder by the number of its class. Each CPU enters the chain
 * at its own level; a level tests whether the class lies in its range, runs its encoder on a view
 * of the record's statement, or calls the next level down until the 68000 level is reached. The
 * ranges rest on the order of the class enumeration. A second entry, for callers that have already
 * read the statement, skips the chain for lines that the 68000 encoder reads directly. Answers are
 * either encoded or handed back, with no answer at all for ColdFire.
 */
#include "asm-core/src/isa/typed_entries.hpp"

#include <algorithm>

#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/isa/lowering.hpp"
#include "asm-core/src/isa/m68000_encoder.hpp"
#include "asm-core/src/isa/mnemonic_folding.hpp"
#include "asm-core/src/isa/movec_group.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {

namespace {

using m68k::InstructionClass;

constexpr unsigned class_number(InstructionClass value) noexcept {
    return static_cast<unsigned>(value);
}

// Both ends are included. Inserting or moving an enumerator changes which classes a range takes,
// so the order of `InstructionClass` is part of the routing.
bool class_between(InstructionClass value, InstructionClass first, InstructionClass last) noexcept {
    return class_number(value) >= class_number(first) && class_number(value) <= class_number(last);
}

// Whether the statement encoders take the line at all: not with an empty
// operand, and a suffixed spelling only where they fold it themselves (Gas,
// no size written).
bool statement_encoders_take(const InstructionStatement& line, const PassSettings& options,
                             std::uint64_t key) {
    if (std::ranges::any_of(line.operands, [](const Operand& operand) {
            return operand.kind() == OperandKind::Empty;
        })) {
        return false;
    }
    // A key that does not fold, such as ADD, passes in any dialect. ADDL folds, so it passes only
    // when `folds` is true: in Gas with no size written, but not in Gas with a size or in another
    // dialect.
    const bool folds = options.dialect == Dialect::Gas && !line.size;
    return folds || !fold_suffixed_key(key);
}

// The classes whose immediate forms take the 68000 level's view lie below
// every class range of the levels above it, which start at MOVES.
static_assert(class_number(InstructionClass::Move) < class_number(InstructionClass::Moves) &&
              class_number(InstructionClass::Movea) < class_number(InstructionClass::Moves) &&
              class_number(InstructionClass::Add) < class_number(InstructionClass::Moves) &&
              class_number(InstructionClass::Sub) < class_number(InstructionClass::Moves) &&
              class_number(InstructionClass::Cmp) < class_number(InstructionClass::Moves) &&
              class_number(InstructionClass::Moves) < class_number(InstructionClass::Bfextu) &&
              class_number(InstructionClass::Moves) < class_number(InstructionClass::Pmmu030) &&
              class_number(InstructionClass::Moves) < class_number(InstructionClass::PflushPtest) &&
              class_number(InstructionClass::Moves) < class_number(InstructionClass::CinvCpush));

}  // namespace

// The result refers either to `record` or to the contents of `storage`, so the caller must keep
// both alive while using it.
const IrInstruction& completed_record(const IrInstruction& record,
                                      std::optional<IrInstruction>& storage) {
    if (record.complete) {
        return record;
    }
    // Completion works on a copy because the record is const and stays class-only for its other
    // readers.
    storage = record;
    complete_lowering(*storage);
    return *storage;
}

std::optional<InstructionStatement> typed_statement_view(const IrInstruction& record,
                                                         const PassSettings& options) {
    // The null test guards the kind test, and a record without a statement simply has no view.
    if (record.statement == nullptr || record.statement->kind() != StatementKind::Instruction) {
        return std::nullopt;
    }
    std::optional<InstructionStatement> view = instruction_statement_of(*record.statement);
    if (!view || !statement_encoders_take(*view, options, upper_mnemonic_key(view->mnemonic))) {
        return std::nullopt;
    }
    return view;
}

TypedAnswer encode_typed_view(TypedStatementEncoder encoder, const IrInstruction& record,
                              const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                              std::string_view file) {
    // The view is a local that the encoder borrows for the length of the call. It is built from
    // the statement alone, so a record holding only its class is enough here.
    const std::optional<InstructionStatement> view = typed_statement_view(record, dest.settings);
    if (!view) return TypedAnswer::HandedBack;
    return encoder(*view, find_mnemonic_row(view->mnemonic), dest, context, sink, file)
               ? TypedAnswer::Encoded
               : TypedAnswer::HandedBack;
}

TypedAnswer encode_movec_group_typed(const IrInstruction& record, const EncodeTarget& dest,
                                     EvalContext& context, Diagnostics& sink,
                                     std::string_view file) {
    const InstructionClass value = record.instruction_class;
    // Covers the classes numbered from MOVES to MOVEC; anything else drops to the 68000 level
    // below.
    if (class_between(value, InstructionClass::Moves, InstructionClass::Movec)) {
        // BKPT and RTD take an immediate; another operand is the statement
        // path's to report.
        std::optional<IrInstruction> storage;
        // Operands are not filled in on a class-only record, so it has to be completed before its
        // first operand is read. `storage` lives to the end of this block, which covers the last
        // use of `first`.
        const IrOperand& first = completed_record(record, storage).operands[0];
        // `operand` is followed only once the kind says that the IR operand stands for a statement
        // operand. For RTD #8 both tests hold; for RTD D0 the first one fails and the line is
        // handed back.
        const bool immediate = first.kind == IrOperandKind::StatementOperand &&
                               first.operand->kind() == OperandKind::Immediate;
        if ((value == InstructionClass::Bkpt || value == InstructionClass::Rtd) && !immediate) {
            return TypedAnswer::HandedBack;
        }
        // The original record is passed on, not the completed one, since the view needs just the
        // statement.
        return encode_typed_view(encode_movec_group, record, dest, context, sink, file);
    }
    return encode_m68000_typed(record, dest, context, sink, file);
}

TypedAnswer encode_020_typed(const IrInstruction& record, const EncodeTarget& dest, EvalContext& context,
                             Diagnostics& sink, std::string_view file) {
    if (class_between(record.instruction_class, InstructionClass::Bfextu,
                      InstructionClass::Trapcc)) {
        return encode_typed_view(encode_020_statement, record, dest, context, sink, file);
    }
    return encode_movec_group_typed(record, dest, context, sink, file);
}

TypedAnswer encode_020_or_pmmu_typed(const IrInstruction& record, const EncodeTarget& dest,
                                     EvalContext& context, Diagnostics& sink,
                                     std::string_view file) {
    const InstructionClass value = record.instruction_class;
    const bool pmmu_class = value == InstructionClass::Pmmu030 ||
                            value == InstructionClass::PflushPtest ||
                            value == InstructionClass::CinvCpush;
    // The CPU is tested as well as the class because the 68040 and 68060 levels also reach this
    // function on their way down, and the 68030 encoder must not run for them.
    if (pmmu_class && dest.settings.cpu == m68k::CpuKind::M68030) {
        const std::optional<InstructionStatement> view = typed_statement_view(record, dest.settings);
        // Without a view the answer is final. A refusal by the PMMU encoder is treated
        // differently: control leaves the block and the lower levels are tried.
        if (!view) return TypedAnswer::HandedBack;
        if (encode_pmmu_instruction(*view, find_mnemonic_row(view->mnemonic), dest, context, sink,
                                    file)) {
            return TypedAnswer::Encoded;
        }
    }
    return encode_020_typed(record, dest, context, sink, file);
}

TypedAnswer encode_extended_typed(const IrInstruction& record, const EncodeTarget& dest,
                                  EvalContext& context, Diagnostics& sink, std::string_view file) {
    // This range is tested before the 68030 PMMU step, so on this level PFLUSH and PTEST go to the
    // extended encoder.
    if (class_between(record.instruction_class, InstructionClass::PflushPtest,
                      InstructionClass::Move16)) {
        return encode_typed_view(encode_extended_statement, record, dest, context, sink, file);
    }
    return encode_020_or_pmmu_typed(record, dest, context, sink, file);
}

TypedAnswer encode_060_typed(const IrInstruction& record, const EncodeTarget& dest, EvalContext& context,
                             Diagnostics& sink, std::string_view file) {
    // Starts at the same class as the 68040 range but uses another encoder. Being tested first, it
    // wins for every class the two ranges share.
    if (class_between(record.instruction_class, InstructionClass::PflushPtest,
                      InstructionClass::Plpa)) {
        return encode_typed_view(encode_lpstop_or_extended, record, dest, context, sink, file);
    }
    return encode_extended_typed(record, dest, context, sink, file);
}

std::optional<TypedAnswer> encode_typed_for_target(m68k::CpuKind cpu, const IrInstruction& record,
                                                   const EncodeTarget& dest, EvalContext& context,
                                                   Diagnostics& sink, std::string_view file) {
    // Picks the highest level a CPU enters; the lower ones follow by fall-through calls. The
    // switch names its enumerators without a default, which lets compilers warn when a new CPU is
    // not placed.
    switch (cpu) {
    case m68k::CpuKind::M68030: return encode_020_or_pmmu_typed(record, dest, context, sink, file);
    case m68k::CpuKind::M68040: return encode_extended_typed(record, dest, context, sink, file);
    case m68k::CpuKind::M68060: return encode_060_typed(record, dest, context, sink, file);
    // An empty optional means that there is no typed entry, which a caller can tell apart from
    // `HandedBack`, where an entry exists but declined the line.
    case m68k::CpuKind::ColdFire: return std::nullopt;
    case m68k::CpuKind::M68000:
    case m68k::CpuKind::M68010:
    case m68k::CpuKind::M68020: break;
    }
    return encode_020_typed(record, dest, context, sink, file);
}

std::optional<TypedAnswer> encode_typed_line(m68k::CpuKind cpu, const IrInstruction& record,
                                             const InstructionStatement& line, const EncodeTarget& dest,
                                             EvalContext& context, Diagnostics& sink,
                                             std::string_view file) {
    // ColdFire must leave by this branch whatever the class, so that its empty answer comes from
    // the function below. A record without a statement also walks the chain, even though `line`
    // could be read.
    if (cpu == m68k::CpuKind::ColdFire ||
        !m68000_takes_statement_view(record.instruction_class, line) ||
        record.statement == nullptr) {
        return encode_typed_for_target(cpu, record, dest, context, sink, file);
    }
    // The one key serves both the statement check and the encoder.
    const std::uint64_t key = upper_mnemonic_key(line.mnemonic);
    // The same test that `typed_statement_view` makes on the chain; skipping it here would let the
    // shortcut accept lines that the chain hands back.
    if (!statement_encoders_take(line, dest.settings, key)) {
        return TypedAnswer::HandedBack;
    }
    // The row is put together from the key at hand, so the mnemonic is not looked up again by its
    // spelling. `line` serves as the view, and a false result becomes a hand-back as in
    // `encode_typed_view`.
    return encode_m68000_keyed(line, {key, m68k::find_form(key)}, dest, context, sink, file)
               ? TypedAnswer::Encoded
               : TypedAnswer::HandedBack;
}

}  // namespace asm_core
