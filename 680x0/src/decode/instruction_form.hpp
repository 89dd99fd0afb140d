#pragma once

// The 680x0 and ColdFire instruction table: one row per spelling an
// assembler source may write (ADD, BEQ, MOVE.Q, FSIN ...), with the class it
// belongs to, the CPUs that have it, its sizes and size letters, the shapes
// of its operands as addressing-mode masks, its base opcode word and the
// fields that word leaves open, and the family of encoder that builds it.
// It is the one description the keyword lists, the mnemonic classes, the
// availability checks and the language server's lists are to read (tests
// hold those lists equal to it meanwhile); the rows are built while
// compiling and found by number, never by a search of the text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "680x0/src/decode/cpu_set.hpp"
#include "680x0/src/decode/ea_mode.hpp"
#include "680x0/src/decode/instruction_class.hpp"
#include "680x0/src/decode/spelling_key.hpp"
#include "680x0/src/op_size.hpp"

namespace m68k {

// Sizes as bits, one per OpSize in its numbering (b w l s d x p).
using SizeMask = std::uint8_t;

namespace size_mask {
inline constexpr SizeMask none = 0;  // an unsized instruction
inline constexpr SizeMask b = 1u << 0;
inline constexpr SizeMask w = 1u << 1;
inline constexpr SizeMask l = 1u << 2;
inline constexpr SizeMask s = 1u << 3;
inline constexpr SizeMask d = 1u << 4;
inline constexpr SizeMask x = 1u << 5;
inline constexpr SizeMask p = 1u << 6;
inline constexpr SizeMask bw = b | w;
inline constexpr SizeMask wl = w | l;
inline constexpr SizeMask bl = b | l;
inline constexpr SizeMask bwl = b | w | l;
// A branch: .B and .S short, .W, .L (68020 and later).
inline constexpr SizeMask branch = b | s | w | l;
}  // namespace size_mask

constexpr SizeMask size_bit(OpSize size) noexcept {
    return static_cast<SizeMask>(1u << static_cast<unsigned>(size));
}

// The fields of the first opcode word that the encoder fills in; the row's
// opcode holds zero there. Bits named "11-9" are bits 11 to 9 of the word.
enum class FieldLayout : std::uint8_t {
    Fixed,          // the whole word is fixed (NOP; STOP and RTD add their operand word)
    Low3,           // a register or small number in 2-0 (SWAP, UNLK, BKPT, DBcc's counter)
    Low4,           // a vector in 3-0 (TRAP)
    Low12,          // a 12-bit number in 11-0 (LINEA, LINEF)
    Ea6,            // an effective address in 5-0 (PEA, JMP, Scc)
    Size6Ea,        // size in 7-6, effective address in 5-0 (CLR, NEG, ADDI)
    Size9Ea,        // size in 10-9, effective address in 5-0 (CAS, CMP2)
    Reg9Ea,         // register in 11-9, effective address in 5-0; any opmode between
                    // is the row's (ADD, ADDA, LEA, MULU, BTST with a register)
    Quick9Size6Ea,  // data 1-8 in 11-9, size in 7-6, effective address in 5-0 (ADDQ)
    Reg9Data8,      // register in 11-9, signed byte in 7-0 (MOVEQ)
    RegPair,        // registers in 11-9 and 2-0, size in 7-6; bit 3 picks -(An) (ABCD)
    Shift,          // count or register in 11-9, size in 7-6, bit 5 register count,
                    // register in 2-0 (ASL); the memory form is built by hand
    Disp8,          // an 8-bit displacement in 7-0 (BRA, Bcc)
    MoveEaEa,       // size in 13-12, destination in 11-6, source in 5-0 (MOVE)
    CacheReg,       // caches in 7-6, address register in 2-0 (CINVL, CPUSHP)
    FpuOpmode,      // an FPU general operation, whose first word is F200 with an effective
                    // address in 5-0 for every operation: the opcode is the command word
                    // after it, bit 14 memory, source in 12-10, destination register in
                    // 9-7, and the opmode in 6-0 the row's (FADD 0022)
    FpuOpmodePair,  // as FpuOpmode, and the cosine register in 2-0 (FSINCOS 0030)
    Other,          // the word of one of the forms; hand code fills its fields
    ByHand,         // no word is given: hand code builds every bit (opcode 0)
};

// The bits of the opcode word a layout leaves to the encoder.
constexpr std::uint16_t variable_bits(FieldLayout layout) noexcept {
    switch (layout) {
    case FieldLayout::Fixed: return 0x0000;
    case FieldLayout::Low3: return 0x0007;
    case FieldLayout::Low4: return 0x000F;
    case FieldLayout::Low12: return 0x0FFF;
    case FieldLayout::Ea6: return 0x003F;
    case FieldLayout::Size6Ea: return 0x00FF;
    case FieldLayout::Size9Ea: return 0x063F;
    case FieldLayout::Reg9Ea: return 0x0E3F;
    case FieldLayout::Quick9Size6Ea: return 0x0EFF;
    case FieldLayout::Reg9Data8: return 0x0EFF;
    case FieldLayout::RegPair: return 0x0EC7;
    case FieldLayout::Shift: return 0x0EE7;
    case FieldLayout::Disp8: return 0x00FF;
    case FieldLayout::MoveEaEa: return 0x3FFF;
    case FieldLayout::CacheReg: return 0x00C7;
    case FieldLayout::FpuOpmode: return 0x5F80;
    case FieldLayout::FpuOpmodePair: return 0x5F87;
    case FieldLayout::Other:
    case FieldLayout::ByHand: return 0x0000;
    }
    return 0;
}

// Which encoder builds a form: a few generic ones that read nothing but the
// row (its opcode, its first operand's modes, its sizes), so that an
// instruction of such a family is added as one row; hand code, reached
// from the row's class, for every irregular form.
enum class EncoderFamily : std::uint8_t {
    Hand,          // its own encoder (MOVE, MOVEM, branches, bit fields, the FPU ...)
    FixedWord,     // one fixed word (NOP, RTS, HALT)
    RegisterLow,   // one register in 2-0, of the kind the first operand's modes name
                   // (SWAP, UNLK, FF1)
    SizeEa,        // size in 7-6 and one effective address (NEG, NOT)
    Ea,            // one effective address in 5-0 (PEA, TAS)
    ImmediateEa,   // an immediate and an effective address, sized (ORI .. CMPI)
    RegisterPair,  // Dn,Dn or -(An),-(An), sized when the row has several sizes (ABCD, ADDX)
    ShiftRotate,   // the eight shifts and rotates: the kind in 4-3 and the direction in 8
                   // of the row's opcode
    BitOp,         // BTST, BCHG, BCLR, BSET: the operation in 7-6 of the row's opcode
    ConditionEa,   // the condition in 11-8 of the row's opcode and one effective address
                   // (Scc)
    RegisterEa,    // an effective address read at word size into the data register in
                   // 11-9 (MULU, DIVS; their long forms are the 68020 level's)
    QuickEa,       // data 1-8 in 11-9 and a sized effective address (ADDQ, SUBQ); the
                   // spelling less its Q names the full form a message suggests
};

// What the other lists of the assembler say of a spelling, one bit each.
// Where a list disagrees with the rest, a bit says so, so that the
// disagreement stays visible until that list reads this table.
namespace form_flag {
using Bits = std::uint16_t;
inline constexpr Bits keyword = 1u << 0;           // in the column-one mnemonic list
inline constexpr Bits operandless = 1u << 1;       // a word that never takes operands
inline constexpr Bits rare_operandless = 1u << 2;  // operandless only outside GNU syntax
inline constexpr Bits branch_word = 1u << 3;       // a branch or jump word
inline constexpr Bits classless = 1u << 4;         // no instruction class (FPU, PSAVE ...)
inline constexpr Bits unclassified = 1u << 5;      // has a class the mnemonic classes omit
inline constexpr Bits no_condition_code = 1u << 6; // a condition form the code lookup omits
inline constexpr Bits shares_spelling = 1u << 7;   // written as another row's spelling
inline constexpr Bits refuses_operands = 1u << 8;  // an operand is an error, not ignored
inline constexpr Bits jump_alias = 1u << 9;        // a J or JB spelling of a branch
inline constexpr Bits decoded_otherwise = 1u << 10; // its word decodes as another class
inline constexpr Bits coldfire_a_long = 1u << 11;   // ColdFire ISA_A and ISA_A+: long size only
inline constexpr Bits carded = 1u << 12;            // the language server shows its class's card
inline constexpr Bits upper_chain = 1u << 13;       // taken by the 68010 and 68020 levels
                                                    // above the 68000 encoder
}  // namespace form_flag

// One spelling of one instruction.
struct InstructionForm {
    std::string_view spelling;  // upper case, 2 to 8 bytes
    InstructionClass value;     // meaningless with form_flag::classless
    CpuSet cpus;                // empty: the class's CPUs (form_cpus reads either)
    SizeMask sizes;             // the sizes it may be written with
    SizeMask coldfire_sizes;    // of b w l, those a ColdFire target lets it be written with
    OpSize default_size;        // the size when none is written (sizes != none)
    SizeMask fused;             // size letters written onto the spelling (ADDL, BRAS)
    SizeMask gnu_fused;         // size letters GNU syntax writes onto it (ADDXL, FADDS)
    std::uint8_t min_operands;
    std::uint8_t max_operands;
    // The addressing modes each of the first three operand positions takes
    // in some shape of the instruction (a label as the absolute modes); 0
    // where the operand is no effective address (a register list, a
    // special register) or where hand code alone knows it.
    std::array<EaModeMask, 3> operands;
    std::uint16_t opcode;  // the first word with its open fields zero (an FPU
                           // operation's command word: FpuOpmode)
    FieldLayout layout;
    EncoderFamily family;
    form_flag::Bits flags;
    std::string_view alias_of;  // the spelling this one stands for (MOVQ: MOVEQ)
    std::string_view summary;   // what the language server shows beside an offered row

