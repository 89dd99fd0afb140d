/*
 * Sorts a decoded instruction into a compact record whose kind tells an executor which path to
 * take. A parallel instruction first gets a data ALU class, then its moves are flattened to one
 * common layout, and their shape either picks a dedicated kind or becomes a pattern stored beside
 * the class. Non-parallel instructions keep their opcode and operands. The numeric values of the
 * classes, kinds and patterns are cast into one another, so the enumerations must keep their
 * numbering.
 */
#include "dsp-56k/src/decode/dsp_normal_form.hpp"

namespace dsp56k {

namespace {

using Kind = DspRegisterKind;

// The data ALU class: the operations an executor treats apart, else the
// negate flag.
std::uint8_t alu_class_of(const std::optional<DspAluOperation>& alu) noexcept {
    // A missing operation and an explicit Move operation fall in the same class, so executors need
    // not tell them apart.
    if (!alu) return static_cast<std::uint8_t>(DspNormalKind::Move);
    switch (alu->op) {
    case DspAluOp::Move: return static_cast<std::uint8_t>(DspNormalKind::Move);
    case DspAluOp::Mac: return static_cast<std::uint8_t>(DspNormalKind::Mac);
    case DspAluOp::Mpy: return static_cast<std::uint8_t>(DspNormalKind::Mpy);
    case DspAluOp::Add: return static_cast<std::uint8_t>(DspNormalKind::Add);
    case DspAluOp::Sub: return static_cast<std::uint8_t>(DspNormalKind::Sub);
    case DspAluOp::Tfr: return static_cast<std::uint8_t>(DspNormalKind::Tfr);
    case DspAluOp::Clr: return static_cast<std::uint8_t>(DspNormalKind::Clr);
    case DspAluOp::Tst: return static_cast<std::uint8_t>(DspNormalKind::Tst);
    // The numbers 1 and 0 are AluNegated and AluPlain. Only operations without a class of their
    // own are split by sign here; a negated Mac stays in class Mac, and its sign is kept in the
    // `negate` field of the payload.
    default: return alu->negate ? 1 : 0;
    }
}

// Visitor with one overload for each kind of move item. The results are positional, in the order
// kind, space, read, reg, other, ea, so reordering DspNormalMove means changing every overload.
// Fields that a move has no use for get defaults: space X on a register move, for instance,
// carries no meaning.
struct FlattenMove {
    DspNormalMove operator()(const DspMemoryMove& m) const noexcept {
        return {DspMoveKind::MemoryMove, m.space, m.read, m.reg, {}, m.ea};
    }
    DspNormalMove operator()(const DspRegisterMove& m) const noexcept {
        return {DspMoveKind::RegisterMove, DspSpace::X, false, m.source, m.destination, {}};
    }
    // `read` is true since the move loads a register, and the value is stored as an Immediate
    // address so that it needs no field of its own.
    DspNormalMove operator()(const DspImmediateMove& m) const noexcept {
        return {DspMoveKind::ImmediateMove, DspSpace::X, true, m.destination, {},
                DspEa{DspEaMode::Immediate, 0, m.value}};
    }
    DspNormalMove operator()(const DspAddressUpdate& m) const noexcept {
        return {DspMoveKind::AddressUpdate, DspSpace::X, false, {}, {}, m.ea};
    }
    DspNormalMove operator()(const DspLongMove& m) const noexcept {
        return {DspMoveKind::LongMove, DspSpace::X, m.read, m.high, m.low, m.ea};
    }
    DspNormalMove operator()(const DspLongAccumulatorMove& m) const noexcept {
        return {DspMoveKind::LongAccumulatorMove, DspSpace::X, m.read, m.accumulator, {}, m.ea};
    }
    // The space and `read` describe the memory side: `read` is true when memory is the destination
    // and the peripheral the source. The peripheral's own address is not carried over.
    DspNormalMove operator()(const DspPeripheralMemory& m) const noexcept {
        return {DspMoveKind::PeripheralMemory, m.space, !m.to_peripheral, {}, {}, m.ea};
    }
    DspNormalMove operator()(const DspPeripheralImmediate& m) const noexcept {
        return {DspMoveKind::PeripheralImmediate, DspSpace::X, false, {}, {},
                DspEa{DspEaMode::Immediate, 0, m.value}};
    }
    DspNormalMove operator()(const DspPeripheralProgram& m) const noexcept {
        return {DspMoveKind::PeripheralProgram, DspSpace::P, !m.to_peripheral, {}, {}, m.ea};
    }
};

constexpr bool is_memory(const DspNormalMove& move, DspSpace space) noexcept {
    return move.kind == DspMoveKind::MemoryMove && move.space == space;
}

constexpr bool post_increment(const DspNormalMove& move) noexcept {
    return move.ea.mode == DspEaMode::PostIncrement;
}

// Holds one of two answers: when `kind` is set it replaces the ALU class as the final kind and
// `pattern` is ignored, otherwise `pattern` describes the moves.
struct MoveShape {
    std::optional<DspNormalKind> kind;  // a dedicated kind, else a pattern
    std::uint8_t pattern = 0;
};

constexpr MoveShape pattern(DspMovePattern p) noexcept {
    return MoveShape{std::nullopt, static_cast<std::uint8_t>(p)};
}

constexpr MoveShape kind_as_pattern(DspMoveKind kind) noexcept {
    return MoveShape{std::nullopt, static_cast<std::uint8_t>(kind)};
}

MoveShape one_move_shape(const DspNormalMove& move) noexcept {
    switch (move.kind) {
    case DspMoveKind::MemoryMove:
        // Post-increment moves get a kind whatever their space, so an executor still has to look
        // at the move for X or Y and at the ALU class for the operation.
        if (post_increment(move)) {
            return {move.read ? DspNormalKind::ReadPostIncrement : DspNormalKind::WritePostIncrement, 0};
        }
        return pattern(move.read ? DspMovePattern::MemoryRead : DspMovePattern::MemoryWrite);
    case DspMoveKind::RegisterMove: return pattern(DspMovePattern::RegisterMove);
    case DspMoveKind::ImmediateMove: return pattern(DspMovePattern::ImmediateMove);
    case DspMoveKind::AddressUpdate: return pattern(DspMovePattern::AddressUpdate);
    // Long and peripheral moves keep their own kind number, which stays below the first
    // DspMovePattern code, 9.
    default: return kind_as_pattern(move.kind);
    }
}

MoveShape two_move_shape(const DspNormalMove& first, const DspNormalMove& second,
                         std::uint8_t alu_class) noexcept {
    // Order matters: only an X move followed by a Y move counts as a pair. A memory move beside a
    // register move lands here and is described by the kind of the first move alone.
    if (!is_memory(first, DspSpace::X) || !is_memory(second, DspSpace::Y)) {
        return kind_as_pattern(first.kind);
    }
    if (first.read && second.read) {
        if (!post_increment(first) || !post_increment(second)) {
            return pattern(DspMovePattern::XyReads);
        }
        // The dedicated kinds need two post-increment reads. Add, Sub, Tst, a bare Move and the
        // plain classes share XyOther, where the stored class still tells them apart.
        switch (static_cast<DspNormalKind>(alu_class)) {
        case DspNormalKind::Mac: return {DspNormalKind::XyMac, 0};
        case DspNormalKind::Mpy: return {DspNormalKind::XyMpy, 0};
        case DspNormalKind::Clr: return {DspNormalKind::XyClr, 0};
        case DspNormalKind::Tfr: return {DspNormalKind::XyTfr, 0};
        default: return {DspNormalKind::XyOther, 0};
        }
    }
    // At least one side is a write from here on. The address modes no longer count, so two
    // post-increment writes are also XyWrites.
    if (first.read) return pattern(DspMovePattern::XyReadWrite);
    if (second.read) return pattern(DspMovePattern::XyWriteRead);
    return pattern(DspMovePattern::XyWrites);
}

} // namespace

// A Mac with an X and a Y post-increment read gets class 3 and kind XyMac, with pattern 0. The
// same Mac with a single indirect read keeps kind Mac and gets pattern 16, MemoryRead.
DspNormalForm normalize_dsp_instruction(const DspInstruction& instruction) noexcept {
    DspNormalForm out;
    if (instruction.opcode != DspOpcode::Parallel) {
        out.kind = DspNormalKind::NonParallel;
        DspNormalControl control;
        control.opcode = instruction.opcode;
        // MOVEP has its operands in the move list, so its single move becomes the payload; the
        // other opcodes carry theirs in `operands`.
        if (instruction.opcode == DspOpcode::Movep && instruction.move_count == 1) {
            control.payload = instruction.moves[0];
        } else {
            control.payload = instruction.operands;
        }
        out.payload = control;
        return out;
    }
    // Both tests are needed: without an operation but with a move, the instruction still has work
    // to do and goes on as class Move. With neither, the record keeps its default payload and
    // class 0.
    const bool no_operation = !instruction.alu || instruction.alu->op == DspAluOp::Move;
    if (no_operation && instruction.move_count == 0) {
        out.kind = DspNormalKind::NoOperation;
        return out;
    }
    DspNormalParallel parallel;
    out.alu_class = alu_class_of(instruction.alu);
    if (instruction.alu) {
        parallel.op = instruction.alu->op;
        parallel.negate = instruction.alu->negate;
        parallel.source1 = instruction.alu->source1;
        parallel.source2 = instruction.alu->source2;
        parallel.destination = instruction.alu->destination;
        // `to_b` is a shortcut for classes 3 to 9 only. For classes 0 and 1 it stays false even
        // when the destination is B, so those have to use `destination`. It reads `alu_class`,
        // which must be set first.
        parallel.to_b = out.alu_class >= static_cast<std::uint8_t>(DspNormalKind::Mac) &&
                        instruction.alu->destination &&
                        instruction.alu->destination->kind == Kind::B;
    }
    const auto items = instruction.move_items();
    // The payload has room for two moves, so the count is capped before the loop writes into the
    // array.
    out.move_count = static_cast<std::uint8_t>(items.size() < 2 ? items.size() : 2);
    for (std::size_t i = 0; i < out.move_count; ++i) {
        parallel.moves[i] = std::visit(FlattenMove{}, items[i]);
    }
    // Stays in force when an operation has no moves beside it.
    MoveShape shape = pattern(DspMovePattern::NoMove);
    if (out.move_count == 1) {
        shape = one_move_shape(parallel.moves[0]);
    } else if (out.move_count == 2) {
        shape = two_move_shape(parallel.moves[0], parallel.moves[1], out.alu_class);
    }
    if (shape.kind) {
        out.kind = *shape.kind;
    } else {
        // The cast holds because classes 0 to 9 carry the same numbers as the first ten kinds. The
        // class itself stays in `alu_class` on both branches.
        out.kind = static_cast<DspNormalKind>(out.alu_class);
        out.pattern = shape.pattern;
    }
    out.payload = parallel;
    return out;
}

} // namespace dsp56k
