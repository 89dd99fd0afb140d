#include "680x0/src/decode/instruction_class.hpp"

#include <array>
#include <cstddef>

namespace m68k {

namespace {

// A string literal usable as a template argument, so that every mnemonic
// list below gets its own static array without a name of its own.
template <std::size_t N>
struct MnemonicLiteral {
    char text[N];
    constexpr MnemonicLiteral(const char (&literal)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = literal[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <MnemonicLiteral... Names>
inline constexpr std::array<std::string_view, sizeof...(Names)> class_mnemonics = {
    Names.view()...};

// Indexed by the condition field, opcode bits 11-8.
constexpr std::array<std::string_view, 16> bcc_mnemonics = {
    "BRA", "BF",  "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ",
    "BVC", "BVS", "BPL", "BMI", "BGE", "BLT", "BGT", "BLE",
};
constexpr std::array<std::string_view, 16> dbcc_mnemonics = {
    "DBT",  "DBRA", "DBHI", "DBLS", "DBCC", "DBCS", "DBNE", "DBEQ",
    "DBVC", "DBVS", "DBPL", "DBMI", "DBGE", "DBLT", "DBGT", "DBLE",
};
constexpr std::array<std::string_view, 16> scc_mnemonics = {
    "ST",  "SF",  "SHI", "SLS", "SCC", "SCS", "SNE", "SEQ",
    "SVC", "SVS", "SPL", "SMI", "SGE", "SLT", "SGT", "SLE",
};
constexpr std::array<std::string_view, 16> trapcc_mnemonics = {
    "TRAPT",  "TRAPF",  "TRAPHI", "TRAPLS", "TRAPCC", "TRAPCS", "TRAPNE", "TRAPEQ",
    "TRAPVC", "TRAPVS", "TRAPPL", "TRAPMI", "TRAPGE", "TRAPLT", "TRAPGT", "TRAPLE",
};

// The Bcc class reports conditions 2 to 15 only: "BRA" and "BSR" have their
// own classes and "BF" is never reported.
constexpr std::span<const std::string_view> bcc_class_mnemonics =
    std::span<const std::string_view>(bcc_mnemonics).subspan(2);

// value, name, mnemonics, CpuSet (bits 0-5 68000 .. 68060, 6-9 ColdFire A, A+, B, C).
constexpr std::array<InstructionClassInfo, instruction_class_count> make_class_rows() {
    using enum InstructionClass;
    return {{
        {Move, "Move", class_mnemonics<"MOVE">, {0x03ff}},
        {Movea, "Movea", class_mnemonics<"MOVEA">, {0x03ff}},
        {Moveq, "Moveq", class_mnemonics<"MOVEQ">, {0x03ff}},
        {Movem, "Movem", class_mnemonics<"MOVEM">, {0x03ff}},
        {Movep, "Movep", class_mnemonics<"MOVEP">, {0x001f}},
        {Lea, "Lea", class_mnemonics<"LEA">, {0x03ff}},
        {Pea, "Pea", class_mnemonics<"PEA">, {0x03ff}},
        {Swap, "Swap", class_mnemonics<"SWAP">, {0x03ff}},
        {Exg, "Exg", class_mnemonics<"EXG">, {0x003f}},
        {Ext, "Ext", class_mnemonics<"EXT", "EXTB">, {0x03ff}},
        {Link, "Link", class_mnemonics<"LINK">, {0x03ff}},
        {Unlk, "Unlk", class_mnemonics<"UNLK">, {0x03ff}},
        {MoveUsp, "MoveUsp", class_mnemonics<"MOVE">, {0x03ff}},
        {Add, "Add", class_mnemonics<"ADD">, {0x03ff}},
        {Adda, "Adda", class_mnemonics<"ADDA">, {0x03ff}},
        {Addi, "Addi", class_mnemonics<"ADDI">, {0x03ff}},
        {Addq, "Addq", class_mnemonics<"ADDQ">, {0x03ff}},
        {Addx, "Addx", class_mnemonics<"ADDX">, {0x03ff}},
        {Sub, "Sub", class_mnemonics<"SUB">, {0x03ff}},
        {Suba, "Suba", class_mnemonics<"SUBA">, {0x03ff}},
        {Subi, "Subi", class_mnemonics<"SUBI">, {0x03ff}},
        {Subq, "Subq", class_mnemonics<"SUBQ">, {0x03ff}},
        {Subx, "Subx", class_mnemonics<"SUBX">, {0x03ff}},
        {And, "And", class_mnemonics<"AND">, {0x03ff}},
        {Andi, "Andi", class_mnemonics<"ANDI">, {0x03ff}},
        {Or, "Or", class_mnemonics<"OR">, {0x03ff}},
        {Ori, "Ori", class_mnemonics<"ORI">, {0x03ff}},
        {Eor, "Eor", class_mnemonics<"EOR">, {0x03ff}},
        {Eori, "Eori", class_mnemonics<"EORI">, {0x03ff}},
        {Not, "Not", class_mnemonics<"NOT">, {0x03ff}},
        {Neg, "Neg", class_mnemonics<"NEG">, {0x03ff}},
        {Negx, "Negx", class_mnemonics<"NEGX">, {0x03ff}},
        {Clr, "Clr", class_mnemonics<"CLR">, {0x03ff}},
        {Mulu, "Mulu", class_mnemonics<"MULU">, {0x03ff}},
        {Muls, "Muls", class_mnemonics<"MULS">, {0x03ff}},
        {Divu, "Divu", class_mnemonics<"DIVU">, {0x03ff}},
        {Divs, "Divs", class_mnemonics<"DIVS">, {0x03ff}},
        {Cmp, "Cmp", class_mnemonics<"CMP">, {0x03ff}},
        {Cmpa, "Cmpa", class_mnemonics<"CMPA">, {0x03ff}},
        {Cmpi, "Cmpi", class_mnemonics<"CMPI">, {0x03ff}},
        {Cmpm, "Cmpm", class_mnemonics<"CMPM">, {0x003f}},
        {Tst, "Tst", class_mnemonics<"TST">, {0x03ff}},
        {Lsl, "Lsl", class_mnemonics<"LSL">, {0x03ff}},
        {Lsr, "Lsr", class_mnemonics<"LSR">, {0x03ff}},
        {Asl, "Asl", class_mnemonics<"ASL">, {0x03ff}},
        {Asr, "Asr", class_mnemonics<"ASR">, {0x03ff}},
        {Rol, "Rol", class_mnemonics<"ROL">, {0x003f}},
        {Ror, "Ror", class_mnemonics<"ROR">, {0x003f}},
        {Roxl, "Roxl", class_mnemonics<"ROXL">, {0x003f}},
        {Roxr, "Roxr", class_mnemonics<"ROXR">, {0x003f}},
        {Btst, "Btst", class_mnemonics<"BTST">, {0x03ff}},
        {Bset, "Bset", class_mnemonics<"BSET">, {0x03ff}},
        {Bclr, "Bclr", class_mnemonics<"BCLR">, {0x03ff}},
        {Bchg, "Bchg", class_mnemonics<"BCHG">, {0x03ff}},
        {Bra, "Bra", class_mnemonics<"BRA">, {0x03ff}},
        {Bsr, "Bsr", class_mnemonics<"BSR">, {0x03ff}},
        {Bcc, "Bcc", bcc_class_mnemonics, {0x03ff}},
        {Dbcc, "Dbcc", dbcc_mnemonics, {0x003f}},
        {Scc, "Scc", scc_mnemonics, {0x03ff}},
        {Jmp, "Jmp", class_mnemonics<"JMP">, {0x03ff}},
        {Jsr, "Jsr", class_mnemonics<"JSR">, {0x03ff}},
        {Rts, "Rts", class_mnemonics<"RTS">, {0x03ff}},
        {Rtr, "Rtr", class_mnemonics<"RTR">, {0x003f}},
        {Rte, "Rte", class_mnemonics<"RTE">, {0x03ff}},
        {Abcd, "Abcd", class_mnemonics<"ABCD">, {0x003f}},
        {Sbcd, "Sbcd", class_mnemonics<"SBCD">, {0x003f}},
        {Nbcd, "Nbcd", class_mnemonics<"NBCD">, {0x003f}},
        {Chk, "Chk", class_mnemonics<"CHK">, {0x003f}},
        {Tas, "Tas", class_mnemonics<"TAS">, {0x033f}},
        {Trapv, "Trapv", class_mnemonics<"TRAPV">, {0x003f}},
        {Trap, "Trap", class_mnemonics<"TRAP">, {0x03ff}},
        {Nop, "Nop", class_mnemonics<"NOP">, {0x03ff}},
        {Stop, "Stop", class_mnemonics<"STOP">, {0x03ff}},
        {Reset, "Reset", class_mnemonics<"RESET">, {0x003f}},
        {Illegal, "Illegal", {}, {0x03ff}},  // printed as data
        {MoveFromSr, "MoveFromSr", class_mnemonics<"MOVE">, {0x03ff}},
        {MoveFromCcr, "MoveFromCcr", class_mnemonics<"MOVE">, {0x03fe}},
        {MoveToCcr, "MoveToCcr", class_mnemonics<"MOVE">, {0x03ff}},
        {MoveToSr, "MoveToSr", class_mnemonics<"MOVE">, {0x03ff}},
        {Moves, "Moves", class_mnemonics<"MOVES">, {0x003e}},
        {Bkpt, "Bkpt", class_mnemonics<"BKPT">, {0x003e}},
        {Rtd, "Rtd", class_mnemonics<"RTD">, {0x003e}},
        {Movec, "Movec", class_mnemonics<"MOVEC">, {0x03fe}},
        {Bfextu, "Bfextu", class_mnemonics<"BFEXTU">, {0x003c}},
        {Bfexts, "Bfexts", class_mnemonics<"BFEXTS">, {0x003c}},
        {Bfchg, "Bfchg", class_mnemonics<"BFCHG">, {0x003c}},
        {Bfclr, "Bfclr", class_mnemonics<"BFCLR">, {0x003c}},
        {Bfins, "Bfins", class_mnemonics<"BFINS">, {0x003c}},
        {Bfset, "Bfset", class_mnemonics<"BFSET">, {0x003c}},
        {Bftst, "Bftst", class_mnemonics<"BFTST">, {0x003c}},
        {Bfffo, "Bfffo", class_mnemonics<"BFFFO">, {0x003c}},
        {Cmp2, "Cmp2", class_mnemonics<"CMP2", "CHK2">, {0x003c}},
        {MulDivLong, "MulDivLong",
         class_mnemonics<"MULU.L", "MULS.L", "DIVU.L", "DIVUL.L", "DIVS.L", "DIVSL.L">, {0x03fc}},
        {Trapcc, "Trapcc", trapcc_mnemonics, {0x003c}},
        {Cas, "Cas", class_mnemonics<"CAS">, {0x003c}},
        {Cas2, "Cas2", class_mnemonics<"CAS2">, {0x003c}},
        {Pack, "Pack", class_mnemonics<"PACK">, {0x003c}},
        {Unpk, "Unpk", class_mnemonics<"UNPK">, {0x003c}},
        {Callm, "Callm", class_mnemonics<"CALLM">, {0x0004}},  // assembler mapping only
        {Rtm, "Rtm", class_mnemonics<"RTM">, {0x0004}},        // assembler mapping only
        {Pmmu030, "Pmmu030", class_mnemonics<"PMOVE", "PMOVEFD", "PLOADR", "PLOADW">, {0x0008}},
        {PflushPtest, "PflushPtest", class_mnemonics<"PFLUSH", "PFLUSHA", "PTESTR", "PTESTW">,
         {0x0038}},
        {Pflushn, "Pflushn", class_mnemonics<"PFLUSHN", "PFLUSHAN">, {0x0030}},
        {Plpa, "Plpa", class_mnemonics<"PLPAW", "PLPAR">, {0x0020}},
        {CinvCpush, "CinvCpush",
         class_mnemonics<"CINVL", "CINVP", "CINVA", "CPUSHL", "CPUSHP", "CPUSHA">, {0x0030}},
        {Move16, "Move16", class_mnemonics<"MOVE16">, {0x0030}},
        {MoveSignExtend, "MoveSignExtend", class_mnemonics<"MVS">, {0x0300}},
        {MoveZeroExtend, "MoveZeroExtend", class_mnemonics<"MVZ">, {0x0300}},
        {Mov3q, "Mov3q", class_mnemonics<"MOV3Q">, {0x0300}},
        {Byterev, "Byterev", class_mnemonics<"BYTEREV">, {0x0280}},
        {Bitrev, "Bitrev", class_mnemonics<"BITREV">, {0x0280}},
        {Ff1, "Ff1", class_mnemonics<"FF1">, {0x0280}},
        {Sats, "Sats", class_mnemonics<"SATS">, {0x0300}},
        {Intouch, "Intouch", class_mnemonics<"INTOUCH">, {0x0200}},
        {Stldsr, "Stldsr", class_mnemonics<"STLDSR">, {0x0280}},
        {Tpf, "Tpf", class_mnemonics<"TPF">, {0x03c0}},
        {Wdebug, "Wdebug", class_mnemonics<"WDEBUG">, {0x03c0}},
        {Wddata, "Wddata", class_mnemonics<"WDDATA">, {0x03c0}},
        {Halt, "Halt", class_mnemonics<"HALT">, {0x03c0}},
        {Pulse, "Pulse", class_mnemonics<"PULSE">, {0x03c0}},
        {Mac, "Mac", class_mnemonics<"MAC">, {0x03c0}},
        {Msac, "Msac", class_mnemonics<"MSAC">, {0x03c0}},
        {Maac, "Maac", class_mnemonics<"MAAC">, {0x03c0}},  // assembler mapping only
        {MoveAcc, "MoveAcc", class_mnemonics<"MOVE">, {0x03c0}},
        {MoveMacsr, "MoveMacsr", class_mnemonics<"MOVE">, {0x03c0}},
        {MoveMask, "MoveMask", class_mnemonics<"MOVE">, {0x03c0}},
        {Movclr, "Movclr", class_mnemonics<"MOVCLR">, {0x03c0}},
        {LineA, "LineA", {}, {0x03ff}},  // printed as data
        {LineF, "LineF", {}, {0x03ff}},  // printed as data, or as the "fpu" placeholder
    }};
}

constexpr std::array<InstructionClassInfo, instruction_class_count> class_rows = make_class_rows();

constexpr bool rows_follow_numbering() {
    for (std::size_t i = 0; i < class_rows.size(); ++i) {
        if (static_cast<std::size_t>(class_rows[i].value) != i) return false;
        if ((class_rows[i].cpus.bits & 0xfc00u) != 0) return false;
    }
    return true;
}
static_assert(rows_follow_numbering(), "row i must describe class i, with bits 10-15 clear");
static_assert(class_rows.back().value == InstructionClass::LineF);
static_assert(bcc_class_mnemonics.front() == "BHI" && bcc_class_mnemonics.size() == 14);

// The set of every value that no class uses: all ColdFire revisions, no 680x0.
constexpr CpuSet unassigned_class_cpus{0x03c0};
constexpr std::uint16_t coldfire_bits = 0x03c0;

}  // namespace

std::span<const InstructionClassInfo> instruction_class_table() noexcept { return class_rows; }

const InstructionClassInfo* find_instruction_class(InstructionClass value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    return index < class_rows.size() ? &class_rows[index] : nullptr;
}

std::string_view condition_mnemonic(InstructionClass value, unsigned condition) noexcept {
    const unsigned index = condition & 15u;
    using enum InstructionClass;
    switch (value) {
    case Bcc: return bcc_mnemonics[index];
    case Dbcc: return dbcc_mnemonics[index];
    case Scc: return scc_mnemonics[index];
    case Trapcc: return trapcc_mnemonics[index];
    default: return {};
    }
}

CpuSet lookup_class_cpus(InstructionClass value) noexcept {
    const InstructionClassInfo* row = find_instruction_class(value);
    return row != nullptr ? row->cpus : unassigned_class_cpus;
}

CpuSet coldfire_class_cpus(InstructionClass value) noexcept {
    return CpuSet{static_cast<std::uint16_t>(lookup_class_cpus(value).bits & coldfire_bits)};
}

bool is_class_available(InstructionClass value, CpuKind cpu) noexcept {
    const CpuSetBit bit = cpu == CpuKind::ColdFire
                              ? CpuSetBit::CfC
                              : static_cast<CpuSetBit>(static_cast<std::uint8_t>(cpu));
    return lookup_class_cpus(value).contains(bit);
}

bool cpu_kind_supports(const CpuKind& cpu, InstructionClass value) noexcept {
    return is_class_available(value, cpu);
}

}  // namespace m68k