    constexpr bool has(form_flag::Bits flag) const noexcept { return (flags & flag) != 0; }
    // Whether the language server offers the spelling as a mnemonic: the
    // rows with a summary to show beside it are the offered ones.
    constexpr bool offered() const noexcept { return !summary.empty(); }
};

// The condition field of a condition row's word, bits 11-8 (Bcc, DBcc, Scc,
// TRAPcc).
constexpr std::uint8_t condition_field(const InstructionForm& form) noexcept {
    return static_cast<std::uint8_t>(form.opcode >> 8 & 0xF);
}

// Whether a row is an FPU general operation, whose opcode is the command
// word that carries its opmode.
constexpr bool has_fpu_opmode(const InstructionForm& form) noexcept {
    return form.layout == FieldLayout::FpuOpmode || form.layout == FieldLayout::FpuOpmodePair;
}

// The opmode of an FPU general operation's row, bits 6-0 of its command
// word (FADD 0x22, FSINCOS 0x30 with the cosine register 0).
constexpr std::uint8_t fpu_opmode(const InstructionForm& form) noexcept {
    return static_cast<std::uint8_t>(form.opcode & 0x7F);
}

// Every row, sorted by spelling (the rows that share a spelling come after
// the one that owns it).
std::span<const InstructionForm> all_forms() noexcept;

// A spelling found: its row, and the size letter fused onto the row's
// spelling ('B', 'W', 'L', 'S'), or 0 for the row's own spelling.
struct FoundForm {
    const InstructionForm* form = nullptr;
    char fused_letter = 0;
};

// The row of a key, through a hash table made while compiling; a fused
// spelling (ADDL, BEQS) finds the row it is fused onto. Nothing for a key
// of no spelling.
FoundForm find_form(std::uint64_t key) noexcept;

// The rows of a class, in spelling order.
std::span<const std::uint16_t> forms_of_class(InstructionClass value) noexcept;

// The one word of an instruction class that has no operand and no field
// (NOP 4E71, RTS 4E75, ILLEGAL 4AFC ...); none for any other class.
std::optional<std::uint16_t> fixed_word_of(InstructionClass value) noexcept;

// The class whose row gives the word 0x4E70 + index whole (RESET, NOP,
// STOP, RTE, RTD, RTS, TRAPV, RTR), for index 0 to 7: the decoder reads
// that block of words from here. Illegal for any other index.
InstructionClass fixed_word_class_4e70(unsigned index) noexcept;

// The row of the FPU general operation whose opmode is bits 6-0 of a
// command word (FADD for 0x22; FSINCOS for 0x30 to 0x37, the cosine
// register in 2-0), through an array of the 128 opmodes made from the rows
// while compiling; null for an opmode of no row.
const InstructionForm* fpu_operation_form(std::uint16_t command) noexcept;

// The CPUs that have a form: its own set, else its class's.
CpuSet form_cpus(const InstructionForm& form) noexcept;

// The CPUs that have a spelling (any case) of a class: its row's own set
// where the row has one (EXTB in EXT's class), else the class's.
CpuSet spelling_cpus(InstructionClass value, std::string_view spelling) noexcept;

// The row an alias stands for (JBEQ: BEQ, MOVQ: MOVEQ), and the size it
// gives: a jump spelling the short branch, any other the row's default.
struct AliasTarget {
    const InstructionForm* form = nullptr;
    OpSize size = OpSize::Word;
};
AliasTarget alias_target(const InstructionForm& form) noexcept;

// The size a fused letter gives: B, W and L their sizes; on a branch S is
// the short form. A branch's L is its written .L, as GNU as reads BRAL: the
// 32-bit form where the target has one.
constexpr std::optional<OpSize> fused_letter_size(const InstructionForm& form,
                                                  char letter) noexcept {
    const bool branch_form = form.layout == FieldLayout::Disp8;
    switch (letter) {
    case 'B': return OpSize::Byte;
    case 'W': return OpSize::Word;
    case 'L': return OpSize::Long;
    case 'S': return branch_form ? std::optional<OpSize>(OpSize::Single) : std::nullopt;
    default: return std::nullopt;
    }
}

}  // namespace m68k
