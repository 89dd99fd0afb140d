#pragma once

// A DSP56000 instruction in machine terms: what the lowering builds from a
// statement, what the word encoder reads and what the listing decoder builds
// from words.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "dsp-56k/src/dsp_alu_byte.hpp"
#include "dsp-56k/src/dsp_condition.hpp"
#include "dsp-56k/src/dsp_ea.hpp"
#include "dsp-56k/src/dsp_move_item.hpp"
#include "dsp-56k/src/dsp_opcode.hpp"
#include "dsp-56k/src/dsp_register.hpp"

namespace dsp56k {

// A 6-bit absolute address of the short forms (aaaaaa) with its space.
struct DspShortAddress {
    std::uint8_t address = 0;
    DspSpace space = DspSpace::X;
    friend constexpr bool operator==(const DspShortAddress&, const DspShortAddress&) = default;
};

// A full effective address with the space it addresses.
struct DspSpaceEa {
    DspEa ea;
    DspSpace space = DspSpace::X;
    friend constexpr bool operator==(const DspSpaceEa&, const DspSpaceEa&) = default;
};

// A 12-bit absolute jump address (jmp <$100).
struct DspShortJump {
    std::uint16_t address = 0;
    friend constexpr bool operator==(const DspShortJump&, const DspShortJump&) = default;
};

// The effective address (register modes, AbsoluteLong) or the short address.
using DspJumpTarget = std::variant<DspEa, DspShortJump>;

// DO and REP: #count (0-4095), a register, X:aa / Y:aa or X:ea / Y:ea.
struct DspLoopImmediate {
    std::uint16_t count = 0;
    friend constexpr bool operator==(const DspLoopImmediate&, const DspLoopImmediate&) = default;
};
using DspLoopCount = std::variant<DspLoopImmediate, DspRegister, DspShortAddress, DspSpaceEa>;

// The second operand of the bit instructions and bit jumps.
using DspBitTarget = std::variant<DspShortAddress, DspSpaceEa, DspPeripheral, DspRegister>;

// The side of MOVEC that is not the control register.
struct DspMovecImmediate {
    std::uint32_t value = 0;
    friend constexpr bool operator==(const DspMovecImmediate&, const DspMovecImmediate&) = default;
};
using DspMovecOperand = std::variant<DspRegister, DspMovecImmediate, DspShortAddress, DspSpaceEa>;

// The EE field of ANDI and ORI.
enum class DspControlTarget : std::uint8_t {
    Mr = 0,
    Ccr = 1,
    Omr = 2,
};

// Operand payloads of the non-parallel instructions.
struct DspJump {
    DspCondition condition = DspCondition::Cc;  // Jcc and Jscc only
    bool subroutine = false;
    DspJumpTarget target;
    friend constexpr bool operator==(const DspJump&, const DspJump&) = default;
};

struct DspDo {
    std::uint16_t end_minus_one = 0;
    DspLoopCount count;
    friend constexpr bool operator==(const DspDo&, const DspDo&) = default;
};

struct DspRep {
    DspLoopCount count;
    friend constexpr bool operator==(const DspRep&, const DspRep&) = default;
};

struct DspMovec {
    bool to_control = false;  // the control register is the destination
    DspRegister control;
    DspMovecOperand other;
    friend constexpr bool operator==(const DspMovec&, const DspMovec&) = default;
};

struct DspMovem {
    bool read = false;  // program memory is read into the register
    DspRegister reg;
    DspEa ea;
    friend constexpr bool operator==(const DspMovem&, const DspMovem&) = default;
};

struct DspTransfer {
    DspCondition condition = DspCondition::Cc;
    // None only in decoded words whose source field names no register.
    std::optional<DspRegister> source;
    DspRegister destination;
    // Rs,Rd of the second group, when written.
    std::optional<std::array<DspRegister, 2>> address_pair;
    friend constexpr bool operator==(const DspTransfer&, const DspTransfer&) = default;
};

struct DspLoadAddress {
    DspEa ea;
    DspRegister destination;
    friend constexpr bool operator==(const DspLoadAddress&, const DspLoadAddress&) = default;
};

// ANDI and ORI.
struct DspControlImmediate {
    std::uint8_t immediate = 0;
    DspControlTarget target = DspControlTarget::Mr;
    friend constexpr bool operator==(const DspControlImmediate&,
                                     const DspControlImmediate&) = default;
};

// DIV and NORM.
struct DspRegisterPair {
    DspRegister source;
    DspRegister destination;
    friend constexpr bool operator==(const DspRegisterPair&, const DspRegisterPair&) = default;
};

struct DspBitOperation {
    std::uint8_t bit = 0;
    DspBitTarget target;
    friend constexpr bool operator==(const DspBitOperation&, const DspBitOperation&) = default;
};

struct DspBitJump {
    std::uint8_t bit = 0;
    std::uint16_t address = 0;
    DspBitTarget target;
    friend constexpr bool operator==(const DspBitJump&, const DspBitJump&) = default;
};

using DspOperands =
    std::variant<std::monostate, DspJump, DspDo, DspRep, DspMovec, DspMovem, DspTransfer,
                 DspLoadAddress, DspControlImmediate, DspRegisterPair, DspBitOperation, DspBitJump>;

struct DspInstruction {
    // Parallel only: the data ALU operation (Move with no registers for a
    // plain MOVE).
    std::optional<DspAluOperation> alu;
    // Empty when lowered; the listing decoder's display mnemonic.
    std::string mnemonic;
    // Parallel moves in source order; MOVEP keeps its transfer in the first.
    std::array<DspMoveItem, 2> moves{};
    std::uint8_t move_count = 0;
    DspOperands operands;
    // The address and the words the listing decoder read; zero when lowered.
    std::uint32_t address = 0;
    std::uint32_t raw_word = 0;
    std::uint32_t raw_extension = 0;
    // The third word of a three-word decoded instruction, else 0.
    std::uint32_t raw_third_word = 0;
    std::uint8_t decode_status = 0;
    DspOpcode opcode = DspOpcode::Nop;
    // 2 when a parallel immediate move takes its long form (the value in an
    // extension word), else 1; the decoder stores the instruction's length
    // in words (1 to 3).
    std::uint8_t word_count = 1;

    std::span<const DspMoveItem> move_items() const noexcept {
        return std::span<const DspMoveItem>(moves.data(), move_count);
    }

    friend bool operator==(const DspInstruction&, const DspInstruction&) = default;
};

} // namespace dsp56k
