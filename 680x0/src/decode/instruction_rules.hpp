#pragma once

// The per-class decoding rules of the disassembler (internal to decode/):
// which extension words an instruction reads, its mnemonic, operands and size.

#include <cstdint>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/decode_cursor.hpp"
#include "680x0/src/decode/decoded_instruction.hpp"
#include "680x0/src/decode/effective_address.hpp"

namespace m68k {

// What a rule works on: the opcode word, the cursor after it, the CPU and the
// record being filled. The record arrives with the class, the class's first
// mnemonic and no size; a rule adds operands in assembler order.
struct InstructionBuilder {
    std::uint16_t w;
    DecodeCursor& cursor;
    CpuKind cpu;
    DecodedInstruction& out;
    std::size_t operand_count = 0;

    unsigned rx() const noexcept { return (w >> 9) & 7u; }     // bits 11-9
    unsigned ry() const noexcept { return w & 7u; }            // bits 2-0
    unsigned s() const noexcept { return (w >> 6) & 3u; }      // bits 7-6
    unsigned mode() const noexcept { return (w >> 3) & 7u; }   // bits 5-3
    bool bit(unsigned n) const noexcept { return ((w >> n) & 1u) != 0; }

    std::uint16_t word() noexcept { return read_word(cursor); }
    std::uint32_t long_word() noexcept { return read_long(cursor); }

    // The effective address of bits 5-0.
    Operand ea(unsigned immediate_bytes) noexcept {
        return decode_effective_address(cursor, mode(), ry(), immediate_bytes, cpu);
    }

    void add(const Operand& operand) noexcept {
        if (operand_count < out.operands.size()) out.operands[operand_count++] = operand;
    }
    void add(const Operand& first, const Operand& second) noexcept {
        add(first);
        add(second);
    }

    void sized(OpSize size) noexcept {
        out.sizing = Sizing::Sized;
        out.size = size;
    }
    void mnemonic(std::string_view text) noexcept { out.mnemonic = text; }
    void refine(InstructionClass value) noexcept { out.instruction_class = value; }
};

// Applies the rule of the record's class; false rejects the instruction,
// which the caller then reports as data.
bool apply_instruction_rule(InstructionBuilder& builder) noexcept;

// The supervisor, cache, PMMU and ColdFire-only classes.
bool apply_system_rule(InstructionBuilder& builder) noexcept;

// The 68030 PMMU group (words 0xF000 to 0xF03F and their extension word).
bool decode_pmmu_030(InstructionBuilder& builder) noexcept;

// The immediate size of the standard size field s: 1, 2, 4, 2.
constexpr unsigned immediate_bytes_of_size(unsigned s) noexcept {
    constexpr unsigned bytes[] = {1, 2, 4, 2};
    return bytes[s & 3u];
}

constexpr OpSize op_size_of_field(unsigned s) noexcept {
    return static_cast<OpSize>(s < 3 ? s : 2);
}

// A sign-extended word as the 32-bit pattern immediates and targets hold.
inline std::uint32_t sign_extended_word(std::uint16_t word) noexcept {
    return static_cast<std::uint32_t>(sign_extend_word(word));
}

}  // namespace m68k
