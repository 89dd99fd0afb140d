/*
 * Builds decoder inputs and expected operands, and turns decoder results into something a test can
 * compare and print. A test either calls decode_bytes and checks fields itself, or fills a
 * DecodeCase and hands it to expect_decode, which decodes the bytes and compares the operands
 * through present_operands. Operands in a failed comparison are printed by PrintTo. The helpers
 * keep no state between calls, and the functions are inline so that several test sources can
 * include them.
 */
#pragma once

// Readable failure output and a short decode call for the decoder's tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <ostream>
#include <vector>

#include "680x0/src/decode/disassembler.hpp"

namespace m68k {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Operand. Unary plus promotes byte-sized fields to int; without it register 2 would go out as
// a control character. The hex setting sticks to the stream, hence the return to decimal before
// the displacement and again at the end.
inline void PrintTo(const Operand& operand, std::ostream* out) {
    *out << "{kind " << +static_cast<unsigned>(operand.kind) << " reg " << +operand.reg
         << " low " << +operand.low << " index " << +operand.index_reg << " scale "
         << +operand.scale << " flags " << operand.index_is_address << operand.index_is_long
         << operand.index_suppressed << operand.memory_indirect << operand.is_address
         << operand.upper << " word 0x" << std::hex << operand.word << " disp " << std::dec
         << operand.disp << " value 0x" << std::hex << operand.value << std::dec;
    if (operand.outer_disp) *out << " outer " << *operand.outer_disp;
    *out << "}";
}

inline DecodedInstruction decode_bytes(std::initializer_list<std::uint8_t> bytes,
                                       CpuKind cpu = CpuKind::M68000,
                                       std::uint32_t address = 0x1000, bool show_fpu = false) {
    const std::vector<std::uint8_t> buffer(bytes);
    return disassemble_instruction(buffer, address, cpu, show_fpu);
}

// Short operand spellings for expected values.
inline Operand dn(unsigned reg) { return Operand::data_register(reg); }
inline Operand an(unsigned reg) { return Operand::address_register(reg); }
inline Operand ind(unsigned reg) { return Operand::with_reg(OperandKind::AddressIndirect, reg); }
inline Operand post(unsigned reg) { return Operand::with_reg(OperandKind::PostIncrement, reg); }
inline Operand pre(unsigned reg) { return Operand::with_reg(OperandKind::PreDecrement, reg); }
inline Operand imm(std::uint32_t value) { return Operand::immediate(value); }
inline Operand dw(std::uint16_t word) { return Operand::data_word(word); }
inline Operand target(std::uint32_t address) {
    return Operand::with_value(OperandKind::BranchTarget, address);
}
inline Operand only(OperandKind kind) { return Operand::of_kind(kind); }

// The operands up to the first absent slot.
inline std::vector<Operand> present_operands(const DecodedInstruction& decoded) {
    std::vector<Operand> operands;
    for (const Operand& operand : decoded.operands) {
        if (operand.kind == OperandKind::Absent) break;
        operands.push_back(operand);
    }
    return operands;
}

// Expectation for one decode: unsized when size is empty.
struct DecodeCase {
    std::vector<std::uint8_t> bytes;
    CpuKind cpu;
    std::string_view mnemonic;
    int instruction_class;
    std::vector<Operand> operands;
    std::optional<OpSize> size;
    int raw_len;
    int status = 0;
    std::uint32_t address = 0x1000;
};

inline void expect_decode(const DecodeCase& c) {
    // The FPU switch is off, so a case for a word such as 0xF200 has to expect data, not the
    // placeholder.
    const DecodedInstruction d = disassemble_instruction(c.bytes, c.address, c.cpu, false);
    EXPECT_EQ(d.mnemonic, c.mnemonic);
    EXPECT_EQ(static_cast<int>(d.instruction_class), c.instruction_class);
    EXPECT_EQ(present_operands(d), c.operands);
    // Without a size only the sizing is checked, since d.size means nothing for an unsized
    // instruction.
    if (c.size) {
        EXPECT_EQ(d.sizing, Sizing::Sized);
        EXPECT_EQ(d.size, *c.size);
    } else {
        EXPECT_EQ(d.sizing, Sizing::Unsized);
    }
    EXPECT_EQ(d.raw_len, c.raw_len);
    EXPECT_EQ(static_cast<int>(d.status), c.status);
    EXPECT_EQ(d.address, c.address);
}

// High nibble first, with a space only between bytes: {0x4E, 0x71} gives "4E 71", and no bytes
// give an empty string.
inline std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        constexpr char digits[] = "0123456789ABCDEF";
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

inline int class_number(const DecodedInstruction& decoded) {
    return static_cast<int>(decoded.instruction_class);
}

}  // namespace m68k
