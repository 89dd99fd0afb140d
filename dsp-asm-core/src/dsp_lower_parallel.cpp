/*
 * Builds one DspInstruction from the operand groups of a parallel-class statement.
 * lower_dsp_parallel picks the route: MOVE goes through lower_move_statement, and/or with an
 * immediate and a control target goes to the control lowering, and the rest fill a DspAluOperation
 * from the first group before add_moves appends the others. Each move passes through lower_move,
 * which chooses a form from the operand kinds; the first error ends the lowering and is returned.
 * dsp_parallel_write_clash works on a finished instruction, comparing bit masks of the registers
 * written, and the lowering itself does not call it.
 */
#include "dsp-asm-core/src/dsp_lower_parallel.hpp"

#include <iterator>
#include <span>
#include <string>

#include <fmt/format.h>

#include "dsp-56k/src/ascii_case.hpp"
#include "dsp-asm-core/src/dsp_lower_nonparallel.hpp"

namespace dsp_asm_core {

namespace {

using namespace dsp56k;
using Kind = DspRegisterKind;

// X0 to B2, R and N: every register before M.
DspLowered<DspRegister> move_register(const DspOperand& operand) {
    const auto reg = read_dsp_register(operand);
    if (!reg) return std::unexpected(reg.error());
    // The test relies on the order of DspRegisterKind: M and every kind after it are refused, so a
    // kind inserted before M would be accepted here as a parallel-move register.
    if (reg->kind >= Kind::M) {
        return bad_operands(fmt::format("{} is not a valid parallel-move register (use MOVEC)",
                               dsp_register_display(*reg)));
    }
    return *reg;
}

// The first source of an ALU operation: a register, or -register for a
// negated product (the parser reads x0 after a minus sign as an expression).
struct SignedRegister {
    DspRegister reg;
    bool negate = false;
};

DspLowered<SignedRegister> signed_register(const DspOperand& operand) {
    if (std::holds_alternative<DspOperand::Register>(operand.form)) {
        const auto reg = read_dsp_register(operand);
        if (!reg) return std::unexpected(reg.error());
        return SignedRegister{*reg, false};
    }
    const auto* expression = std::get_if<DspOperand::Expression>(&operand.form);
    if (expression == nullptr) {
        return bad_operands("expected a register");
    }
    const DspExpr& expr = expression->value;
    std::optional<std::string_view> name = dsp_lone_symbol(expr);
    bool negate = false;
    // The nodes lie operand first: -x0 is Symbol at 0 and Neg at 1. Requiring exactly two nodes
    // keeps out longer expressions such as -x0+1, which end in the error below.
    if (!name && expr.node_count() == 2 && expr.kind(1) == DspExprKind::Neg &&
        expr.kind(0) == DspExprKind::Symbol) {
        name = expr.name(0);
        negate = true;
    }
    if (!name) {
        return bad_operands("expected a register");
    }
    const auto reg = classify_dsp_register(*name);
    if (!reg) {
        return bad_operands(fmt::format("not a register: {}", *name));
    }
    return SignedRegister{*reg, negate};
}

// The register or pair of an L: move, by name.
DspLowered<DspMoveItem> long_register(const DspOperand& operand, bool read, const DspEa& ea) {
    // The name may come from a Register or from an expression that is one lone symbol. An operand
    // of another form leaves it empty, which matches no row and gives the error at the end.
    std::string_view name;
    if (const auto* reg = std::get_if<DspOperand::Register>(&operand.form)) {
        name = reg->name;
    } else if (const auto* expression = std::get_if<DspOperand::Expression>(&operand.form)) {
        name = dsp_lone_symbol(expression->value).value_or(std::string_view{});
    }
    struct Row {
        std::string_view name;
        Kind high;
        Kind low;
    };
    constexpr Row pairs[] = {
        {"x", Kind::X1, Kind::X0}, {"y", Kind::Y1, Kind::Y0},   {"ab", Kind::A, Kind::B},
        {"ba", Kind::B, Kind::A},  {"a10", Kind::A1, Kind::A0}, {"b10", Kind::B1, Kind::B0},
    };
    // A whole accumulator has a move item of its own, with one register. The pairs carry two, and
    // their order matters: ab puts A in the high half and B in the low, ba the reverse.
    if (equal_ignoring_ascii_case(name, "a") || equal_ignoring_ascii_case(name, "b")) {
        const Kind accumulator = equal_ignoring_ascii_case(name, "a") ? Kind::A : Kind::B;
        return DspLongAccumulatorMove{read, DspRegister{accumulator, 0}, ea};
    }
    for (const Row& row : pairs) {
        if (equal_ignoring_ascii_case(name, row.name)) {
            return DspLongMove{read, DspRegister{row.high, 0}, DspRegister{row.low, 0}, ea};
        }
    }
    return bad_operands(
        "L: long move needs a register pair (A10/B10/X/Y/AB/BA) or accumulator (A/B)");
}

// memory_operand must hold a Memory, or std::get throws; lower_move makes sure of it with
// is_long_memory. The address is lowered first, so its error is the one reported when both sides
// are bad.
DspLowered<DspMoveItem> long_move(const DspOperand& memory_operand,
                                  const DspOperand& register_operand, bool read,
                                  const DspSymbolScope& scope) {
    const auto ea = lower_dsp_ea(std::get<DspOperand::Memory>(memory_operand.form), scope);
    if (!ea) return std::unexpected(ea.error());
    return long_register(register_operand, read, *ea);
}

bool is_long_memory(const DspOperand& operand) noexcept {
    const auto* memory = std::get_if<DspOperand::Memory>(&operand.form);
    return memory != nullptr && memory->space == DspMemorySpace::L;
}

DspLowered<DspMoveItem> memory_move(const DspOperand::Memory& memory,
                                    const DspOperand& register_operand, bool read,
                                    const DspSymbolScope& scope) {
    // The caller must have checked that space is set, since it is dereferenced here. P: arrives
    // when the move accompanies an ALU operation or another move; a lone move with a P: operand
    // has already left lower_move_statement for another lowering.
    if (*memory.space == DspMemorySpace::P) {
        return bad_operands("P: is not a parallel-move data space");
    }
    const auto space = dsp_space_of(*memory.space);
    if (!space) {
        return std::unexpected(DspLowerError::unsupported("L: long parallel move"));
    }
    const auto ea = lower_dsp_ea(memory, scope);
    if (!ea) return std::unexpected(ea.error());
    const auto reg = move_register(register_operand);
    if (!reg) return std::unexpected(reg.error());
    return DspMemoryMove{*space, read, *reg, *ea};
}

// Whether an expression names a symbol or calls a function anywhere: such
// an immediate may change between passes and keeps its long form.
bool has_symbol_or_call(const DspExpr& expr) noexcept {
    for (const DspExprNode& node : expr.nodes()) {
        if (node.kind == DspExprKind::Symbol || node.kind == DspExprKind::Call) return true;
    }
    return false;
}

// The short form holds eight bits: the whole value for the other registers,
// and for the data ALU registers either a value below $100 or the top byte of
// a fraction.
bool admits_short_immediate(DspRegister reg, std::uint32_t value) noexcept {
    switch (reg.kind) {
    case Kind::X0: case Kind::X1: case Kind::Y0: case Kind::Y1: case Kind::A: case Kind::B:
        // With a 24-bit value, zero low 16 bits leave only the top byte: $400000 passes, $40
        // passes by the first test, and $1234 fails both.
        return value < 0x100 || (value & 0xFFFF) == 0;
    case Kind::X: case Kind::Y:
        return false;
    default:
        return value < 0x100;
    }
}

struct LoweredMove {
    DspMoveItem item;
    bool long_immediate = false;
};

DspLowered<LoweredMove> immediate_move(const DspOperand::Immediate& immediate,
                                       const DspOperand& register_operand,
                                       const DspSymbolScope& scope, bool short_immediates) {
    const auto value = read_dsp_immediate24(immediate.value, scope, "immediate");
    if (!value) return std::unexpected(value.error());
    const auto reg = move_register(register_operand);
    if (!reg) return std::unexpected(reg.error());
    // A < mark on a value that does not fit is no error: #<$1234,r0 fails the test and the move
    // stays long.
    const bool forced_short =
        immediate.force == DspForce::Short && admits_short_immediate(*reg, *value);
    const bool address_register = reg->kind == Kind::R || reg->kind == Kind::N;
    // Unforced shortening is kept to R and N, where the byte is the whole value. The DSP56000 puts
    // a short immediate in the top byte of X0, X1, Y0, Y1, A and B, so shortening #$20,x0 would
    // load $200000. With short_immediates set, #$20,r3 is short, while #label,r3 stays long
    // whatever value label has.
    const bool chosen_short = immediate.force != DspForce::Long && short_immediates &&
                              *value < 0x100 && address_register &&
                              !has_symbol_or_call(immediate.value);
    return LoweredMove{DspImmediateMove{*reg, *value}, !(forced_short || chosen_short)};
}

// A move of no known form. When a side that could be a register is a plain
// word ("x3"), that word is what is wrong.
std::unexpected<DspLowerError> unsupported_move(const DspOperand& first, const DspOperand& second) {
    for (const DspOperand* operand : {&second, &first}) {
        if (const auto name = dsp_bare_name(*operand)) {
            return bad_operands("not a register: " + std::string(*name));
        }
    }
    return bad_operands("unsupported parallel move form");
}

DspLowered<LoweredMove> lower_move(std::span<const DspOperand> group, const DspSymbolScope& scope,
                                   bool short_immediates) {
    const auto wrap = [](DspLowered<DspMoveItem> item) -> DspLowered<LoweredMove> {
        if (!item) return std::unexpected(item.error());
        return LoweredMove{*item, false};
    };
    // A lone operand updates an address register, as in (r0)+. It must have no space prefix:
    // x:(r0)+ by itself has no register to move and is malformed.
    if (group.size() == 1) {
        const auto* memory = std::get_if<DspOperand::Memory>(&group[0].form);
        if (memory == nullptr || memory->space) {
            return bad_operands("malformed parallel move");
        }
        const auto ea = lower_dsp_ea(*memory, scope);
        if (!ea) return std::unexpected(ea.error());
        return LoweredMove{DspAddressUpdate{*ea}, false};
    }
    if (group.size() != 2) {
        return bad_operands("malformed parallel move");
    }
    const DspOperand& first = group[0];
    const DspOperand& second = group[1];
    // L: is tested before the Register checks because long_register also accepts a name parsed as
    // an Expression, which those checks would refuse.
    if (is_long_memory(first)) {
        return wrap(long_move(first, second, true, scope));
    }
    if (is_long_memory(second)) {
        return wrap(long_move(second, first, false, scope));
    }
    if (std::holds_alternative<DspOperand::Register>(first.form)) {
        if (std::holds_alternative<DspOperand::Register>(second.form)) {
            const auto source = move_register(first);
            if (!source) return std::unexpected(source.error());
            const auto destination = move_register(second);
            if (!destination) return std::unexpected(destination.error());
            return LoweredMove{DspRegisterMove{*source, *destination}, false};
        }
        const auto* memory = std::get_if<DspOperand::Memory>(&second.form);
        if (memory != nullptr && memory->space) {
            return wrap(memory_move(*memory, first, false, scope));
        }
        return unsupported_move(first, second);
    }
    if (!std::holds_alternative<DspOperand::Register>(second.form)) {
        return unsupported_move(first, second);
    }
    if (const auto* immediate = std::get_if<DspOperand::Immediate>(&first.form)) {
        return immediate_move(*immediate, second, scope, short_immediates);
    }
    const auto* memory = std::get_if<DspOperand::Memory>(&first.form);
    if (memory != nullptr && memory->space) {
        return wrap(memory_move(*memory, second, true, scope));
    }
    return unsupported_move(first, second);
}

// Lowers the move groups into `instruction`, in order; a third one is an
// error, reported after those of the first two.
DspLowered<DspInstruction> add_moves(DspInstruction instruction,
                                     std::span<const std::vector<DspOperand>> groups,
                                     const DspSymbolScope& scope, bool short_immediates) {
    for (const auto& group : groups) {
        // Testing before lowering means a third group is refused for its presence, whatever
        // mistakes it holds, and keeps the index into moves at 0 or 1.
        if (instruction.move_count == 2) {
            return bad_operands("at most two parallel moves");
        }
        const auto move = lower_move(group, scope, short_immediates);
        if (!move) return std::unexpected(move.error());
        instruction.moves[instruction.move_count++] = move->item;
        // A long immediate needs an extension word after the opcode word. The count is set rather
        // than increased, so a second long immediate leaves it at 2.
        if (std::holds_alternative<DspImmediateMove>(move->item) && move->long_immediate) {
            instruction.word_count = 2;
        }
    }
    return instruction;
}

bool names_control_register(const DspOperand& operand) noexcept {
    if (!std::holds_alternative<DspOperand::Register>(operand.form)) return false;
    const auto reg = read_dsp_register(operand);
    return reg && is_dsp_control_register(*reg);
}

bool is_program_memory(const DspOperand& operand) noexcept {
    const auto* memory = std::get_if<DspOperand::Memory>(&operand.form);
    return memory != nullptr && memory->space == DspMemorySpace::P;
}

DspLowered<DspInstruction> lower_move_statement(const DspStatement::Instruction& statement,
                                                const DspSymbolScope& scope,
                                                bool short_immediates) {
    const auto& groups = statement.groups;
    if (groups.empty()) {
        return bad_operands("move requires operands");
    }
    // MOVEC and MOVEM take no companion move, so they are tried only for a single pair of
    // operands. In a statement with two groups, m0 reaches move_register instead and is refused
    // there.
    if (groups.size() == 1 && groups[0].size() == 2) {
        const std::span<const DspOperand> operands(groups[0]);
        if (names_control_register(operands[0]) || names_control_register(operands[1])) {
            return lower_dsp_movec(operands, scope);
        }
        if (is_program_memory(operands[0]) || is_program_memory(operands[1])) {
            return lower_dsp_movem(operands, scope);
        }
    }
    DspInstruction instruction;
    instruction.opcode = DspOpcode::Parallel;
    // The operation is present but has no destination: dsp_parallel_write_clash needs it present
    // to compare the moves, and alu_cells then reports no cells for it.
    instruction.alu = DspAluOperation{};
    return add_moves(std::move(instruction), groups, scope, short_immediates);
}

// The data ALU registers an instruction writes, a bit per cell: X0, X1, Y0,
// Y1, then A0, A1, A2, B0, B1, B2. A whole accumulator or pair is its cells.
using Cells = std::uint16_t;

// The cells of X0 to B2, in kind order.
constexpr Cells register_cells[] = {
    0x001, 0x002, 0x004, 0x008,  // X0, X1, Y0, Y1
    0x003, 0x00C,                // X, Y
    0x070, 0x380,                // A, B
    0x010, 0x020, 0x040,         // A0, A1, A2
    0x080, 0x100, 0x200,         // B0, B1, B2
};
// Guards the length of the table, not its order: the rows must follow the enum from X0 to B2. Wide
// registers are the union of their parts, so A is 0x010 | 0x020 | 0x040 = 0x070 and overlaps A1
// but not B0.
static_assert(std::size(register_cells) == static_cast<std::size_t>(Kind::B2) + 1);

Cells cells_of(DspRegister reg) noexcept {
    const auto kind = static_cast<std::size_t>(reg.kind);
    // Kinds past B2, such as R, N and M, get no cells, so writes to them never count as a clash.
    return kind < std::size(register_cells) ? register_cells[kind] : Cells{0};
}

// The register a move writes, or none when it writes memory or only an
// address register.
std::optional<DspRegister> move_destination(const DspMoveItem& item) noexcept {
    if (const auto* move = std::get_if<DspMemoryMove>(&item)) {
        return move->read ? std::optional(move->reg) : std::nullopt;
    }
    if (const auto* move = std::get_if<DspRegisterMove>(&item))
        return move->destination;
    if (const auto* move = std::get_if<DspImmediateMove>(&item))
        return move->destination;
    if (const auto* move = std::get_if<DspLongAccumulatorMove>(&item)) {
        return move->read ? std::optional(move->accumulator) : std::nullopt;
    }
    // DspAddressUpdate and DspLongMove end here. The latter writes two registers, which one
    // optional cannot hold, so move_cells handles it before asking for a destination.
    return std::nullopt;
}

Cells move_cells(const DspMoveItem& item) noexcept {
    if (const auto* move = std::get_if<DspLongMove>(&item)) {
        return move->read ? static_cast<Cells>(cells_of(move->high) | cells_of(move->low)) : 0;
    }
    const auto destination = move_destination(item);
    return destination ? cells_of(*destination) : 0;
}

// The comparisons and TST set only the flags; the logical operations and
// the logical shifts and rotations write only the middle word.
Cells alu_cells(const DspAluOperation& alu) noexcept {
    if (!alu.destination)
        return 0;
    const Cells whole = cells_of(*alu.destination);
    switch (alu.op) {
        case DspAluOp::Move:
        case DspAluOp::Cmp:
        case DspAluOp::Cmpm:
        case DspAluOp::Tst:
            return 0;
        case DspAluOp::And:
        case DspAluOp::Or:
        case DspAluOp::Eor:
        case DspAluOp::Not:
        case DspAluOp::Lsl:
        case DspAluOp::Lsr:
        case DspAluOp::Rol:
        case DspAluOp::Ror:
            // For A the mask leaves 0x070 & 0x120 = 0x020, the A1 cell, so and x0,a does not clash
            // with a move into a0 but does with one into a1 or a.
            return whole &
                   (cells_of(DspRegister{Kind::A1, 0}) | cells_of(DspRegister{Kind::B1, 0}));
        default:
            return whole;
    }
}

} // namespace

std::optional<DspLowerError> dsp_parallel_write_clash(const DspInstruction& instruction,
                                                      std::string_view written) {
    if (instruction.opcode != DspOpcode::Parallel || !instruction.alu)
        return std::nullopt;
    const auto moves = instruction.move_items();
    // Overlap is enough, the names need not match: x:(r0)+,a with y:(r4)+,a1 gives 0x070 & 0x020,
    // which is not zero. The two moves are compared before the operation, so their message wins
    // when both clash.
    if (moves.size() == 2 && (move_cells(moves[0]) & move_cells(moves[1])) != 0) {
        // The second move is the one named. move_destination has none for an L: register pair, so
        // the message then falls back to general words.
        const auto reg = move_destination(moves[1]);
        return DspLowerError::bad_operands(
            fmt::format("both parallel moves write {}",
                        reg ? dsp_register_display(*reg) : std::string("one register")));
    }
    const Cells alu = alu_cells(*instruction.alu);
    for (const DspMoveItem& move : moves) {
        // The destination is dereferenced without a test because alu is nonzero only when
        // alu_cells found one. The message names that destination even if the move writes just a
        // part of it.
        if ((move_cells(move) & alu) != 0) {
            return DspLowerError::bad_operands(
                fmt::format("{} and a parallel move both write {}", written,
                            dsp_register_display(*instruction.alu->destination)));
        }
    }
    return std::nullopt;
}

DspLowered<DspInstruction> lower_dsp_parallel(DspAluOp op, std::string_view written,
                                              const DspStatement::Instruction& statement,
                                              const DspSymbolScope& scope, bool short_immediates,
                                              DspKindRefusal& refusal) {
    // MOVE has no operands of its own: its first group is already a move, so it must not reach the
    // code that takes groups[0] as ALU operands.
    if (op == DspAluOp::Move) {
        return lower_move_statement(statement, scope, short_immediates);
    }
    const auto& groups = statement.groups;
    // and #xx,mr and or #xx,ccr are the control-register forms, whose
    // operands the ALU rules below would refuse.
    if ((op == DspAluOp::And || op == DspAluOp::Or) && groups.size() == 1 &&
        groups[0].size() == 2 && std::holds_alternative<DspOperand::Immediate>(groups[0][0].form) &&
        dsp_control_target(groups[0][1])) {
        // Only a lone group of two operands qualifies. With parallel moves after it, the immediate
        // goes on to signed_register and is refused there.
        return lower_dsp_control_immediate(op == DspAluOp::And ? DspOpcode::Andi : DspOpcode::Ori,
                                           groups[0], scope, refusal);
    }
    if (groups.empty()) {
        return bad_operands(fmt::format("{} requires operands", written));
    }
    const auto& operands = groups[0];
    if (operands.empty() || operands.size() > 3) {
        return bad_operands(fmt::format("wrong operand count for {}", dsp_alu_op_name(op)));
    }
    DspAluOperation alu;
    alu.op = op;
    // The count decides the roles, with the destination last: clr a has only that, add x0,a adds
    // source1, and mpy -x0,y1,a adds source2. A minus sign is accepted on the first operand only.
    if (operands.size() >= 2) {
        const auto source = signed_register(operands[0]);
        if (!source) return std::unexpected(source.error());
        alu.source1 = source->reg;
        alu.negate = source->negate;
    }
    if (operands.size() == 3) {
        const auto source = read_dsp_register(operands[1]);
        if (!source) return std::unexpected(source.error());
        alu.source2 = *source;
    }
    const auto destination = read_dsp_register(operands.back());
    if (!destination) return std::unexpected(destination.error());
    alu.destination = *destination;
    // The logical operations work on A1 and B1: and x0,a1 is and x0,a.
    if (op == DspAluOp::And || op == DspAluOp::Or || op == DspAluOp::Eor) {
        if (destination->kind == Kind::A1) alu.destination = DspRegister{Kind::A, 0};
        if (destination->kind == Kind::B1) alu.destination = DspRegister{Kind::B, 0};
    }
    DspInstruction instruction;
    instruction.opcode = DspOpcode::Parallel;
    instruction.alu = alu;
    // Group 0 held the ALU operands, so the moves start at group 1. With no further group the span
    // is empty and move_count is left as it was.
    return add_moves(std::move(instruction),
                     std::span<const std::vector<DspOperand>>(groups).subspan(1), scope,
                     short_immediates);
}

} // namespace dsp_asm_core
