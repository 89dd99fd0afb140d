/*
 * Turns one decoded instruction and a CPU kind into a cycle count split into base,
 * effective-address and extra parts. time_instruction picks the row column and the address-cost
 * table for the CPU, maps the first two operands to address rows and packs this into a
 * TimingInput. time_by_class then switches on the instruction class and fills the parts from
 * timing_rows, the address tables or fixed constants, handing the more irregular classes to the
 * time_ helpers. The rules leave the total alone; time_instruction adds the parts at the end. The
 * tables are constexpr and nothing is kept between calls.
 */
#include "680x0/src/timing.hpp"

#include <array>
#include <bit>
#include <cstddef>

namespace m68k {

namespace {

// Cycles by operation size; rows with one value repeat it.
struct SizedCycles {
    // Sixteen bits are needed: the Reset row holds 518 and 300, which do not fit in eight.
    std::uint16_t byte = 0;
    std::uint16_t word = 0;
    std::uint16_t lng = 0;
};

// For rows where the operation size makes no difference to the base cost.
constexpr SizedCycles all_sizes(std::uint16_t value) { return {value, value, value}; }
// The byte column gets the word value, so a lookup by byte size still returns a usable number for
// instructions that have only word and long forms.
constexpr SizedCycles word_or_long(std::uint16_t word, std::uint16_t lng) { return {word, word, lng}; }

// The instruction rows of the six tables; the column is the table index
// (68000, 68010, 68020, 68030, 68040, 68060). Short/longer branch rows are
// two rows each.
enum class TimingRowId : std::uint8_t {
    // Each enumerator is the index of its row in timing_rows, so both lists must keep the same
    // order. ImmediateToStatus has to stay last because timing_row_count is derived from it.
    Move, Moveq, Movea, MovemToRegisters, Movep, Add, Adda, Addq, Addx, Sub, Suba, Subq,
    Subx, And, Or, Eor, Unary, Cmp, Cmpa, Cmpm, Tst, Mulu, Muls, Divu, Divs, MulDivLong,
    ShiftRegister, ShiftMemory, BtstRegister, BtstMemory, BsetRegister, BsetMemory,
    BclrRegister, BclrMemory, BchgRegister, BchgMemory, BraShort, BraLonger, BsrShort,
    BsrLonger, BccShort, BccLonger, Dbcc, Rts, Rtr, Rte, Rtd, Lea, Pea, Swap, Exg, Ext, Link,
    Unlk, Nop, Stop, Reset, Trap, Trapv, Chk, Movec, Moves, Cmp2, Trapcc, BitField,
    ToMemory, ImmediateToStatus,
};

struct TimingRow {
    // Not used for lookup, which goes by position; it lets timing_rows_in_order prove at compile
    // time that the row sits where its id says.
    TimingRowId id;
    // Indexed by TimingInput::table, 0 to 5, not by the CPU kind directly.
    SizedCycles cpus[6];  // a plain array keeps the rows brace-initialisable
};

// One past the last enumerator. A row left out of the table is zero-filled and so carries id 0,
// Move, which the order check below rejects.
constexpr std::size_t timing_row_count = static_cast<std::size_t>(TimingRowId::ImmediateToStatus) + 1;

// Base costs only: the rules in time_by_class add operand addresses and memory writes on top.
// ADD.L (A0),D0 on the 68000 takes 6 from the Add row and 8 from the address table, 14 in all.
constexpr std::array<TimingRow, timing_row_count> timing_rows = {{
    {TimingRowId::Move, {all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Moveq, {all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Movea, {all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::MovemToRegisters, {all_sizes(12), all_sizes(12), all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(1)}},
    {TimingRowId::Movep,
     {word_or_long(16, 24), word_or_long(16, 24), word_or_long(16, 24), word_or_long(16, 24),
      word_or_long(8, 12), word_or_long(4, 6)}},
    {TimingRowId::Add, {{4, 4, 6}, {4, 4, 6}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Adda, {word_or_long(8, 6), word_or_long(8, 6), all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Addq, {{4, 4, 8}, {4, 4, 8}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Addx, {{4, 4, 8}, {4, 4, 8}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Sub, {{4, 4, 6}, {4, 4, 6}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Suba, {word_or_long(8, 6), word_or_long(8, 6), all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Subq, {{4, 4, 8}, {4, 4, 8}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Subx, {{4, 4, 8}, {4, 4, 8}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::And, {{4, 4, 6}, {4, 4, 6}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Or, {{4, 4, 6}, {4, 4, 6}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Eor, {{4, 4, 8}, {4, 4, 6}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Unary, {{4, 4, 6}, {4, 4, 6}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Cmp, {{4, 4, 6}, {4, 4, 6}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Cmpa, {all_sizes(6), all_sizes(6), all_sizes(4), all_sizes(4), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Cmpm, {{12, 12, 20}, {12, 12, 20}, {8, 8, 12}, {8, 8, 12}, all_sizes(3), all_sizes(2)}},
    {TimingRowId::Tst, {all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Mulu, {all_sizes(70), all_sizes(40), all_sizes(28), all_sizes(28), all_sizes(13), all_sizes(2)}},
    {TimingRowId::Muls, {all_sizes(70), all_sizes(42), all_sizes(28), all_sizes(28), all_sizes(13), all_sizes(2)}},
    {TimingRowId::Divu, {all_sizes(140), all_sizes(108), all_sizes(44), all_sizes(44), all_sizes(20), all_sizes(22)}},
    {TimingRowId::Divs, {all_sizes(158), all_sizes(122), all_sizes(56), all_sizes(56), all_sizes(27), all_sizes(22)}},
    {TimingRowId::MulDivLong, {all_sizes(0), all_sizes(0), all_sizes(44), all_sizes(44), all_sizes(20), all_sizes(2)}},
    {TimingRowId::ShiftRegister, {{6, 6, 8}, {6, 6, 8}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::ShiftMemory, {all_sizes(4), all_sizes(4), all_sizes(6), all_sizes(6), all_sizes(2), all_sizes(1)}},
    {TimingRowId::BtstRegister, {all_sizes(6), all_sizes(6), all_sizes(4), all_sizes(4), all_sizes(1), all_sizes(1)}},
    {TimingRowId::BtstMemory, {all_sizes(4), all_sizes(4), all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(1)}},
    {TimingRowId::BsetRegister, {all_sizes(8), all_sizes(8), all_sizes(6), all_sizes(6), all_sizes(2), all_sizes(1)}},
    {TimingRowId::BsetMemory, {all_sizes(8), all_sizes(8), all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(1)}},
    {TimingRowId::BclrRegister, {all_sizes(10), all_sizes(10), all_sizes(6), all_sizes(6), all_sizes(2), all_sizes(1)}},
    {TimingRowId::BclrMemory, {all_sizes(8), all_sizes(10), all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(1)}},
    {TimingRowId::BchgRegister, {all_sizes(8), all_sizes(8), all_sizes(6), all_sizes(6), all_sizes(2), all_sizes(1)}},
    {TimingRowId::BchgMemory, {all_sizes(8), all_sizes(8), all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(1)}},
    {TimingRowId::BraShort, {all_sizes(10), all_sizes(10), all_sizes(6), all_sizes(4), all_sizes(3), all_sizes(1)}},
    {TimingRowId::BraLonger, {all_sizes(10), all_sizes(10), all_sizes(6), all_sizes(4), all_sizes(3), all_sizes(1)}},
    {TimingRowId::BsrShort, {all_sizes(18), all_sizes(18), all_sizes(14), all_sizes(12), all_sizes(5), all_sizes(2)}},
    {TimingRowId::BsrLonger, {all_sizes(18), all_sizes(18), all_sizes(14), all_sizes(12), all_sizes(5), all_sizes(2)}},
    {TimingRowId::BccShort, {all_sizes(10), all_sizes(10), all_sizes(6), all_sizes(4), all_sizes(3), all_sizes(1)}},
    {TimingRowId::BccLonger, {all_sizes(10), all_sizes(10), all_sizes(6), all_sizes(4), all_sizes(3), all_sizes(1)}},
    {TimingRowId::Dbcc, {all_sizes(10), all_sizes(10), all_sizes(6), all_sizes(4), all_sizes(3), all_sizes(1)}},
    {TimingRowId::Rts, {all_sizes(16), all_sizes(16), all_sizes(10), all_sizes(4), all_sizes(5), all_sizes(2)}},
    {TimingRowId::Rtr, {all_sizes(20), all_sizes(20), all_sizes(14), all_sizes(14), all_sizes(7), all_sizes(4)}},
    {TimingRowId::Rte, {all_sizes(20), all_sizes(20), all_sizes(18), all_sizes(14), all_sizes(10), all_sizes(6)}},
    {TimingRowId::Rtd, {all_sizes(16), all_sizes(16), all_sizes(10), all_sizes(10), all_sizes(5), all_sizes(2)}},
    {TimingRowId::Lea, {all_sizes(0), all_sizes(0), all_sizes(0), all_sizes(0), all_sizes(0), all_sizes(0)}},
    {TimingRowId::Pea, {all_sizes(8), all_sizes(8), all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(1)}},
    {TimingRowId::Swap, {all_sizes(4), all_sizes(4), all_sizes(4), all_sizes(4), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Exg, {all_sizes(6), all_sizes(6), all_sizes(4), all_sizes(4), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Ext, {all_sizes(4), all_sizes(4), all_sizes(4), all_sizes(4), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Link, {all_sizes(16), all_sizes(16), all_sizes(8), all_sizes(8), all_sizes(3), all_sizes(1)}},
    {TimingRowId::Unlk, {all_sizes(12), all_sizes(12), all_sizes(6), all_sizes(6), all_sizes(2), all_sizes(1)}},
    {TimingRowId::Nop, {all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(2), all_sizes(2), all_sizes(1)}},
    {TimingRowId::Stop, {all_sizes(4), all_sizes(4), all_sizes(8), all_sizes(2), all_sizes(4), all_sizes(2)}},
    {TimingRowId::Reset, {all_sizes(132), all_sizes(132), all_sizes(518), all_sizes(518), all_sizes(300), all_sizes(200)}},
    {TimingRowId::Trap, {all_sizes(34), all_sizes(34), all_sizes(20), all_sizes(20), all_sizes(12), all_sizes(8)}},
    {TimingRowId::Trapv, {all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    {TimingRowId::Chk, {all_sizes(10), all_sizes(8), all_sizes(8), all_sizes(8), all_sizes(4), all_sizes(3)}},
    {TimingRowId::Movec, {all_sizes(12), all_sizes(12), all_sizes(6), all_sizes(6), all_sizes(4), all_sizes(2)}},
    {TimingRowId::Moves, {all_sizes(14), all_sizes(14), all_sizes(10), all_sizes(10), all_sizes(4), all_sizes(2)}},
    {TimingRowId::Cmp2, {all_sizes(18), all_sizes(18), all_sizes(14), all_sizes(14), all_sizes(6), all_sizes(4)}},
    {TimingRowId::Trapcc, {all_sizes(4), all_sizes(4), all_sizes(4), all_sizes(4), all_sizes(2), all_sizes(1)}},
    {TimingRowId::BitField, {all_sizes(12), all_sizes(12), all_sizes(8), all_sizes(8), all_sizes(3), all_sizes(2)}},
    // ADD, SUB, AND, OR, their immediate forms and NOT, NEG, NEGX, CLR when
    // they read, change and write back memory: on the 68000 a long takes 12
    // plus its address, 2 more than the register row.
    {TimingRowId::ToMemory, {{4, 4, 8}, {4, 4, 6}, all_sizes(2), all_sizes(2), all_sizes(1), all_sizes(1)}},
    // ANDI, ORI and EORI to CCR or SR, the immediate included.
    {TimingRowId::ImmediateToStatus, {all_sizes(20), all_sizes(8), all_sizes(4), all_sizes(4), all_sizes(1), all_sizes(1)}},
}};

// Compares each row's id with its position. A swapped, missing or misplaced row would otherwise
// shift the costs of other instructions without any error.
constexpr bool timing_rows_in_order() {
    for (std::size_t i = 0; i < timing_rows.size(); ++i) {
        if (static_cast<std::size_t>(timing_rows[i].id) != i) return false;
    }
    return true;
}
static_assert(timing_rows_in_order());

// Effective-address calculation costs: twelve rows of (byte/word, long), one
// table per CPU group (68000/68010/ColdFire, 68020/68030, 68040, 68060).
using EaCostTable = std::array<std::array<std::uint8_t, 2>, 12>;

// Indexed by ea_group, then EaRow, then 0 for byte and word or 1 for long. Indexed mode on the
// 68000 is {10, 14}: 10 for a word operand, 14 for a long one, whose second word takes another 4.
constexpr std::array<EaCostTable, 4> ea_cost_tables = {{
    {{{0, 0}, {0, 0}, {4, 8}, {4, 8}, {6, 10}, {8, 12}, {10, 14}, {8, 12}, {12, 16}, {8, 12},
      {10, 14}, {4, 8}}},
    {{{0, 0}, {0, 0}, {3, 3}, {3, 3}, {3, 3}, {5, 5}, {7, 7}, {5, 5}, {7, 7}, {5, 5}, {7, 7},
      {2, 4}}},
    {{{0, 0}, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {3, 3}, {1, 1}, {1, 1}, {1, 1}, {3, 3},
      {0, 0}}},
    {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {1, 1},
      {0, 0}}},
}};

// Rows of the cost tables, which are also the addressing modes the rules
// below name.
enum EaRow : std::uint8_t {
    // The numbers follow the 68000 encoding: modes 0 to 6 as they are, then mode 7 as 7 plus its
    // register field. The range tests in is_mode7 and is_register_mode depend on this order, and
    // the enum is unscoped so that a row can index an array directly.
    ea_data = 0, ea_address = 1, ea_indirect = 2, ea_postinc = 3, ea_predec = 4,
    ea_displacement = 5, ea_indexed = 6, ea_abs_short = 7, ea_abs_long = 8,
    ea_pc_displacement = 9, ea_pc_indexed = 10, ea_immediate = 11,
};

// Maps an operand kind to its cost row. Symbolic operands are charged like the numeric form they
// share a case with, so an absolute symbol costs as much as a long address.
constexpr EaRow ea_row(const Operand& operand) noexcept {
    switch (operand.kind) {
    case OperandKind::DataRegister: return ea_data;
    case OperandKind::AddressRegister: return ea_address;
    case OperandKind::AddressIndirect: return ea_indirect;
    case OperandKind::PostIncrement: return ea_postinc;
    case OperandKind::PreDecrement: return ea_predec;
    case OperandKind::Displacement:
    case OperandKind::DisplacementSymbol: return ea_displacement;
    case OperandKind::Indexed: return ea_indexed;
    case OperandKind::AbsoluteShort: return ea_abs_short;
    case OperandKind::AbsoluteLong:
    case OperandKind::AbsoluteSymbol: return ea_abs_long;
    case OperandKind::PcDisplacement:
    case OperandKind::PcSymbol: return ea_pc_displacement;
    case OperandKind::PcIndexed:
    case OperandKind::PcIndexedAlt: return ea_pc_indexed;
    case OperandKind::Immediate: return ea_immediate;
    // Kinds with no address of their own, such as register lists and status registers, fall to the
    // data-register row, which costs 0 in all four tables.
    default: return ea_data;
    }
}

// Immediate is mode 7 in the encoding too, so it also passes this test.
constexpr bool is_mode7(EaRow row) noexcept { return row >= ea_abs_short; }
constexpr bool is_register_mode(EaRow row) noexcept { return row <= ea_address; }

enum class SizeColumn : std::uint8_t { Byte, Word, Long };

// What every class rule reads of one instruction on one CPU.
struct TimingInput {
    // Never outside the known kinds, because time_instruction replaces an unknown one with the
    // 68000; time_scc relies on that when it indexes an array by this value.
    CpuKind cpu;
    std::size_t table;  // row column: ColdFire reads the 68000's
    // Points at one entry of ea_cost_tables, which has static storage, so the pointer cannot
    // dangle.
    const EaCostTable* ea;
    SizeColumn size;
    // References, not copies, to the operands of the instruction being timed: a TimingInput must
    // not outlive that instruction.
    const Operand& src;
    const Operand& dst;
    // Rows of src and dst worked out once. An absent operand has row ea_data, so a rule that must
    // tell the two apart has to look at the operand's kind.
    EaRow src_row;
    EaRow dst_row;

    bool is_long() const noexcept { return size == SizeColumn::Long; }
    bool is(CpuKind kind) const noexcept { return cpu == kind; }
    // The 68000 path, which ColdFire follows unless a rule excludes it.
    bool on_68000_path() const noexcept { return cpu == CpuKind::M68000 || cpu == CpuKind::ColdFire; }

    // Picks the base cost by row id, CPU column and size. Add, Long on the 68000 gives 6, and
    // ColdFire gets the same number because its table is 0.
    std::uint32_t row(TimingRowId id) const noexcept {
        const SizedCycles& cycles = timing_rows[static_cast<std::size_t>(id)].cpus[table];
        switch (size) {
        case SizeColumn::Byte: return cycles.byte;
        case SizeColumn::Word: return cycles.word;
        case SizeColumn::Long: return cycles.lng;
        }
        // Reached only if size holds none of the three enumerators; it gives every path a return
        // value.
        return cycles.word;
    }
    // Address cost at the instruction's own size, for operands that are transferred at that size.
    std::uint32_t ea_cost(EaRow row) const noexcept { return (*ea)[row][is_long() ? 1 : 0]; }
    // Address cost from the byte/word column whatever the instruction's size, for classes whose
    // operand is charged as a word or whose address is computed without a data transfer.
    std::uint32_t ea_word(EaRow row) const noexcept { return (*ea)[row][0]; }
    // A memory destination that is written.
    std::uint32_t ea_written(EaRow row) const noexcept {
        // A register destination needs no bus write and costs nothing here. For memory the 4 is
        // the write on top of the addressed read: ADD.W D0,(A0) on the 68000 gets 4 + 4 = 8 extra,
        // and with a base of 4 comes to 12.
        return is_register_mode(row) ? 0 : ea_cost(row) + 4;
    }
};

// Stricter than is_register_or_immediate, which tests only for memory: here an immediate is
// refused as well.
constexpr bool is_register_source(const Operand& operand) noexcept {
    return !is_memory_operand(operand) && operand.kind != OperandKind::Immediate;
}

constexpr bool is_register_or_immediate(const Operand& operand) noexcept {
    return !is_memory_operand(operand);
}

constexpr bool is_status_operand(const Operand& operand) noexcept {
    return operand.kind == OperandKind::ConditionCodes || operand.kind == OperandKind::StatusRegister;
}

// ANDI, ORI and EORI to CCR or SR: one row, the immediate's fetch included.
CycleTiming time_immediate_to_status(const TimingInput& in) noexcept {
    CycleTiming timing;
    // Only the base is set. Adding the immediate's address cost as other immediate forms do would
    // charge its fetch twice.
    timing.base = in.row(TimingRowId::ImmediateToStatus);
    return timing;
}

// Covers both the address-register and the PC-relative indexed modes, which several rules
// surcharge by 2.
constexpr bool is_any_indexed(EaRow row) noexcept {
    return row == ea_indexed || row == ea_pc_indexed;
}

// What an addressing mode adds to MOVEM over plain (An). This replaces the general address table,
// which would also charge for an operand read that MOVEM already counts per register. Indirect,
// postincrement and predecrement add nothing.
std::uint32_t movem_address_cost(EaRow row) noexcept {
    switch (row) {
    case ea_displacement:
    case ea_abs_short:
    case ea_pc_displacement: return 4;
    case ea_indexed:
    case ea_pc_indexed: return 6;
    case ea_abs_long: return 8;
    default: return 0;
    }
}

// The cost grows with the number of registers in the list. On the 68000 MOVEM.L D0-D3,-(A7) takes
// 8 + 4 * 8 = 40 cycles, and loading them back with (A7)+ takes 12 + 4 * 8 = 44.
CycleTiming time_movem(const TimingInput& in) noexcept {
    const std::uint32_t per_register = in.is_long() ? 8 : 4;
    CycleTiming timing;
    // A register list as source means registers are stored to memory. The operand's word is the
    // list mask, and only the number of set bits matters, so the reversed mask order of the
    // predecrement form has no effect.
    if (in.src.kind == OperandKind::RegisterList) {
        const auto count = static_cast<std::uint32_t>(std::popcount(in.src.word));
        timing.base = 8 + count * per_register + movem_address_cost(in.dst_row);
    } else {
        // If neither operand is a register list the count is 0 and just the row and the address
        // are charged.
        const auto count = in.dst.kind == OperandKind::RegisterList
                               ? static_cast<std::uint32_t>(std::popcount(in.dst.word))
                               : 0U;
        timing.base = in.row(TimingRowId::MovemToRegisters) + count * per_register +
                      movem_address_cost(in.src_row);
    }
    return timing;
}

// Register-form constants of the 68020 and later, by class (LSL .. ROXR):
// immediate count, register count.
constexpr std::array<std::array<std::uint8_t, 2>, 8> shift_constants_020 = {{
    {4, 8}, {4, 8}, {6, 8}, {4, 10}, {6, 8}, {6, 8}, {12, 12}, {12, 12},
}};

// Handles all eight shift and rotate classes. A data-register destination is the register form,
// whose count is immediate or in a register; anything else is treated as the memory form.
CycleTiming time_shift(const TimingInput& in, InstructionClass cls) noexcept {
    CycleTiming timing;
    if (in.dst.kind == OperandKind::DataRegister) {
        const bool immediate = in.src.kind == OperandKind::Immediate;
        if (in.on_68000_path() || in.is(CpuKind::M68010)) {
            // The 68000 and 68010 take 2 cycles per bit shifted. LSL.W #3,D0 costs 6 + 2 * 3 = 12.
            // A count held in a register is unknown here, so only the fixed part is charged.
            timing.base = in.row(TimingRowId::ShiftRegister) + (immediate ? 2 * in.src.value : 0);
        } else {
            // The distance from Lsl selects the row, so the enum must keep the eight shift classes
            // consecutive, starting with Lsl and in the table's order. Anything outside that range
            // would read past the array.
            const auto index = static_cast<std::size_t>(cls) - static_cast<std::size_t>(InstructionClass::Lsl);
            timing.base = shift_constants_020[index][immediate ? 0 : 1];
        }
        return timing;
    }
    timing.base = in.row(TimingRowId::ShiftMemory);
    // An absent operand maps to the data-register row and would still be charged the 4 cycles of
    // the write, so it is excluded here.
    if (in.dst.kind != OperandKind::Absent && in.dst.kind != OperandKind::AddressRegister) {
        // Memory shifts work on a single word, hence the word cost, plus 4 to write the result
        // back.
        timing.extra = in.ea_word(in.dst_row) + 4;
    }
    return timing;
}

// Scc on the 68010, the 68020/68030 and with a memory operand, by EA row.
constexpr std::array<std::uint8_t, 12> scc_memory_68010 = {8, 8, 10, 12, 12, 12, 14, 12, 16, 12, 14, 8};
constexpr std::array<std::uint8_t, 12> scc_memory_020 = {6, 6, 8, 8, 8, 8, 10, 8, 10, 8, 10, 6};
// Scc on a data register, by CPU kind: when the condition holds, and when
// it does not (the 68000 writes the register 2 cycles sooner). SF never
// holds; every other condition is charged as holding, as branches are
// charged as taken.
constexpr std::array<std::uint8_t, cpu_kind_count> scc_register = {6, 4, 4, 4, 3, 1, 6};
// Differs from scc_register only in its first and last entries, where 4 replaces 6.
constexpr std::array<std::uint8_t, cpu_kind_count> scc_register_false = {4, 4, 4, 4, 3, 1, 4};
// Condition code 1 is F in the 68000 encoding, the condition that never holds.
constexpr std::uint8_t condition_false = 1;

// The whole cost goes into the base, address included, since the memory tables already combine the
// two.
CycleTiming time_scc(const TimingInput& in, std::uint8_t condition_byte) noexcept {
    // The single operand is taken from the source slot unless that is absent, then from the
    // destination slot.
    const bool use_dst = in.src.kind == OperandKind::Absent;
    const Operand& operand = use_dst ? in.dst : in.src;
    const EaRow row = use_dst ? in.dst_row : in.src_row;
    CycleTiming timing;
    if (operand.kind == OperandKind::DataRegister) {
        // The condition is the low nibble of the first opcode byte. SF starts with 0x51, and 0x51
        // & 0x0F is 1, so it takes the cheaper table; ST starts with 0x50 and does not.
        const bool never_holds = (condition_byte & 0x0FU) == condition_false;
        timing.base = (never_holds ? scc_register_false : scc_register)[static_cast<std::size_t>(in.cpu)];
        return timing;
    }
    switch (in.cpu) {
    case CpuKind::M68010: timing.base = scc_memory_68010[row]; break;
    case CpuKind::M68020:
    case CpuKind::M68030: timing.base = scc_memory_020[row]; break;
    case CpuKind::M68040: timing.base = row == ea_indexed ? 9 : 3; break;
    case CpuKind::M68060: timing.base = 1 + ea_cost_tables[3][row][0]; break;
    // The 68000 and ColdFire arrive here. Scc writes a byte, so column 0 applies: Scc (A0) costs 8
    // + 4 = 12.
    default: timing.base = 8 + ea_cost_tables[0][row][0]; break;
    }
    return timing;
}

// JMP and JSR on the 68000 path and the 68010, by EA row.
constexpr std::array<std::uint8_t, 12> jmp_68000 = {8, 8, 8, 8, 8, 10, 14, 10, 12, 10, 14, 8};
// Every entry is 8 more than the JMP entry of the same mode, the time to push the long return
// address.
constexpr std::array<std::uint8_t, 12> jsr_68000 = {16, 16, 16, 16, 16, 18, 22, 18, 20, 18, 22, 16};

// The target is read from the source slot, and the base holds the complete cost. The length in
// bytes matters only on the 68030; on the 68040 and 68060 JMP and JSR cost the same.
CycleTiming time_jump(const TimingInput& in, bool is_jsr, std::uint32_t length) noexcept {
    const EaRow row = in.src_row;
    CycleTiming timing;
    switch (in.cpu) {
    case CpuKind::M68020: {
        std::uint32_t mode = 0;
        if (row == ea_indirect) mode = 2;
        else if (row == ea_displacement) mode = 4;
        else if (row == ea_indexed) mode = 6;
        else if (is_mode7(row)) mode = 2;
        // JSR (d16,A0) on the 68020 gives 5 + 4 = 9, the matching JMP 8.
        timing.base = (is_jsr ? 5 : 4) + mode;
        break;
    }
    case CpuKind::M68030:
        // Adds one cycle for each byte beyond the opcode word, rounded down to even. A 6-byte JSR
        // to a long address costs 4 + 8 + 4 = 16. The length test stops the unsigned subtraction
        // from wrapping when fewer than 2 bytes are given.
        timing.base = 4 + (is_jsr ? 8 : 0) + (length < 2 ? 0 : (length - 2) & ~1U);
        break;
    case CpuKind::M68040:
        if (is_register_mode(row)) timing.base = 0;
        else if (row == ea_displacement) timing.base = 8;
        else if (row == ea_indexed || row == ea_pc_displacement) timing.base = 12;
        else timing.base = 6;
        break;
    case CpuKind::M68060:
        if (is_register_mode(row)) timing.base = 0;
        else if (row == ea_indexed) timing.base = 6;
        else if (is_mode7(row)) timing.base = 3;
        else timing.base = 5;
        break;
    // Covers the 68000, 68010 and ColdFire.
    default: timing.base = (is_jsr ? jsr_68000 : jmp_68000)[row]; break;
    }
    return timing;
}

// TAS on the 68010, the `extra` by EA row.
constexpr std::array<std::uint8_t, 12> tas_extra_68010 = {0, 0, 2, 4, 4, 4, 6, 4, 8, 4, 6, 0};

// Finds its operand as time_scc does. A data register costs 4 on every CPU; a memory operand
// splits into a fixed base and an address part in extra.
CycleTiming time_tas(const TimingInput& in) noexcept {
    const bool use_dst = in.src.kind == OperandKind::Absent;
    const Operand& operand = use_dst ? in.dst : in.src;
    const EaRow row = use_dst ? in.dst_row : in.src_row;
    CycleTiming timing;
    if (operand.kind == OperandKind::DataRegister) {
        timing.base = 4;
    } else if (in.is(CpuKind::M68010)) {
        timing.base = 14;
        timing.extra = tas_extra_68010[row];
    } else {
        // TAS (A0) on the 68000 gives 10 + 4 = 14. The later CPUs use a base of 12 with their own
        // address table.
        timing.base = in.on_68000_path() ? 10 : 12;
        timing.extra = in.ea_word(row);
    }
    return timing;
}

// The return rows are read on the 68000, 68010, 68030 and ColdFire; the
// 68020, 68040 and 68060 use these constants (RTS, RTR, RTE, RTD).
constexpr std::array<std::array<std::uint8_t, 4>, 3> return_constants = {{
    {10, 14, 21, 10},  // 68020
    {10, 14, 15, 12},  // 68040
    {7, 8, 17, 7},     // 68060
}};

// Index is the column in return_constants and id the row in timing_rows. Callers must pass a pair
// that names the same instruction, or the result would change meaning with the CPU.
std::uint32_t return_cycles(const TimingInput& in, TimingRowId id, std::size_t index) noexcept {
    switch (in.cpu) {
    case CpuKind::M68020: return return_constants[0][index];
    case CpuKind::M68040: return return_constants[1][index];
    case CpuKind::M68060: return return_constants[2][index];
    default: return in.row(id);
    }
}

// Unsized instructions count as word, so is_long() is false for them and none of the long
// surcharges apply.
SizeColumn size_column(const DecodedInstruction& instruction) noexcept {
    if (instruction.sizing != Sizing::Sized) return SizeColumn::Word;
    if (instruction.size == OpSize::Long) return SizeColumn::Long;
    if (instruction.size == OpSize::Byte) return SizeColumn::Byte;
    return SizeColumn::Word;
}

// Every case returns by itself and sets only the parts it needs. Parts left unset must start at
// zero in CycleTiming, because time_instruction sums all three.
CycleTiming time_by_class(const DecodedInstruction& instruction, const TimingInput& in) noexcept {
    using C = InstructionClass;
    using R = TimingRowId;
    const C cls = instruction.instruction_class;
    const bool dst_is_data = in.dst.kind == OperandKind::DataRegister;
    CycleTiming t;
    switch (cls) {
    case C::Move:
        t.base = in.row(R::Move);
        // The 68010 spends 2 more on a long stored to -(An) from a non-memory source: MOVE.L
        // D0,-(A0) is 4 + 2 + 8 = 14.
        if (in.is(CpuKind::M68010) && in.is_long() && in.dst.kind == OperandKind::PreDecrement &&
            !is_memory_operand(in.src)) {
            t.base += 2;
        }
        t.effective_address = in.ea_cost(in.src_row);
        // Predecrement costs no more than (An) when it is the destination of a move, so the
        // indirect row stands in for it: MOVE.W D0,-(A0) on the 68000 is 4 + 4 = 8, not 10.
        t.extra = in.ea_cost(in.dst_row == ea_predec ? ea_indirect : in.dst_row);
        return t;
    case C::Movea:
        t.base = in.row(R::Movea);
        t.effective_address = in.ea_cost(in.src_row);
        return t;
    case C::Moveq: t.base = in.row(R::Moveq); return t;
    case C::Movem: return time_movem(in);
    case C::Movep: t.base = in.row(R::Movep); return t;
    case C::Lea:
    case C::Pea:
        t.base = in.row(cls == C::Lea ? R::Lea : R::Pea);
        // Only the address is computed, never read, so the word column serves for any size;
        // indexed modes take 2 more. LEA (d8,A0,D0),A1 on the 68000 is 0 + 10 + 2 = 12.
        t.effective_address = in.ea_word(in.src_row) + (is_any_indexed(in.src_row) ? 2 : 0);
        return t;
    case C::Swap: t.base = in.row(R::Swap); return t;
    case C::Exg: t.base = in.row(R::Exg); return t;
    case C::Ext: t.base = in.row(R::Ext); return t;
    case C::Link: t.base = in.row(R::Link); return t;
    case C::Unlk: t.base = in.row(R::Unlk); return t;
    case C::Nop: t.base = in.row(R::Nop); return t;
    case C::Stop: t.base = in.row(R::Stop); return t;
    case C::Reset: t.base = in.row(R::Reset); return t;
    case C::Trap:
    // A line-A opcode is charged like TRAP, as both enter an exception handler.
    case C::LineA: t.base = in.row(R::Trap); return t;
    case C::Trapv: t.base = in.row(R::Trapv); return t;
    case C::Movec: t.base = in.row(R::Movec); return t;
    case C::Cmp2: t.base = in.row(R::Cmp2); return t;
    case C::Trapcc: t.base = in.row(R::Trapcc); return t;
    case C::Add:
    case C::Sub:
    case C::And:
    case C::Or: {
        const R id = cls == C::Add ? R::Add : cls == C::Sub ? R::Sub : cls == C::And ? R::And : R::Or;
        // The destination decides the direction: a data register means the source is the operand
        // to fetch, anything else means the result goes to the destination and its write is
        // charged.
        if (dst_is_data) {
            t.base = in.row(id);
            // A long from a register or an immediate spends 2 more in the ALU.
            if (in.is(CpuKind::M68000) && in.is_long() && is_register_or_immediate(in.src)) t.base += 2;
            t.effective_address = in.ea_cost(in.src_row);
        } else {
            t.base = in.row(R::ToMemory);
            t.extra = in.ea_written(in.dst_row);
        }
        return t;
    }
    case C::Addi:
    case C::Subi:
    case C::Ori:
        // Has to come before the general rule, since the status row already includes the immediate
        // and a status register is no data or memory destination. Addi and Subi pass through the
        // test because they share the case.
        if (is_status_operand(in.dst)) return time_immediate_to_status(in);
        t.base = in.row(is_memory_operand(in.dst) ? R::ToMemory
                        : cls == C::Addi           ? R::Add
                        : cls == C::Subi           ? R::Sub
                                                   : R::Or);
        // ADDI.L to a data register takes 6 + 2 + 8 = 16 on the 68000, but 6 + 8 = 14 on the
        // 68010, which is exempt from the surcharge.
        if (in.is_long() && dst_is_data && !in.is(CpuKind::M68010)) t.base += 2;
        // The source is the immediate, so this is the fetch of its extension words: 4 for a word
        // and 8 for a long on the 68000.
        t.effective_address = in.ea_cost(in.src_row);
        t.extra = in.ea_written(in.dst_row);
        return t;
    case C::Andi:
        if (is_status_operand(in.dst)) return time_immediate_to_status(in);
        t.base = in.row(is_memory_operand(in.dst) ? R::ToMemory : R::And);
        // Unlike ADDI, SUBI and ORI, the surcharge is for the 68000 alone; ColdFire does not get
        // it either.
        if (in.is_long() && dst_is_data && in.is(CpuKind::M68000)) t.base += 2;
        t.effective_address = in.ea_cost(in.src_row);
        t.extra = in.ea_written(in.dst_row);
        return t;
    case C::Adda:
    case C::Suba:
        t.base = in.row(cls == C::Adda ? R::Adda : R::Suba);
        // On the 68000 the long row is 6 against 8 for a word. A long from a register adds 2 to
        // reach 8 on that CPU, while a long from memory stays at 6 plus its address. Immediates
        // take the surcharge only on the 68000 path.
        if (in.is_long() && (is_register_source(in.src) ||
                             (in.on_68000_path() && in.src.kind == OperandKind::Immediate))) {
            t.base += 2;
        }
        t.effective_address = in.ea_cost(in.src_row);
        return t;
    case C::Addq:
    case C::Subq:
        if (in.dst.kind == OperandKind::AddressRegister) {
            // Fixed costs that bypass the row table: 8, or 4 for a SUBQ that is not long on the
            // 68010.
            t.base = cls == C::Subq && in.is(CpuKind::M68010) && !in.is_long() ? 4 : 8;
        } else {
            t.base = in.row(cls == C::Addq ? R::Addq : R::Subq);
            t.extra = in.ea_written(in.dst_row);
        }
        return t;
    case C::Addx:
    case C::Subx:
        t.base = in.row(cls == C::Addx ? R::Addx : R::Subx);
        // A predecrement source marks the memory-to-memory form, whose two reads and one write are
        // folded into the base. On the 68000 ADDX.W -(A0),-(A1) is 4 + 14 = 18 and the long form 8
        // + 22 = 30.
        if (in.src.kind == OperandKind::PreDecrement) t.base += in.is_long() ? 22 : 14;
        return t;
    case C::Eor:
    case C::Eori:
        if (is_status_operand(in.dst)) return time_immediate_to_status(in);
        t.base = in.row(R::Eor);
        // Matters for EORI's immediate; the data-register source of EOR costs 0 here.
        t.effective_address = in.ea_cost(in.src_row);
        t.extra = in.ea_written(in.dst_row);
        return t;
    case C::Not:
    case C::Neg:
    case C::Negx:
    case C::Clr:
        // These have one operand, held in the source slot, which is both read and written. That is
        // why the write below is charged from src_row. NEG.L (A0) on the 68000 is 8 + 8 + 4 = 20.
        t.base = in.row(is_memory_operand(in.src) ? R::ToMemory : R::Unary);
        t.extra = in.ea_written(in.src_row);
        return t;
    case C::Mulu:
    case C::Muls:
    case C::Divu:
    case C::Divs:
    case C::MulDivLong: {
        const R id = cls == C::Mulu   ? R::Mulu
                     : cls == C::Muls ? R::Muls
                     : cls == C::Divu ? R::Divu
                     : cls == C::Divs ? R::Divs
                                      : R::MulDivLong;
        t.base = in.row(id);
        // The source is charged at word cost for all five classes, so MULU (A0),D0 on the 68000 is
        // 70 + 4 = 74.
        t.effective_address = in.ea_word(in.src_row);
        return t;
    }
    case C::Cmp:
        t.base = in.row(R::Cmp);
        // The 68000 spends nothing beyond the indexed address's own time.
        t.effective_address = in.ea_cost(in.src_row) +
                              (is_any_indexed(in.src_row) && !in.on_68000_path() ? 2 : 0);
        return t;
    case C::Cmpa:
        t.base = in.row(R::Cmpa);
        t.effective_address = in.ea_cost(in.src_row);
        return t;
    case C::Cmpi: {
        // The base is built on the CMP row and already holds the immediate's fetch, so just the
        // destination address is added below. On the 68000 CMPI.L to D0 is 8 + 6 = 14, and to (A0)
        // it is 8 + 4 + 8 = 20.
        const std::uint32_t cmp = in.row(R::Cmp);
        if (!in.is_long()) t.base = 4 + cmp;
        else if (dst_is_data && !in.is(CpuKind::M68010)) t.base = 8 + cmp;
        else t.base = 8 + (cmp >= 2 ? cmp - 2 : 0);
        t.effective_address = in.ea_cost(in.dst_row);
        return t;
    }
    case C::Cmpm: t.base = in.row(R::Cmpm); return t;
    case C::Tst:
        t.base = in.row(R::Tst);
        t.effective_address = in.ea_cost(in.src_row);
        return t;
    case C::Lsl:
    case C::Lsr:
    case C::Asl:
    case C::Asr:
    case C::Rol:
    case C::Ror:
    case C::Roxl:
    case C::Roxr: return time_shift(in, cls);
    case C::Btst:
        t.base = in.row(dst_is_data ? R::BtstRegister : R::BtstMemory);
        // BTST only reads its destination, so no write is added: BTST #n,(A0) on the 68000 is 4 +
        // 4 + 4 = 12, the first 4 of the address part being the immediate bit number.
        t.effective_address = in.ea_word(in.src_row) + (dst_is_data ? 0 : in.ea_word(in.dst_row));
        return t;
    case C::Bset:
    case C::Bclr:
    case C::Bchg: {
        // Register and memory forms have separate rows because a bit in a data register is changed
        // over the full 32 bits and one in memory within a byte.
        const R to_register = cls == C::Bset ? R::BsetRegister : cls == C::Bclr ? R::BclrRegister : R::BchgRegister;
        const R to_memory = cls == C::Bset ? R::BsetMemory : cls == C::Bclr ? R::BclrMemory : R::BchgMemory;
        t.base = in.row(dst_is_data ? to_register : to_memory);
        t.effective_address = in.ea_word(in.src_row);
        // The 68000's to-memory rows hold the write; the later CPUs' do not.
        if (!dst_is_data && !is_register_mode(in.dst_row)) {
            t.extra = in.ea_word(in.dst_row) + (in.on_68000_path() ? 0 : 4);
        }
        return t;
    }
    case C::Bra:
    case C::Bsr:
    case C::Bcc: {
        // Two bytes mean that the displacement sits in the opcode word itself; a longer branch
        // carries it in extension words.
        const bool is_short = instruction.raw_len == 2;
        const R id = cls == C::Bra   ? (is_short ? R::BraShort : R::BraLonger)
                     : cls == C::Bsr ? (is_short ? R::BsrShort : R::BsrLonger)
                                     : (is_short ? R::BccShort : R::BccLonger);
        t.base = in.row(id);
        return t;
    }
    // One fixed cost: neither the condition nor the loop counter is known here.
    case C::Dbcc: t.base = in.row(R::Dbcc); return t;
    // Passes the first opcode byte, whose low nibble is the condition.
    case C::Scc: return time_scc(in, instruction.raw[0]);
    case C::Jmp:
    case C::Jsr: return time_jump(in, cls == C::Jsr, instruction.raw_len);
    case C::Rts: t.base = return_cycles(in, R::Rts, 0); return t;
    case C::Rtr: t.base = return_cycles(in, R::Rtr, 1); return t;
    case C::Rte: t.base = return_cycles(in, R::Rte, 2); return t;
    case C::Rtd: t.base = return_cycles(in, R::Rtd, 3); return t;
    case C::Abcd:
    // The same on every CPU: 18 for the memory form -(Ay),-(Ax), 6 for registers.
    case C::Sbcd: t.base = in.src.kind == OperandKind::PreDecrement ? 18 : 6; return t;
    case C::Nbcd:
        if (in.src.kind == OperandKind::DataRegister) {
            t.base = 6;
        } else {
            // The operand's address goes into extra, so NBCD (A0) on the 68000 is 8 + 4 = 12.
            t.base = 8;
            t.extra = in.ea_word(in.src_row);
        }
        return t;
    case C::Chk:
    case C::Moves:
    case C::Bfextu:
    case C::Bfexts:
    case C::Bfchg:
    case C::Bfclr:
    case C::Bfins:
    case C::Bfset:
    case C::Bftst:
    case C::Bfffo:
        t.base = in.row(cls == C::Chk ? R::Chk : cls == C::Moves ? R::Moves : R::BitField);
        t.effective_address = in.ea_word(in.src_row);
        return t;
    case C::Tas: return time_tas(in);
    case C::MoveFromSr:
    case C::MoveFromCcr:
        // The status register is the source, so the destination alone decides the cost: 6 for a
        // data register, otherwise 8 plus the address at word cost.
        if (dst_is_data) {
            t.base = 6;
        } else {
            t.base = 8;
            t.extra = in.ea_word(in.dst_row);
        }
        return t;
    case C::MoveToCcr:
    case C::MoveToSr:
        // The status registers are loaded from a word operand, hence the word address cost on top
        // of a fixed 12.
        t.base = 12;
        t.effective_address = in.ea_word(in.src_row);
        return t;
    // Classes without a rule of their own count as 4 cycles with no address cost.
    default: t.base = 4; return t;
    }
}

}  // namespace

// Entry point. It reads the first two operands only and never fails: an unknown CPU kind is timed
// as a 68000 and an unlisted class gets the default cost.
CycleTiming time_instruction(const DecodedInstruction& instruction, CpuKind cpu) noexcept {
    const auto cpu_index = static_cast<std::size_t>(cpu);
    // The row tables have six columns, so ColdFire and any kind above 5 read column 0, the
    // 68000's.
    const std::size_t table = cpu == CpuKind::ColdFire || cpu_index > 5 ? 0 : cpu_index;
    // Group 0 stays in force for the 68000, 68010, ColdFire and unknown kinds.
    std::size_t ea_group = 0;
    if (cpu == CpuKind::M68020 || cpu == CpuKind::M68030) ea_group = 1;
    else if (cpu == CpuKind::M68040) ea_group = 2;
    else if (cpu == CpuKind::M68060) ea_group = 3;

    const Operand& src = instruction.operands[0];
    const Operand& dst = instruction.operands[1];
    // The CPU kind is replaced by the 68000 when out of range, which keeps the arrays indexed by
    // it within bounds.
    const TimingInput input{
        .cpu = cpu_index < static_cast<std::size_t>(cpu_kind_count) ? cpu : CpuKind::M68000,
        .table = table,
        .ea = &ea_cost_tables[ea_group],
        .size = size_column(instruction),
        .src = src,
        .dst = dst,
        .src_row = ea_row(src),
        .dst_row = ea_row(dst),
    };
    CycleTiming timing = time_by_class(instruction, input);
    // The one place where the total is set, so it always equals the sum of the three parts
    // whichever rule filled them.
    timing.total = timing.base + timing.effective_address + timing.extra;
    return timing;
}

}  // namespace m68k
