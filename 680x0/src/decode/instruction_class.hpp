#pragma once

// The instruction class: the one vocabulary in which decoding, timing,
// pairing, scheduling and the assembler's availability checks speak of 680x0
// and ColdFire instructions. Each class has a fixed number, a name, the
// mnemonics the disassembler reports for it (read from the instruction
// table's rows) and the set of CPUs that have it.

#include <cstdint>
#include <span>
#include <string_view>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/cpu_set.hpp"

namespace m68k {

// Values 0 to 128. Illegal (74) is "not an instruction": unassigned or
// invalid words and the ILLEGAL instruction itself. Callm, Rtm and Maac come
// only from the assembler's mnemonics, Msac only from the disassembler's
// refinement of Mac, LineA and LineF only from the opcode classifier.
enum class InstructionClass : std::uint8_t {
    Move = 0, Movea = 1, Moveq = 2, Movem = 3, Movep = 4, Lea = 5, Pea = 6, Swap = 7,
    Exg = 8, Ext = 9, Link = 10, Unlk = 11, MoveUsp = 12, Add = 13, Adda = 14, Addi = 15,
    Addq = 16, Addx = 17, Sub = 18, Suba = 19, Subi = 20, Subq = 21, Subx = 22, And = 23,
    Andi = 24, Or = 25, Ori = 26, Eor = 27, Eori = 28, Not = 29, Neg = 30, Negx = 31,
    Clr = 32, Mulu = 33, Muls = 34, Divu = 35, Divs = 36, Cmp = 37, Cmpa = 38, Cmpi = 39,
    Cmpm = 40, Tst = 41, Lsl = 42, Lsr = 43, Asl = 44, Asr = 45, Rol = 46, Ror = 47,
    Roxl = 48, Roxr = 49, Btst = 50, Bset = 51, Bclr = 52, Bchg = 53, Bra = 54, Bsr = 55,
    Bcc = 56, Dbcc = 57, Scc = 58, Jmp = 59, Jsr = 60, Rts = 61, Rtr = 62, Rte = 63,
    Abcd = 64, Sbcd = 65, Nbcd = 66, Chk = 67, Tas = 68, Trapv = 69, Trap = 70, Nop = 71,
    Stop = 72, Reset = 73, Illegal = 74, MoveFromSr = 75, MoveFromCcr = 76, MoveToCcr = 77,
    MoveToSr = 78, Moves = 79, Bkpt = 80, Rtd = 81, Movec = 82, Bfextu = 83, Bfexts = 84,
    Bfchg = 85, Bfclr = 86, Bfins = 87, Bfset = 88, Bftst = 89, Bfffo = 90, Cmp2 = 91,
    MulDivLong = 92, Trapcc = 93, Cas = 94, Cas2 = 95, Pack = 96, Unpk = 97, Callm = 98,
    Rtm = 99, Pmmu030 = 100, PflushPtest = 101, Pflushn = 102, Plpa = 103, CinvCpush = 104,
    Move16 = 105, MoveSignExtend = 106, MoveZeroExtend = 107, Mov3q = 108, Byterev = 109,
    Bitrev = 110, Ff1 = 111, Sats = 112, Intouch = 113, Stldsr = 114, Tpf = 115,
    Wdebug = 116, Wddata = 117, Halt = 118, Pulse = 119, Mac = 120, Msac = 121, Maac = 122,
    MoveAcc = 123, MoveMacsr = 124, MoveMask = 125, Movclr = 126, LineA = 127, LineF = 128,
};

inline constexpr int instruction_class_count = 129;

// One row of the class table.
struct InstructionClassInfo {
    InstructionClass value;
    std::string_view name;  // "Move", "MulDivLong", ...
    // The class's spellings: where the disassembler reports the class, it
    // prints one of them, the first unless the class's rule names another.
    // None for Illegal, LineA and LineF, which print as data.
    std::span<const std::string_view> mnemonics;
    CpuSet cpus;  // what lookup_class_cpus returns
};

// The 129 rows, row i describing class i.
std::span<const InstructionClassInfo> instruction_class_table() noexcept;

// The row of a class; null for values above 128.
const InstructionClassInfo* find_instruction_class(InstructionClass value) noexcept;

// What the disassembler prints for each condition (opcode bits 11-8) of the
// Bcc, Dbcc, Scc and Trapcc words. Conditions true and false of the Bcc word
// give the spellings of BRA and BSR, whose words those are. Empty for any
// other class.
std::string_view condition_mnemonic(InstructionClass value, unsigned condition) noexcept;

// The CPUs on which a class exists. Values 129 to 255 have all four ColdFire
// revisions and no 680x0.
CpuSet lookup_class_cpus(InstructionClass value) noexcept;

// The ColdFire part (bits 6 to 9) of lookup_class_cpus.
CpuSet coldfire_class_cpus(InstructionClass value) noexcept;

// Whether the class exists on the CPU: the kind's own bit for the 680x0
// kinds, the ISA_C bit for ColdFire.
bool is_class_available(InstructionClass value, CpuKind cpu) noexcept;

// is_class_available with the arguments the other way round.
bool cpu_kind_supports(const CpuKind& cpu, InstructionClass value) noexcept;

}  // namespace m68k
