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

// value, name, mnemonics, the CPUs that have the class.
constexpr std::array<InstructionClassInfo, instruction_class_count> make_class_rows() {
    using enum InstructionClass;
    using namespace cpu_sets;
    return {{
        {Move, "Move", class_mnemonics<"MOVE">, all},
        {Movea, "Movea", class_mnemonics<"MOVEA">, all},
        {Moveq, "Moveq", class_mnemonics<"MOVEQ">, all},
        {Movem, "Movem", class_mnemonics<"MOVEM">, all},
        {Movep, "Movep", class_mnemonics<"MOVEP">, up_to_68040},
        {Lea, "Lea", class_mnemonics<"LEA">, all},
        {Pea, "Pea", class_mnemonics<"PEA">, all},
        {Swap, "Swap", class_mnemonics<"SWAP">, all},
        {Exg, "Exg", class_mnemonics<"EXG">, m680x0},
        {Ext, "Ext", class_mnemonics<"EXT", "EXTB">, all},
        {Link, "Link", class_mnemonics<"LINK">, all},
        {Unlk, "Unlk", class_mnemonics<"UNLK">, all},
        {MoveUsp, "MoveUsp", class_mnemonics<"MOVE">, all},
        {Add, "Add", class_mnemonics<"ADD">, all},
        {Adda, "Adda", class_mnemonics<"ADDA">, all},
        {Addi, "Addi", class_mnemonics<"ADDI">, all},
        {Addq, "Addq", class_mnemonics<"ADDQ">, all},
        {Addx, "Addx", class_mnemonics<"ADDX">, all},
        {Sub, "Sub", class_mnemonics<"SUB">, all},
        {Suba, "Suba", class_mnemonics<"SUBA">, all},
        {Subi, "Subi", class_mnemonics<"SUBI">, all},
        {Subq, "Subq", class_mnemonics<"SUBQ">, all},
        {Subx, "Subx", class_mnemonics<"SUBX">, all},
        {And, "And", class_mnemonics<"AND">, all},
        {Andi, "Andi", class_mnemonics<"ANDI">, all},
        {Or, "Or", class_mnemonics<"OR">, all},
        {Ori, "Ori", class_mnemonics<"ORI">, all},
        {Eor, "Eor", class_mnemonics<"EOR">, all},
        {Eori, "Eori", class_mnemonics<"EORI">, all},
        {Not, "Not", class_mnemonics<"NOT">, all},
        {Neg, "Neg", class_mnemonics<"NEG">, all},
        {Negx, "Negx", class_mnemonics<"NEGX">, all},
        {Clr, "Clr", class_mnemonics<"CLR">, all},
        {Mulu, "Mulu", class_mnemonics<"MULU">, all},
        {Muls, "Muls", class_mnemonics<"MULS">, all},
        {Divu, "Divu", class_mnemonics<"DIVU">, all},
        {Divs, "Divs", class_mnemonics<"DIVS">, all},
        {Cmp, "Cmp", class_mnemonics<"CMP">, all},
        {Cmpa, "Cmpa", class_mnemonics<"CMPA">, all},
        {Cmpi, "Cmpi", class_mnemonics<"CMPI">, all},
        {Cmpm, "Cmpm", class_mnemonics<"CMPM">, m680x0},
        {Tst, "Tst", class_mnemonics<"TST">, all},
        {Lsl, "Lsl", class_mnemonics<"LSL">, all},
        {Lsr, "Lsr", class_mnemonics<"LSR">, all},
        {Asl, "Asl", class_mnemonics<"ASL">, all},
        {Asr, "Asr", class_mnemonics<"ASR">, all},
        {Rol, "Rol", class_mnemonics<"ROL">, m680x0},
        {Ror, "Ror", class_mnemonics<"ROR">, m680x0},
        {Roxl, "Roxl", class_mnemonics<"ROXL">, m680x0},
        {Roxr, "Roxr", class_mnemonics<"ROXR">, m680x0},
        {Btst, "Btst", class_mnemonics<"BTST">, all},
        {Bset, "Bset", class_mnemonics<"BSET">, all},
        {Bclr, "Bclr", class_mnemonics<"BCLR">, all},
        {Bchg, "Bchg", class_mnemonics<"BCHG">, all},
        {Bra, "Bra", class_mnemonics<"BRA">, all},
        {Bsr, "Bsr", class_mnemonics<"BSR">, all},
        {Bcc, "Bcc", bcc_class_mnemonics, all},
        {Dbcc, "Dbcc", dbcc_mnemonics, m680x0},
        {Scc, "Scc", scc_mnemonics, all},
        {Jmp, "Jmp", class_mnemonics<"JMP">, all},
        {Jsr, "Jsr", class_mnemonics<"JSR">, all},
        {Rts, "Rts", class_mnemonics<"RTS">, all},
        {Rtr, "Rtr", class_mnemonics<"RTR">, m680x0},
        {Rte, "Rte", class_mnemonics<"RTE">, all},
        {Abcd, "Abcd", class_mnemonics<"ABCD">, m680x0},
        {Sbcd, "Sbcd", class_mnemonics<"SBCD">, m680x0},
        {Nbcd, "Nbcd", class_mnemonics<"NBCD">, m680x0},
        {Chk, "Chk", class_mnemonics<"CHK">, m680x0},
        {Tas, "Tas", class_mnemonics<"TAS">, m680x0_and_coldfire_from_b},
        {Trapv, "Trapv", class_mnemonics<"TRAPV">, m680x0},
        {Trap, "Trap", class_mnemonics<"TRAP">, all},
        {Nop, "Nop", class_mnemonics<"NOP">, all},
        {Stop, "Stop", class_mnemonics<"STOP">, all},
        {Reset, "Reset", class_mnemonics<"RESET">, m680x0},
        {Illegal, "Illegal", {}, all},  // printed as data
        {MoveFromSr, "MoveFromSr", class_mnemonics<"MOVE">, all},
        {MoveFromCcr, "MoveFromCcr", class_mnemonics<"MOVE">, not_68000},
        {MoveToCcr, "MoveToCcr", class_mnemonics<"MOVE">, all},
        {MoveToSr, "MoveToSr", class_mnemonics<"MOVE">, all},
        {Moves, "Moves", class_mnemonics<"MOVES">, from_68010},
        {Bkpt, "Bkpt", class_mnemonics<"BKPT">, from_68010},
        {Rtd, "Rtd", class_mnemonics<"RTD">, from_68010},
        {Movec, "Movec", class_mnemonics<"MOVEC">, not_68000},
        {Bfextu, "Bfextu", class_mnemonics<"BFEXTU">, from_68020},
        {Bfexts, "Bfexts", class_mnemonics<"BFEXTS">, from_68020},
        {Bfchg, "Bfchg", class_mnemonics<"BFCHG">, from_68020},
        {Bfclr, "Bfclr", class_mnemonics<"BFCLR">, from_68020},
        {Bfins, "Bfins", class_mnemonics<"BFINS">, from_68020},
        {Bfset, "Bfset", class_mnemonics<"BFSET">, from_68020},
        {Bftst, "Bftst", class_mnemonics<"BFTST">, from_68020},
        {Bfffo, "Bfffo", class_mnemonics<"BFFFO">, from_68020},
        {Cmp2, "Cmp2", class_mnemonics<"CMP2", "CHK2">, from_68020},
        {MulDivLong, "MulDivLong",
         class_mnemonics<"MULU.L", "MULS.L", "DIVU.L", "DIVUL.L", "DIVS.L", "DIVSL.L">,
         from_68020_and_coldfire},
        {Trapcc, "Trapcc", trapcc_mnemonics, from_68020},
        {Cas, "Cas", class_mnemonics<"CAS">, from_68020},
        {Cas2, "Cas2", class_mnemonics<"CAS2">, from_68020},
        {Pack, "Pack", class_mnemonics<"PACK">, from_68020},
        {Unpk, "Unpk", class_mnemonics<"UNPK">, from_68020},
        {Callm, "Callm", class_mnemonics<"CALLM">, only_68020},  // assembler mapping only
        {Rtm, "Rtm", class_mnemonics<"RTM">, only_68020},        // assembler mapping only
        {Pmmu030, "Pmmu030", class_mnemonics<"PMOVE", "PMOVEFD", "PLOADR", "PLOADW">, only_68030},
        {PflushPtest, "PflushPtest", class_mnemonics<"PFLUSH", "PFLUSHA", "PTESTR", "PTESTW">,
         from_68030},
        {Pflushn, "Pflushn", class_mnemonics<"PFLUSHN", "PFLUSHAN">, m68040_and_68060},
        {Plpa, "Plpa", class_mnemonics<"PLPAW", "PLPAR">, only_68060},
        {CinvCpush, "CinvCpush",
         class_mnemonics<"CINVL", "CINVP", "CINVA", "CPUSHL", "CPUSHP", "CPUSHA">,
         m68040_and_68060},
        {Move16, "Move16", class_mnemonics<"MOVE16">, m68040_and_68060},
        {MoveSignExtend, "MoveSignExtend", class_mnemonics<"MVS">, coldfire_from_b},
        {MoveZeroExtend, "MoveZeroExtend", class_mnemonics<"MVZ">, coldfire_from_b},
        {Mov3q, "Mov3q", class_mnemonics<"MOV3Q">, coldfire_from_b},
        {Byterev, "Byterev", class_mnemonics<"BYTEREV">, coldfire_aplus_and_c},
        {Bitrev, "Bitrev", class_mnemonics<"BITREV">, coldfire_aplus_and_c},
        {Ff1, "Ff1", class_mnemonics<"FF1">, coldfire_aplus_and_c},
        {Sats, "Sats", class_mnemonics<"SATS">, coldfire_from_b},
        {Intouch, "Intouch", class_mnemonics<"INTOUCH">, coldfire_c},
        {Stldsr, "Stldsr", class_mnemonics<"STLDSR">, coldfire_aplus_and_c},
        {Tpf, "Tpf", class_mnemonics<"TPF">, coldfire},
        {Wdebug, "Wdebug", class_mnemonics<"WDEBUG">, coldfire},
        {Wddata, "Wddata", class_mnemonics<"WDDATA">, coldfire},
        {Halt, "Halt", class_mnemonics<"HALT">, coldfire},
        {Pulse, "Pulse", class_mnemonics<"PULSE">, coldfire},
        {Mac, "Mac", class_mnemonics<"MAC">, coldfire},
        {Msac, "Msac", class_mnemonics<"MSAC">, coldfire},
        {Maac, "Maac", class_mnemonics<"MAAC">, coldfire},  // assembler mapping only
        {MoveAcc, "MoveAcc", class_mnemonics<"MOVE">, coldfire},
        {MoveMacsr, "MoveMacsr", class_mnemonics<"MOVE">, coldfire},
        {MoveMask, "MoveMask", class_mnemonics<"MOVE">, coldfire},
        {Movclr, "Movclr", class_mnemonics<"MOVCLR">, coldfire},
        {LineA, "LineA", {}, all},  // printed as data
        {LineF, "LineF", {}, all},  // printed as data, or as the "fpu" placeholder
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
constexpr CpuSet unassigned_class_cpus = cpu_sets::coldfire;
constexpr std::uint16_t coldfire_bits = cpu_sets::coldfire.bits;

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
