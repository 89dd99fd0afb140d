#pragma once

// What a DSP56000 instruction is, in machine terms: the instruction class
// (`DspOpcode`) and, for the parallel class, the data ALU operation
// (`DspAluOp`). The numbers are shared by the lowering, the word encoder and
// the listing decoder.

#include <cstdint>
#include <string_view>

namespace dsp56k {

enum class DspOpcode : std::uint8_t {
    Nop = 0,
    Rts = 1,
    Rti = 2,
    Stop = 3,
    Wait = 4,
    Enddo = 5,
    Swi = 6,
    Reset = 7,
    Illegal = 8,
    Jmp = 9,
    Jsr = 10,
    Jcc = 11,
    Jscc = 12,
    Do = 13,
    Rep = 14,
    Movec = 15,
    Movem = 16,
    Movep = 17,
    Tcc = 18,
    Lua = 19,
    Andi = 20,
    Ori = 21,
    Div = 22,
    Norm = 23,
    Bclr = 24,
    Bset = 25,
    Btst = 26,
    Bchg = 27,
    Jclr = 28,
    Jset = 29,
    Jsclr = 30,
    Jsset = 31,
    Parallel = 32,  // a data ALU operation and/or parallel moves
    Unknown = 33,   // only the listing decoder produces it
};

inline constexpr int dsp_opcode_count = 34;

enum class DspAluOp : std::uint8_t {
    Move = 0,
    Tfr = 1,
    Add = 2,
    Sub = 3,
    Addr = 4,
    Subr = 5,
    Addl = 6,
    Subl = 7,
    Cmp = 8,
    Cmpm = 9,
    Tst = 10,
    Abs = 11,
    Neg = 12,
    Clr = 13,
    Rnd = 14,
    Mpy = 15,
    Mpyr = 16,
    Mac = 17,
    Macr = 18,
    And = 19,
    Or = 20,
    Eor = 21,
    Not = 22,
    Asl = 23,
    Asr = 24,
    Lsl = 25,
    Lsr = 26,
    Rol = 27,
    Ror = 28,
    Adc = 29,
    Sbc = 30,
    Enorm = 31,  // never written as a parallel mnemonic
    Norm = 32,   // likewise: the mnemonic norm is the non-parallel NORM
};

inline constexpr int dsp_alu_op_count = 33;

// The instructions that take no operands (Nop to Illegal).
constexpr bool dsp_opcode_takes_no_operands(DspOpcode opcode) noexcept {
    return opcode <= DspOpcode::Illegal;
}

// The display form used in messages: "Move", "Mpy", "Enorm".
std::string_view dsp_alu_op_name(DspAluOp op) noexcept;

} // namespace dsp56k
