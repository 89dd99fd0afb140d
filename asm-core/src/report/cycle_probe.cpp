/*
 * Assembles short runs of 68000 machine code into a byte vector and works out the cost of the
 * newest instruction by decoding it, so nothing is ever executed. The instruction methods go
 * through `instruction`, which notes the start offset in `last` before it appends the opcode word;
 * the absolute-address forms then append a 32-bit operand. `last_cycles` reads from that offset to
 * the end of the bytes, so words appended later still belong to the same instruction.
 */
#include "asm-core/src/report/cycle_probe.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "680x0/src/decode/disassembler.hpp"
#include "680x0/src/decode/fixed_words.hpp"
#include "680x0/src/timing.hpp"
#include "fs/src/big_endian.hpp"

namespace asm_core {

namespace {

// The destination goes into bits 9 to 11 and the source into bits 0 to 2. The bases passed in have
// those bits clear, so the additions cannot carry: base 0xD080 with source 1 and destination 2
// gives 0xD481.
constexpr std::uint16_t register_pair_word(std::uint16_t base, unsigned src, unsigned dst) {
    return static_cast<std::uint16_t>(base + (dst & 7U) * 0x0200U + (src & 7U));
}

}  // namespace

void CycleProbe::instruction(std::uint16_t opcode) {
    // Taken before the append, so the offset points at the opcode word and not past it.
    last = bytes.size();
    fs::append_be16(bytes, opcode);
}

void CycleProbe::add_l(unsigned src, unsigned dst) { instruction(register_pair_word(0xD080, src, dst)); }
void CycleProbe::sub_l(unsigned src, unsigned dst) { instruction(register_pair_word(0x9080, src, dst)); }
void CycleProbe::move_l(unsigned src, unsigned dst) { instruction(register_pair_word(0x2000, src, dst)); }
void CycleProbe::move_w(unsigned src, unsigned dst) { instruction(register_pair_word(0x3000, src, dst)); }

// A negative datum keeps its low byte in two's complement: -1 into register 3 gives 0x76FF.
void CycleProbe::moveq(std::int32_t data, unsigned dst) {
    instruction(static_cast<std::uint16_t>(0x7000U + (dst & 7U) * 0x0200U +
                                           (static_cast<std::uint32_t>(data) & 0xFFU)));
}

void CycleProbe::trap(unsigned vector) { instruction(static_cast<std::uint16_t>(m68k::fixed_word::trap + (vector & 15U))); }
void CycleProbe::nop() { instruction(m68k::fixed_word::nop); }

// A count of zero leaves `last` on the earlier instruction.
void CycleProbe::nops(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) nop();
}

void CycleProbe::rte() { instruction(m68k::fixed_word::rte); }
void CycleProbe::rtr() { instruction(m68k::fixed_word::rtr); }
void CycleProbe::rts() { instruction(m68k::fixed_word::rts); }
void CycleProbe::reset() { instruction(m68k::fixed_word::reset); }
void CycleProbe::illegal() { instruction(m68k::fixed_word::illegal); }

void CycleProbe::jmp_abs(std::uint32_t address) {
    instruction(0x4EF9);
    fs::append_be32(bytes, address);
}

void CycleProbe::jsr_abs(std::uint32_t address) {
    instruction(0x4EB9);
    fs::append_be32(bytes, address);
}

void CycleProbe::lea_abs(std::uint32_t address, unsigned address_register) {
    instruction(static_cast<std::uint16_t>(0x41F9U + (address_register & 7U) * 0x0200U));
    fs::append_be32(bytes, address);
}

void CycleProbe::word(std::uint16_t value) { fs::append_be16(bytes, value); }
void CycleProbe::long_word(std::uint32_t value) { fs::append_be32(bytes, value); }

std::optional<std::uint32_t> last_cycles(const CycleProbe& probe) {
    // `bytes` is public and may have been shortened, so the offset is checked before it is used.
    if (!probe.last || *probe.last >= probe.bytes.size()) return std::nullopt;
    // Decoded with zero padding: an instruction that then consumes more than
    // the probe holds has lost its extension words.
    const std::size_t held = probe.bytes.size() - *probe.last;
    std::array<std::uint8_t, m68k::max_instruction_bytes> padded{};
    // `word` and `long_word` can add more than the longest instruction holds; the surplus is not
    // decoded.
    const std::size_t copied = std::min(held, padded.size());
    std::copy_n(probe.bytes.begin() + static_cast<std::ptrdiff_t>(*probe.last), copied, padded.begin());
    const m68k::DecodedInstruction decoded =
        m68k::decode_emitted_instruction(padded, 0, m68k::CpuKind::M68000, false);
    // A JMP to an absolute long address cut down to its opcode word still decodes as six bytes,
    // thanks to the padding, but only two are held, so there is no answer.
    if (decoded.raw_len > held) return std::nullopt;
    return m68k::time_instruction(decoded, m68k::CpuKind::M68000).total;
}

}  // namespace asm_core
