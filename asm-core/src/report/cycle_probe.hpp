#pragma once

// A small builder of 68000 code for measuring instruction costs without
// running the assembler: it appends the encodings of a handful of
// instructions and answers the 68000 cycles of the most recent one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace asm_core {

// Register numbers are taken modulo 8, the TRAP vector modulo 16 and the
// MOVEQ datum as its low 8 bits. `word` and `long_word` append without
// starting an instruction: they count as extension words of the one before.
struct CycleProbe {
    std::optional<std::size_t> last;  // where the latest instruction starts in `bytes`
    std::vector<std::uint8_t> bytes;  // big-endian words

    void add_l(unsigned src, unsigned dst);   // ADD.L Dsrc,Ddst
    void sub_l(unsigned src, unsigned dst);   // SUB.L Dsrc,Ddst
    void move_l(unsigned src, unsigned dst);  // MOVE.L Dsrc,Ddst
    void move_w(unsigned src, unsigned dst);  // MOVE.W Dsrc,Ddst
    void moveq(std::int32_t data, unsigned dst);
    void trap(unsigned vector);
    void nop();
    void nops(std::size_t count);
    void rte();
    void rtr();
    void rts();
    void reset();
    void illegal();
    void jmp_abs(std::uint32_t address);
    void jsr_abs(std::uint32_t address);
    void lea_abs(std::uint32_t address, unsigned address_register);
    void word(std::uint16_t value);
    void long_word(std::uint32_t value);

private:
    void instruction(std::uint16_t opcode);
};

// The 68000 total of the latest instruction; none before the first one or
// when its extension words are missing.
std::optional<std::uint32_t> last_cycles(const CycleProbe& probe);

}  // namespace asm_core
