#pragma once

// The instruction records of the record-driven final pass: per statement
// either an instruction record (class, condition, size and its first two
// operands pre-classified) or an other-statement record that only points at
// its statement. Records refer into the statement list and never own what
// they point at.

#include <array>
#include <cstdint>
#include <optional>

#include "680x0/src/decode/decoded_instruction.hpp"
#include "680x0/src/decode/instruction_class.hpp"
#include "680x0/src/op_size.hpp"

namespace asm_core {

struct Operand;
struct Statement;

// Kinds 0 to 21 are the decoder's numbers for the same forms.
enum class IrOperandKind : std::uint8_t {
    DataRegister = 0,
    AddressRegister = 2,  // SP is address register 7
    Indirect = 3,
    PostIncrement = 4,
    PreDecrement = 5,
    StatusRegister = 18,
    ConditionCodes = 19,
    UserStackPointer = 20,
    RegisterList = 21,
    FpRegister = 22,
    Absent = 254,
    StatementOperand = 255,  // every other form: read the statement's operand
};

namespace ir_detail {
constexpr bool same_kind(IrOperandKind a, m68k::OperandKind b) {
    return static_cast<std::uint8_t>(a) == static_cast<std::uint8_t>(b);
}
static_assert(same_kind(IrOperandKind::DataRegister, m68k::OperandKind::DataRegister));
static_assert(same_kind(IrOperandKind::AddressRegister, m68k::OperandKind::AddressRegister));
static_assert(same_kind(IrOperandKind::Indirect, m68k::OperandKind::AddressIndirect));
static_assert(same_kind(IrOperandKind::PostIncrement, m68k::OperandKind::PostIncrement));
static_assert(same_kind(IrOperandKind::PreDecrement, m68k::OperandKind::PreDecrement));
static_assert(same_kind(IrOperandKind::StatusRegister, m68k::OperandKind::StatusRegister));
static_assert(same_kind(IrOperandKind::ConditionCodes, m68k::OperandKind::ConditionCodes));
static_assert(same_kind(IrOperandKind::UserStackPointer, m68k::OperandKind::UserStackPointer));
static_assert(same_kind(IrOperandKind::RegisterList, m68k::OperandKind::RegisterList));
} // namespace ir_detail

struct IrOperand {
    IrOperandKind kind = IrOperandKind::Absent;
    std::uint8_t reg = 0;     // register kinds
    std::uint16_t mask = 0;   // RegisterList: bit 0 D0 .. bit 15 A7
    const Operand* operand = nullptr;  // StatementOperand

    bool present() const noexcept { return kind != IrOperandKind::Absent; }
};

// The condition of a record whose class is not Bcc, DBcc or Scc.
inline constexpr std::uint8_t ir_no_condition = 0xFF;

struct IrInstruction {
    std::array<IrOperand, 2> operands{};
    std::uint32_t span_start = 0;
    std::uint32_t span_end = 0;
    // The originating statement; the lowering always sets it. A record
    // without one is encoded from its own fields.
    const Statement* statement = nullptr;
    m68k::InstructionClass instruction_class = m68k::InstructionClass::Illegal;
    std::uint8_t condition = ir_no_condition;
    std::optional<m68k::OpSize> size;  // Byte, Word or Long
    bool is_instruction = false;       // false: an other-statement record
    // False while an instruction record holds only its class: the size,
    // condition and operands are not filled in yet.
    bool complete = true;
};

} // namespace asm_core
