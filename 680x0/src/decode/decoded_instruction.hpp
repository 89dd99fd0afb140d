#pragma once

// One decoded 680x0 or ColdFire instruction: structured operands, not text.
// The record has a fixed size and holds no owned memory, so it can be copied
// bytewise; the cycle-timing, pairing and scheduling code read it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "680x0/src/decode/instruction_class.hpp"
#include "680x0/src/op_size.hpp"

namespace m68k {

// The longest instruction: opcode word and two effective addresses with full
// extension words and 32-bit displacements.
inline constexpr std::size_t max_instruction_bytes = 22;

enum class OperandKind : std::uint8_t {
    DataRegister = 0,        // reg
    RegisterPair = 1,        // reg (high), low: data registers
    AddressRegister = 2,     // reg
    AddressIndirect = 3,     // reg
    PostIncrement = 4,       // reg
    PreDecrement = 5,        // reg
    Displacement = 6,        // reg, disp
    Indexed = 7,             // reg (base, 0xFF when suppressed), index fields, disp, outer_disp
    AbsoluteShort = 8,       // disp: the address word sign-extended
    AbsoluteLong = 9,        // value: the address
    AbsoluteSymbol = 10,     // name
    PcSymbol = 11,           // name
    DisplacementSymbol = 12, // reg, name
    PcDisplacement = 13,     // value: the target
    PcIndexed = 14,          // index fields, value: the target
    PcIndexedAlt = 15,       // as PcIndexed
    BranchTarget = 16,       // value: the target
    Immediate = 17,          // value
    StatusRegister = 18,
    ConditionCodes = 19,
    UserStackPointer = 20,
    RegisterList = 21,       // word: bit 0 D0 .. bit 7 D7, bit 8 A0 .. bit 15 A7
    SpecialRegister = 22,    // reg
    ControlRegister = 23,    // word: 12-bit control register code
    MmuRegister = 24,        // reg: extension-word bits 15-10
    FunctionCode = 25,       // reg: the 5-bit function-code field as encoded
    CacheSelector = 26,      // reg: 0 to 3
    DataWord = 27,           // word
    Accumulator = 28,        // reg: 0 to 3
    MacStatus = 29,
    MacMask = 30,
    AccumulatorExt01 = 31,
    AccumulatorExt23 = 32,
    MacRegister = 33,        // reg, is_address, upper
    Absent = 0xFF,
};

// A tagged operand: the kind says which fields mean something (see the list
// above); the others stay at their defaults, so equal operands compare equal.
// The decoder never creates the symbolic kinds 10 to 12 nor PcIndexedAlt and
// SpecialRegister; whoever creates a symbolic operand keeps its name's text
// alive for as long as the operand is used.
struct Operand {
    OperandKind kind = OperandKind::Absent;
    std::uint8_t reg = 0;
    std::uint8_t low = 0;        // low register of a pair
    std::uint8_t index_reg = 0;
    std::uint8_t scale = 1;      // 1, 2, 4 or 8
    bool index_is_address = false;
    bool index_is_long = false;
    bool index_suppressed = false;
    bool memory_indirect = false;
    bool is_address = false;     // MacRegister: An rather than Dn
    bool upper = false;          // MacRegister: the upper word
    std::uint16_t word = 0;
    std::int32_t disp = 0;
    std::uint32_t value = 0;
    std::optional<std::int32_t> outer_disp{};
    std::string_view name{};

    bool operator==(const Operand&) const = default;

    static constexpr Operand of_kind(OperandKind kind) noexcept { return Operand{.kind = kind}; }
    static constexpr Operand with_reg(OperandKind kind, unsigned reg) noexcept {
        return Operand{.kind = kind, .reg = static_cast<std::uint8_t>(reg)};
    }
    static constexpr Operand data_register(unsigned reg) noexcept {
        return with_reg(OperandKind::DataRegister, reg);
    }
    static constexpr Operand address_register(unsigned reg) noexcept {
        return with_reg(OperandKind::AddressRegister, reg);
    }
    // Dn or An by the address flag, as extension words name registers.
    static constexpr Operand general_register(bool is_address, unsigned reg) noexcept {
        return is_address ? address_register(reg) : data_register(reg);
    }
    static constexpr Operand register_pair(unsigned high, unsigned low) noexcept {
        return Operand{.kind = OperandKind::RegisterPair,
                       .reg = static_cast<std::uint8_t>(high),
                       .low = static_cast<std::uint8_t>(low)};
    }
    static constexpr Operand displacement(unsigned reg, std::int32_t disp) noexcept {
        return Operand{.kind = OperandKind::Displacement,
                       .reg = static_cast<std::uint8_t>(reg),
                       .disp = disp};
    }
    static constexpr Operand absolute_short(std::int32_t address) noexcept {
        return Operand{.kind = OperandKind::AbsoluteShort, .disp = address};
    }
    static constexpr Operand with_value(OperandKind kind, std::uint32_t value) noexcept {
        return Operand{.kind = kind, .value = value};
    }
    static constexpr Operand immediate(std::uint32_t value) noexcept {
        return with_value(OperandKind::Immediate, value);
    }
    static constexpr Operand with_word(OperandKind kind, std::uint16_t word) noexcept {
        return Operand{.kind = kind, .word = word};
    }
    static constexpr Operand data_word(std::uint16_t word) noexcept {
        return with_word(OperandKind::DataWord, word);
    }
    static constexpr Operand mac_register(unsigned reg, bool is_address, bool upper) noexcept {
        return Operand{.kind = OperandKind::MacRegister,
                       .reg = static_cast<std::uint8_t>(reg),
                       .is_address = is_address,
                       .upper = upper};
    }
};

// Whether the instruction has an operation size.
enum class Sizing : std::uint8_t {
    Sized = 0,
    Unsized = 2,
};

enum class DecodeStatus : std::uint8_t {
    Decoded = 0,
    Data = 1,            // printed as data, or needing more bytes than were given
    FpuPlaceholder = 2,  // an F-line word shown as "fpu"
};

struct DecodedInstruction {
    std::array<Operand, 4> operands{};  // in assembler order; absent beyond the last
    std::string_view mnemonic;          // upper case, or "dc.w", or "fpu"
    std::uint32_t address = 0;
    std::array<std::uint8_t, max_instruction_bytes> raw{};  // the bytes consumed and given
    std::uint8_t raw_len = 0;  // bytes consumed, at most 22
    InstructionClass instruction_class = InstructionClass::Illegal;
    Sizing sizing = Sizing::Unsized;
    OpSize size = OpSize::Byte;  // Byte, Word or Long when sized
    DecodeStatus status = DecodeStatus::Data;
};

}  // namespace m68k
