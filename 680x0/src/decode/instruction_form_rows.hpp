/*
 * Holds one static array of instruction descriptions and two constant-expression searches that
 * lead from an instruction class back to its row. The constants at the top alias operand-mode
 * masks, size masks and flag bits, and each row combines them with the bitwise OR into one
 * description of a spelling. The data flows one way: aliases into rows, and rows into the searches
 * or into lists that another source builds from the array. Both searches take the first match, so
 * the order of the rows decides which spelling and which word speak for a class that has several
 * rows.
 */
#pragma once

// The rows of the 680x0 and ColdFire instruction table, visible while
// compiling: the table's own lookups are built from them, and so are the
// lists that must be known while compiling, such as the assembler's
// column-one keyword lists. Include it only in a source that builds such a
// list; everything else reads the rows through instruction_form.hpp.

#include <array>

#include "680x0/src/decode/fixed_words.hpp"
#include "680x0/src/decode/instruction_form.hpp"

namespace m68k::form_rows_table {

using enum InstructionClass;
using enum FieldLayout;
using enum EncoderFamily;

// Short names for the columns below.
constexpr OpSize Byte = OpSize::Byte;
// The default of a row that accepts several sizes including word, so ADD with no suffix is a
// 16-bit addition. It also fills the column of rows whose size mask is none, such as NOP, BFCHG
// and the FPU rows, where it says nothing about the operation. Read the size mask before trusting
// this value: Word beside none is not permission to write .W. MULS and DIVS default to it too, so
// their long forms are chosen by a written suffix.
constexpr OpSize Word = OpSize::Word;
// The default of the rows whose one size is long, such as LEA, MOVEQ and EXG, and also of the four
// bit operations BCHG, BCLR, BSET and BTST. Those four accept byte and long, and their destination
// mask covers both data registers and memory. A row holds one default whatever the destination
// turns out to be, so Long here cannot describe the byte access that the 68000 family makes when
// the bit operand is in memory.
constexpr OpSize Long = OpSize::Long;
constexpr OpSize Single = OpSize::Single;

// Data register direct, mode 000 in an effective-address field, so the register number alone lands
// in bits 5-3 and 2-0: CLR.W D3 is 4200 plus 0040 for the word size plus 3, giving 4243. Masks are
// joined with the bitwise OR and describe one operand position at a time. ADDX has dn|pdec in both
// positions, so a data register paired with a predecrement operand passes each mask on its own.
// That the two operands must match in kind is not something the row can express.
constexpr EaModeMask dn = ea_mode::data_register;
// Address register direct, mode 001. As a second-position mask on its own it separates ADDA, CMPA,
// SUBA, MOVEA and LEA from their data-register relatives: the register then goes into bits 11-9,
// not into the effective-address field. ADDA.W D1,A2 is D0C0 plus 0400 for A2 plus 1 for D1,
// giving D4C1. MOVEUSP and the MOVE row of the same class list it in both positions, since the
// address register may stand on either side of the transfer.
constexpr EaModeMask an = ea_mode::address_register;
// Plain (An), mode 010 where the word has an effective-address field: TST.B (A0) is 4A00 plus 10,
// giving 4A10. The cache rows CINVL, CINVP, CPUSHL and CPUSHP use it in the second position
// because their first operand names a cache and is no effective address, hence the 0 there. In
// those words just the register number is stored. INTOUCH and CPUSHL both start from F428, so the
// opcode word alone does not identify a row; the processor must be known as well.
constexpr EaModeMask ind = ea_mode::indirect;
// (An)+, mode 011. CMPM demands it in both positions, and its word B108 already contains the bits
// that say so, leaving the two registers and the size to fill in: CMPM.W (A1)+,(A2)+ is B108 plus
// 0400 for A2, plus 0040 for word, plus 1 for A1, giving B549. MOVEM adds it to the control modes
// of its first position, because loading registers from memory may step upwards while storing them
// may not.
constexpr EaModeMask pinc = ea_mode::post_increment;
constexpr EaModeMask pdec = ea_mode::pre_decrement;
// (d16,An), mode 101. MOVEP lists dn|dsp in both positions since the transfer runs either way, and
// its word carries no ordinary effective-address field. The stored 0108 is the word-sized load:
// MOVEP.W (d,A1),D2 is 0108 plus 0400 plus 1, giving 0509, followed by the displacement. A store
// adds 0080 and the long size adds 0040. The mask cannot show that one operand must be the
// register and the other the memory address.
constexpr EaModeMask dsp = ea_mode::displacement;
// Absolute long, used by MOVE16 in both positions next to (An) and (An)+. The stored word F620
// belongs to the form with two postincrement operands, which has bit 5 set and a second register
// in an extension word. The forms with an absolute address start from F600 and choose among
// themselves with bits 4-3, so they cannot be reached by adding bits to F620. This is why that row
// has the layout Other and an encoder of its own.
constexpr EaModeMask absl = ea_mode::absolute_long;
// (d16,PC), mode 111 with register 010. CMPI is the row that names it separately: a comparison
// does not write its destination, so a PC-relative operand is meaningful there, while the
// data-alterable set it is added to leaves it out. CMPI.W #1,(d,PC) starts with 0C00 plus 0040
// plus 3A, giving 0C7A. On the 68000 itself this operand is not available for CMPI; a processor
// limit on one mode cannot be written in a mask, which holds for every CPU of the row.
constexpr EaModeMask pcd = ea_mode::pc_displacement;
// The indexed PC-relative modes, mode 111 with register 011, added to CMPI for the same reason as
// the plain PC-relative mode. The first word differs from that form in its lowest bit: CMPI.W with
// an indexed PC operand is 0C00 plus 0040 plus 3B, giving 0C7B. Rows that use the control, data or
// all-modes sets do not name it, so if the meaning of this mode changes, those wider sets have to
// be considered as well as this alias.
constexpr EaModeMask pci = ea_mode::pc_indexed;
// A literal operand. The mask says that a literal may stand in the position but neither its range
// nor where it is stored. ADDI puts it in extension words: ADDI.W #5,D0 is 0640 followed by 0005.
// ADDQ squeezes 1 to 8 into bits 11-9, with 8 stored as 0, and MOVEQ keeps a signed byte in bits
// 7-0. Where the literal goes through an effective-address field it is mode 111 register 100, so
// MOVE to SR becomes 46C0 plus 3C, giving 46FC.
constexpr EaModeMask imm = ea_mode::immediate;
// Every addressing mode, for operands that are read: the sources of ADD, CMP, MOVE and their
// address-register relatives, and the operand of TST. Modes and sizes sit in separate columns, so
// a row with this mask and a byte size does not rule out a byte read of an address register, which
// the 68000 family does not have. A check that relies on the two columns one at a time will let
// that pair through, and it must be judged where both are known.
constexpr EaModeMask any = ea_mode::all;
// The data modes, which in the 68000's terms are all modes except address register direct. It
// marks sources that may be literals or PC-relative but not An: AND, OR, CHK, the multiplies and
// divides, and moves to CCR and SR. DIVU #3,D2 is 80C0 plus 0400 for D2 plus 3C for the literal,
// giving 84FC. BTST uses it for its second operand, wider than the mask of BCHG, BCLR and BSET,
// because testing a bit writes nothing back.
constexpr EaModeMask dat = ea_mode::data;
// Memory that can be written, so neither registers, literals nor PC-relative operands. The shift
// rows join it to dn|imm in the first position, which therefore covers two forms: a count before a
// register, or a lone memory operand. The stored word fits the register form. LSL is E108 with its
// kind in bits 4-3, but the memory form holds the kind in bits 10-9, so LSL.W (A0) is E3D0 and not
// E108 with bits added.
constexpr EaModeMask malt = ea_mode::alterable_memory;
// Data registers plus writable memory: the usual destination of an operation that writes its
// result, such as ADDI, CLR, NEG, NOT, the Scc rows and MOVE. Address registers are left out
// because MOVEA, ADDA and SUBA are separate classes with their own words and sizes. NEG.W (A1) is
// 4400 plus 0040 for word plus 11 for the operand, giving 4451. Adding An to this alias would
// widen all of these rows at once; use the wider alias below for a row that needs it.
constexpr EaModeMask dalt = ea_mode::data_alterable;
// The data-alterable modes with address registers added, for ADD, SUB, ADDQ, SUBQ and MOV3Q. For
// ADDQ an address register really goes into the effective-address field: ADDQ.W #1,A2 is 5000 plus
// 0200 for the literal, plus 0040 for word, plus 0A for A2, giving 524A. ADD has no such form,
// since its address-register destination is the ADDA word D0C0. So this mask on ADD describes what
// may be written in the source, not what the word D000 can hold.
constexpr EaModeMask alt = ea_mode::data_alterable | ea_mode::address_register;
// The control modes: memory operands whose address can be computed without stepping a register, so
// (An)+ and -(An) are out, as are registers and literals. LEA, PEA, JMP and JSR need just the
// address: LEA (A0),A1 is 41C0 plus 0200 for A1 plus 10 for (A0), giving 43D0. PC-relative
// operands belong to the set, so a row that writes through its operand needs the narrower alias
// below. Bit-field reads such as BFTST and BFEXTU add dn to it.
constexpr EaModeMask ctl = ea_mode::control;
// Control modes that can also be written, formed with AND rather than OR. The intersection removes
// PC-relative operands, which are control but not writable, and (An)+ and -(An), which are
// writable but not control. BFCHG, BFCLR, BFSET and BFINS use it with dn because they modify the
// field, where BFTST may use the full control set. MOVEM and PSAVE put -(An) back with an OR.
// Changing the AND to an OR would admit exactly the operands that these rows must turn down.
constexpr EaModeMask calt = ea_mode::control & ea_mode::alterable_memory;
// A branch target: a label, written as an absolute address.
constexpr EaModeMask lbl = ea_mode::absolute_word | ea_mode::absolute_long;

// The empty size mask, with a meaning that depends on the column. Among the sizes it marks an
// unsized spelling; among the fused or GNU letters it means that no letter may be attached. The
// FPU rows show why the columns must not be merged: FADD has none for its sizes, although the GNU
// column lists seven letters for it. So an empty size mask on an FPU row is no statement about the
// operand formats of the instruction.
constexpr SizeMask none = size_mask::none;
// Byte alone, the size column of ABCD, SBCD, NBCD, TAS and the Scc rows. With one possible size
// the word needs no size field, so the encoder has nothing to fill in for it: TAS (A0) is 4AC0
// plus 10, giving 4AD0, and SEQ D0 is simply 57C0. In the Scc words bits 7-6 are both set, which
// is not a size but part of what separates them from ADDQ and SUBQ in the same opcode line.
constexpr SizeMask b = size_mask::b;
// Word alone, for the DBcc rows, SWAP, STLDSR, TPF.W and the moves of SR and CCR. In the ColdFire
// column it appears once, on LINK: the general table permits word and long there, while a ColdFire
// target keeps just the word form. The two columns therefore have to be read together, the first
// for what may be written at all and the second for what remains on ColdFire. DBF D0 is 51C8 with
// a 16-bit displacement after it, so its size has no field either.
constexpr SizeMask w = size_mask::w;
// Long alone. In the ColdFire column it is the restriction on most arithmetic and logic rows: ADD
// accepts byte, word and long in general but long on ColdFire, so ADD.W is refused for that target
// although its default is Word. In the GNU column it may name a letter outside the size column.
// SWAP is a word operation whose GNU letter is l, so do not derive one column from the other or
// assert that the letters are a subset of the sizes.
constexpr SizeMask l = size_mask::l;
// Byte and word, for MVS and MVZ, which widen a smaller source to a full data register; a long
// source would leave nothing to extend. The stored words 7100 and 7180 are the byte forms, and
// word adds 0040: MVS.W D1,D2 is 7100 plus 0400 for D2, plus 0040, plus 1 for D1, giving 7541.
// Both the size and the ColdFire columns carry this mask, so the ColdFire check takes nothing
// further away from these rows.
constexpr SizeMask bw = size_mask::bw;
// Word and long, chiefly for operations on address registers, which have no byte form. The stored
// word is the word-sized one, and how long is marked differs by instruction. ADDA.W is D0C0 and
// ADDA.L is D1C0, bit 8 being the difference, so ADDA.L D1,A2 is D5C1. EXT goes from 4880 to 48C0
// with bit 6, and MOVEA from 3040 to 2040. For MULS and DIVS the long size needs a different
// opcode, 4C00 or 4C40, with an extension word.
constexpr SizeMask wl = size_mask::wl;
// Byte and long with word left out, for BCHG, BCLR, BSET and BTST. The size follows from where the
// bit lives: a data register has 32 bits and takes the bit number modulo 32, memory is accessed as
// a byte and takes it modulo 8. The word has no size field, so BSET D1,D0 is 01C0 plus 0200 for
// D1, giving 03C0, with either destination kind told apart by the effective address. The fused
// column repeats the mask, allowing BSETL and BSETB.
constexpr SizeMask bl = size_mask::bl;
// Byte, word and long. For rows with the layout Size6Ea the size goes into bits 7-6 as 00, 01 or
// 10, so CLR.L D0 is 4200 plus 0080, giving 4280. MOVE differs: its size is in bits 13-12 as 01
// for byte, 11 for word and 10 for long, which is why its row stores 0000. In the ColdFire column
// this mask is no proof that the instruction exists there: ABCD has it, though ColdFire has no
// ABCD. The CPU set answers that.
constexpr SizeMask bwl = size_mask::bwl;
// The letters that may be fused onto branch spellings: BEQS for the short form and BEQL for the
// long one. The bit for s is the same one the FPU masks use, where it stands for single precision,
// so its meaning comes from the kind of row and not from the bit. Spellings such as BZ, BNZ, BS,
// BT and the J forms carry none here, and a trailing letter on them is not read as a size through
// this column.
constexpr SizeMask sl = size_mask::s | size_mask::l;
// The sizes of a branch, which select the width of the displacement and not of any data. It is
// counted from the address of the opcode plus 2: from 1000 to 1010 it is 0E, so BRA.S is 600E. The
// low byte doubles as a selector, since 00 announces a 16-bit displacement and, from the 68020 on,
// FF a 32-bit one. A short branch to the very next instruction, whose displacement would be 0,
// therefore has no encoding.
constexpr SizeMask branch = size_mask::branch;
// Letters that GNU syntax may attach to FABS, FNEG, FSQRT and FMOVEM: the three integer sizes plus
// single, double and extended. It is used in the GNU column alone, while the size column of the
// same rows stays none. A suffix here chooses the format of the source operand, which the FPU
// converts before it operates, so FNEGS reads a single-precision value. The opcode column, 001A
// for FNEG, is the same for all of these formats.
constexpr SizeMask bwlsdx = size_mask::bwl | size_mask::s | size_mask::d | size_mask::x;
// The same letters with packed decimal added, for FADD, FSUB, FMUL, FDIV, FCMP and FMOVE. It is
// derived from the mask above, so a letter added there reaches these six rows too, while a change
// here leaves FABS, FNEG, FSQRT and FMOVEM alone. FMOVE is the one among them with up to three
// operands, since storing in packed format can carry a k-factor; the others stay at one or two,
// the single-operand form having one operand fewer than the usual source and destination.
constexpr SizeMask bwlsdxp = bwlsdx | size_mask::p;
// The GNU letters of MOVEM, the one row that uses this mask. It is wider than the sizes of that
// row, which are word and long, so accepting the letter and accepting the size are two separate
// questions. A reader that takes a GNU letter from this column must not conclude that the matching
// suffix is valid for MOVEM in other syntaxes. The fused column keeps to word and long, giving
// MOVEMW and MOVEML.
constexpr SizeMask bwlx = size_mask::bwl | size_mask::x;

// A list membership, not evidence of a usable instruction: DIV, DIVL, MUL, FBCC and FEXP carry it
// with no class, no operands and no opcode. The reverse holds as well, since real instructions
// such as ABCD, CAS, SHS and DBZ lack it. The spellings marked as operandless do not carry it
// either, so a complete list of mnemonics that may open a line cannot be built from this bit
// alone; it has to be joined with the operandless rows.
constexpr form_flag::Bits kw = form_flag::keyword;
// Set on rows with an operand range of 0 to 0, but the range does not imply the flag: DIV, MUL,
// FBCC and FEXP also have 0 to 0 and are not marked. A row with an optional operand is not marked
// either, for example TRAPEQ with its range of 0 to 1, because text after it can be an operand.
// Setting the flag on such a row would tell the lists that whatever follows the mnemonic cannot
// belong to it.
constexpr form_flag::Bits opl = form_flag::operandless;
// Narrows the operandless flag and appears together with it, on BGND, PULSE, TPF and VSYNC. A list
// builder therefore has to test both bits: the operandless bit says that the row is a candidate,
// and this one removes the row again when GNU syntax is in use. Setting it on a row without the
// other flag would have no operandless meaning to narrow. NOP, RTS and RESET lack it, so they
// count in either syntax.
constexpr form_flag::Bits rare = form_flag::rare_operandless;
// Marks the direct control transfers: the Bcc spellings with BRA and BSR, the J and JB forms, and
// also JMP and JSR, although those two take a control-mode operand and not a label. DBcc rows have
// a label too but are not marked, as it is their second operand after the counter register. The
// FBcc rows are not marked either. Code that needs all instructions with a branch target cannot
// rely on this bit alone.
constexpr form_flag::Bits brw = form_flag::branch_word;
// Must accompany no_class, whose value is the real enumerator Illegal. The flag is what separates
// a row with no class from the ILLEGAL row, and both searches at the end of the file test it. BGND
// shows the effect: it stands before ILLEGAL in the table, so without the flag a search for
// Illegal would stop there and yield the spelling BGND and the word 0. A new row with no_class
// needs this flag for the same reason.
constexpr form_flag::Bits nocls = form_flag::classless;
// Unlike a classless row, a row with this flag has a valid class, and the searches below do return
// it: LineA yields the spelling ALINE and the word A000. The flag matters to lists of mnemonics
// per class, not to the class value. It belongs to the spelling and not to the class: MULSL and
// MULUL carry it while DIVSL and DIVUL, of the same class MulDivLong, do not. Testing one row of a
// class therefore does not answer for the others.
constexpr form_flag::Bits uncls = form_flag::unclassified;
// Carried by the TRAPcc rows. Their words do hold a condition in bits 11-8, exactly as Bcc, DBcc
// and Scc do: TRAPEQ is 57FC and BEQ is 6700, both with 7 for equal. So the flag does not mean
// that there is no condition in the encoding, just that looking the spelling up as a
// condition-code mnemonic must pass it by. TRAPV has no such field and stays unmarked, as it is a
// class of its own.
constexpr form_flag::Bits nocc = form_flag::no_condition_code;
// Carried by the eight MOVE rows after WDEBUG, which break the byte order of the spellings. A
// binary search may run over the part of the table before them but not over all of it, and a
// search by spelling alone finds the general MOVE row, not the row for SR, CCR or USP; the
// operands have to decide. A new row with this flag belongs in that closing group, since inserting
// it among the sorted rows would put two equal spellings side by side.
constexpr form_flag::Bits shared = form_flag::shares_spelling;
constexpr form_flag::Bits refuse = form_flag::refuses_operands;
// Set on the J and JB forms that have a branch as their alias, not on JMP and JSR, which are
// instructions of their own with the words 4EC0 and 4E80. Such a row repeats the class and the
// word of its branch, so JEQ holds Bcc and 6700 like BEQ; when a word is changed, both rows must
// change. The alias keeps the condition spelling as written: JHS points to BHS and not to BCC,
// although both mean 6400.
constexpr form_flag::Bits jump = form_flag::jump_alias;
// Warns that encoding and decoding do not form a round trip for the row. BT assembles to 6000 and
// BF to 6100, and those words read back as BRA and BSR, so a listing will not show the spelling
// that was written. BF is the one to be careful with: a condition that is never true would never
// branch, but the word 6100 pushes a return address and jumps. CALLM and RTM share the base word
// 06C0 and carry the flag as well.
constexpr form_flag::Bits other = form_flag::decoded_otherwise;
// Needed because the ColdFire column is a single mask for the whole family, while CMP, CMPA and
// CMPI vary within it. Their column lists the sizes of the later instruction sets, and this flag
// cuts them to long for the early ones. CMP.W thus passes the column and must still be tested
// against the chosen instruction set. ADD needs no such flag, as its column says long for all
// ColdFire targets. A size check that reads just the column is incomplete for these three rows.
constexpr form_flag::Bits cfal = form_flag::coldfire_a_long;
// Independent of the summary column, so neither can stand in for the other. DBHI, DBLS, SHI and
// SVC have a summary and no card, while RTD has a card and no summary. BHS has neither, although
// it encodes to the same word as BCC, which has both. The flag belongs to a spelling and not to
// its class: looking it up through the first row of a class would give BHS the answer that is
// meant for BCC.
constexpr form_flag::Bits card = form_flag::carded;
// Added to spellings that the plain 68000 level does not offer, such as the bit-field rows, MOVEC,
// MOVES, RTD, PACK and CAS. The bit does not say at which of the two higher levels a row begins:
// MOVEC arrived with the 68010 and BFTST with the 68020, and the CPU set has to separate them. On
// MULS, MULU, DIVS and DIVU it concerns the long size alone, so it must not be read there as
// making the word form unavailable.
constexpr form_flag::Bits upper = form_flag::upper_chain;

namespace fw = fixed_word;

// The class column of the rows without a class.
constexpr InstructionClass no_class = Illegal;
// EXTB shares EXT's class but not its CPUs.
constexpr CpuSet extb_cpus = cpu_sets::from_68020_and_coldfire;

// One row per spelling, in byte order of the spellings; the classes written
// with another row's spelling close the table. The columns:
//   spelling   upper case, as the source writes it with no size
//   class      the instruction class (no_class for the FPU and the rest)
//   cpus       {}: the class's CPUs; a set of its own where the spelling differs
//   sizes      the sizes it may be written with (none: unsized)
//   coldfire   of b w l, the sizes a ColdFire target accepts (bwl: it refuses none)
//   default    the size when none is written
//   fused      the size letters that may be written onto the spelling (ADDL, BEQS)
//   gnu        the size letters GNU syntax may write onto it, each giving its size
//              (ADDXL, FADDS); the parser's shorthand stems MOV and MOVM are no rows
//   operands   the fewest and the most, counted as the encoder is handed them (a
//              bit field's {offset:width} is two, MAC's shift, load address, load
//              register and accumulator one each), then the addressing modes of
//              the first three positions (0: no effective address, or no such
//              position);
//              FMOVE's third is the k-factor, which its encoder takes at .P alone,
//              and the column-one words that name no instruction (FBCC, FBCS,
//              FBHI, FBLS, FBMI, FBPL, FEXP) take none
//   opcode     the first word, its open fields zero; of an FPU general operation
//              (layout FpuOpmode), the command word after its F200 word: the
//              opmode in 6-0 (FADD 0022) stands here alone, read by the encoder
//              and, through fpu_operation_form, by the decoder
//   layout     which fields of that word the encoder fills (FieldLayout)
//   family     the encoder that builds it (EncoderFamily)
//   flags      what the other lists say of the spelling:
//              kw    in the column-one mnemonic list
//              opl   never takes operands; rare: only outside GNU syntax
//              brw   a branch or jump word
//              nocls no class; uncls: a class the mnemonic classes leave out
//              nocc  a condition spelling the condition-code lookup leaves out
//              shared written with the spelling of the row before it
//              refuse an operand is an error (not merely ignored)
//              jump  a J or JB spelling of a branch
//              other its word decodes as another class: BT and BF write the
//                    conditions true and false, whose words are BRA's and
//                    BSR's; the decoder never gives CALLM and RTM
//              cfal  on ColdFire ISA_A and ISA_A+ the long size only
//              card  the language server shows its class's card on hover
//                    (instruction_card.cpp); the other condition and alias
//                    spellings of those classes show none
//              upper taken by the 68010 and 68020 levels of the 68000 chain
//                    (TRAPcc, and DIVS, DIVU, MULS and MULU in their long size)
//   alias      the spelling this one stands for
//   summary    what the language server shows beside it; a row with one is offered
//              by the language server as a mnemonic
// Adding an instruction of a simple family is one row here.
inline constexpr auto form_rows = std::to_array<InstructionForm>({
    {"ABCD",     Abcd,           {},        b,      bwl, Byte, none, none,    2, 2, {dn|pdec, dn|pdec, 0},             0xC100, RegPair,       RegisterPair, card,                    {},      "Add decimal (BCD) with extend"},
    {"ADD",      Add,            {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {any, alt, 0},                     0xD000, Reg9Ea,        Hand,         kw | card,               {},      "Add binary"},
    {"ADDA",     Adda,           {},        wl,     l,   Word, wl,   none,    2, 2, {any, an, 0},                      0xD0C0, Reg9Ea,        Hand,         kw | card,               {},      "Add to address register"},
    {"ADDI",     Addi,           {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {imm, dalt, 0},                    0x0600, Size6Ea,       ImmediateEa,  kw | card,               {},      "Add immediate"},
    {"ADDQ",     Addq,           {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {imm, alt, 0},                     0x5000, Quick9Size6Ea, QuickEa,      kw | card,               {},      "Add quick 3-bit immediate to register/memory"},
    {"ADDX",     Addx,           {},        bwl,    l,   Word, none, bwl,     2, 2, {dn|pdec, dn|pdec, 0},             0xD100, RegPair,       RegisterPair, kw | card,               {},      "Add with extend (multi-precision)"},
    {"ALINE",    LineA,          {},        none,   bwl, Word, none, none,    1, 1, {imm, 0, 0},                       0xA000, Low12,         Hand,         kw | uncls,              {},      {}},
    {"AND",      And,            {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {dat, dalt, 0},                    0xC000, Reg9Ea,        Hand,         kw | card,               {},      "Logical AND"},
    {"ANDI",     Andi,           {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {imm, dalt, 0},                    0x0200, Size6Ea,       ImmediateEa,  kw | card,               {},      "Logical AND immediate"},
    {"ASL",      Asl,            {},        bwl,    l,   Word, bwl,  bwl,     1, 2, {dn|imm|malt, dn, 0},              0xE100, Shift,         ShiftRotate,  kw | card,               {},      "Arithmetic shift left"},
    {"ASR",      Asr,            {},        bwl,    l,   Word, bwl,  bwl,     1, 2, {dn|imm|malt, dn, 0},              0xE000, Shift,         ShiftRotate,  kw | card,               {},      "Arithmetic shift right (keeps the sign)"},
    {"BCC",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6400, Disp8,         Hand,         kw | brw | card,         {},      "Branch if carry clear (unsigned >=)"},
    {"BCHG",     Bchg,           {},        bl,     bwl, Long, bl,   none,    2, 2, {dn|imm, dalt, 0},                 0x0140, Reg9Ea,        BitOp,        kw | card,               {},      "Test a bit and change it"},
    {"BCLR",     Bclr,           {},        bl,     bwl, Long, bl,   none,    2, 2, {dn|imm, dalt, 0},                 0x0180, Reg9Ea,        BitOp,        kw | card,               {},      "Test a bit and clear it"},
    {"BCS",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6500, Disp8,         Hand,         kw | brw | card,         {},      "Branch if carry set (unsigned <)"},
    {"BEQ",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6700, Disp8,         Hand,         kw | brw | card,         {},      "Branch if equal (Z = 1)"},
    {"BF",       Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6100, Disp8,         Hand,         kw | brw | other,        {},      {}},
    {"BFCHG",    Bfchg,          {},        none,   bwl, Word, none, none,    3, 3, {dn|calt, 0, 0},                   0xEAC0, Ea6,           Hand,         kw | upper,              {},      {}},
    {"BFCLR",    Bfclr,          {},        none,   bwl, Word, none, none,    3, 3, {dn|calt, 0, 0},                   0xECC0, Ea6,           Hand,         kw | upper,              {},      {}},
    {"BFEXTS",   Bfexts,         {},        none,   bwl, Word, none, none,    4, 4, {dn|ctl, 0, 0},                    0xEBC0, Ea6,           Hand,         kw | upper,              {},      {}},
    {"BFEXTU",   Bfextu,         {},        none,   bwl, Word, none, none,    4, 4, {dn|ctl, 0, 0},                    0xE9C0, Ea6,           Hand,         kw | upper,              {},      {}},
    {"BFFFO",    Bfffo,          {},        none,   bwl, Word, none, none,    4, 4, {dn|ctl, 0, 0},                    0xEDC0, Ea6,           Hand,         kw | upper,              {},      {}},
    {"BFINS",    Bfins,          {},        none,   bwl, Word, none, none,    4, 4, {dn, dn|calt, 0},                  0xEFC0, Ea6,           Hand,         kw | upper,              {},      {}},
    {"BFSET",    Bfset,          {},        none,   bwl, Word, none, none,    3, 3, {dn|calt, 0, 0},                   0xEEC0, Ea6,           Hand,         kw | upper,              {},      {}},
    {"BFTST",    Bftst,          {},        none,   bwl, Word, none, none,    3, 3, {dn|ctl, 0, 0},                    0xE8C0, Ea6,           Hand,         kw | upper,              {},      {}},
    {"BGE",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6C00, Disp8,         Hand,         kw | brw | card,         {},      "Branch if greater or equal (signed)"},
    {"BGND",     no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         opl | rare | nocls,      {},      {}},
    {"BGT",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6E00, Disp8,         Hand,         kw | brw | card,         {},      "Branch if greater than (signed)"},
    {"BHI",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6200, Disp8,         Hand,         kw | brw | card,         {},      "Branch if higher (unsigned >)"},
    {"BHS",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6400, Disp8,         Hand,         kw | brw,                {},      {}},
    {"BITREV",   Bitrev,         {},        l,      bwl, Long, none, none,    1, 1, {dn, 0, 0},                        0x00C0, Low3,          RegisterLow,  0,                       {},      {}},
    {"BKPT",     Bkpt,           {},        none,   bwl, Word, none, none,    1, 1, {imm, 0, 0},                       0x4848, Low3,          Hand,         kw | upper,              {},      {}},
    {"BLE",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6F00, Disp8,         Hand,         kw | brw | card,         {},      "Branch if less or equal (signed)"},
    {"BLO",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6500, Disp8,         Hand,         kw | brw,                {},      {}},
    {"BLS",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6300, Disp8,         Hand,         kw | brw | card,         {},      "Branch if lower or same (unsigned <=)"},
    {"BLT",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6D00, Disp8,         Hand,         kw | brw | card,         {},      "Branch if less than (signed)"},
    {"BMI",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6B00, Disp8,         Hand,         kw | brw | card,         {},      "Branch if minus (N = 1)"},
    {"BNE",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6600, Disp8,         Hand,         kw | brw | card,         {},      "Branch if not equal (Z = 0)"},
    {"BNS",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6600, Disp8,         Hand,         kw | brw,               {},      {}},
    {"BNZ",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6600, Disp8,         Hand,         kw | brw,                {},      {}},
    {"BPL",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6A00, Disp8,         Hand,         kw | brw | card,         {},      "Branch if plus (N = 0)"},
    {"BRA",      Bra,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6000, Disp8,         Hand,         kw | brw | card,         {},      "Branch always"},
    {"BS",       Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6700, Disp8,         Hand,         kw | brw,               {},      {}},
    {"BSE",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6700, Disp8,         Hand,         kw | brw,               {},      {}},
    {"BSET",     Bset,           {},        bl,     bwl, Long, bl,   none,    2, 2, {dn|imm, dalt, 0},                 0x01C0, Reg9Ea,        BitOp,        kw | card,               {},      "Test a bit and set it"},
    {"BSR",      Bsr,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6100, Disp8,         Hand,         kw | brw | card,         {},      "Branch to subroutine"},
    {"BT",       Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6000, Disp8,         Hand,         kw | brw | other,        {},      {}},
    {"BTST",     Btst,           {},        bl,     bwl, Long, bl,   none,    2, 2, {dn|imm, dat, 0},                  0x0100, Reg9Ea,        BitOp,        kw | card,               {},      "Test a bit (Z = !bit)"},
    {"BVC",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6800, Disp8,         Hand,         kw | brw | card,         {},      "Branch if overflow clear (V = 0)"},
    {"BVS",      Bcc,            {},        branch, bwl, Word, sl,   none,    1, 1, {lbl, 0, 0},                       0x6900, Disp8,         Hand,         kw | brw | card,         {},      "Branch if overflow set (V = 1)"},
    {"BYTEREV",  Byterev,        {},        l,      bwl, Long, none, none,    1, 1, {dn, 0, 0},                        0x02C0, Low3,          RegisterLow,  0,                       {},      {}},
    {"BZ",       Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6700, Disp8,         Hand,         kw | brw,                {},      {}},
    {"BZE",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6700, Disp8,         Hand,         kw | brw,                {},      {}},
    {"CALLM",    Callm,          {},        none,   bwl, Word, none, none,    2, 2, {imm, ctl, 0},                     0x06C0, Ea6,           Hand,         kw | other | upper,      {},      {}},
    {"CAS",      Cas,            {},        bwl,    bwl, Word, none, none,    3, 3, {dn, dn, malt},                    0x08C0, Size9Ea,       Hand,         card | upper,            {},      "Compare and swap with operand (68020+)"},
    {"CAS2",     Cas2,           {},        wl,     bwl, Word, none, none,    3, 3, {0, 0, 0},                         0x0CFC, Other,         Hand,         card | upper,            {},      "Compare and swap 2 dual operands (68020+)"},
    {"CHK",      Chk,            {},        wl,     bwl, Word, none, none,    2, 2, {dat, dn, 0},                      0x4180, Reg9Ea,        Hand,         kw | card,               {},      "Check register against bounds (trap if out)"},
    {"CHK2",     Cmp2,           {},        bwl,    bwl, Word, none, none,    2, 2, {ctl, dn|an, 0},                   0x00C0, Size9Ea,       Hand,         kw | upper,              {},      {}},
    {"CINV",     CinvCpush,      {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw,                      {},      {}},
    {"CINVA",    CinvCpush,      {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0xF418, CacheReg,      Hand,         kw,                      {},      {}},
    {"CINVL",    CinvCpush,      {},        none,   bwl, Word, none, none,    2, 2, {0, ind, 0},                       0xF408, CacheReg,      Hand,         kw,                      {},      {}},
    {"CINVP",    CinvCpush,      {},        none,   bwl, Word, none, none,    2, 2, {0, ind, 0},                       0xF410, CacheReg,      Hand,         kw,                      {},      {}},
    {"CLR",      Clr,            {},        bwl,    bwl, Word, bwl,  bwl,     1, 1, {dalt, 0, 0},                      0x4200, Size6Ea,       Hand,         kw | card,               {},      "Clear operand to zero"},
    {"CMP",      Cmp,            {},        bwl,    bwl, Word, bwl,  bwl,     2, 2, {any, dn, 0},                      0xB000, Reg9Ea,        Hand,         kw | cfal | card,        {},      "Compare (dst - src, sets flags only)"},
    {"CMP2",     Cmp2,           {},        bwl,    bwl, Word, none, bwl,     2, 2, {ctl, dn|an, 0},                   0x00C0, Size9Ea,       Hand,         kw | upper,              {},      {}},
    {"CMPA",     Cmpa,           {},        wl,     wl,  Word, wl,   none,    2, 2, {any, an, 0},                      0xB0C0, Reg9Ea,        Hand,         kw | cfal | card,        {},      "Compare address register"},
    {"CMPI",     Cmpi,           {},        bwl,    bwl, Word, bwl,  bwl,     2, 2, {imm, dalt|pcd|pci, 0},            0x0C00, Size6Ea,       ImmediateEa,  kw | cfal | card,        {},      "Compare immediate"},
    {"CMPM",     Cmpm,           {},        bwl,    bwl, Word, none, bwl,     2, 2, {pinc, pinc, 0},                   0xB108, RegPair,       Hand,         kw | card,               {},      "Compare memory (An)+,(An)+"},
    {"CPUSH",    CinvCpush,      {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw,                      {},      {}},
    {"CPUSHA",   CinvCpush,      {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0xF438, CacheReg,      Hand,         kw,                      {},      {}},
    {"CPUSHL",   CinvCpush,      {},        none,   bwl, Word, none, none,    2, 2, {0, ind, 0},                       0xF428, CacheReg,      Hand,         kw,                      {},      {}},
    {"CPUSHP",   CinvCpush,      {},        none,   bwl, Word, none, none,    2, 2, {0, ind, 0},                       0xF430, CacheReg,      Hand,         kw,                      {},      {}},
    {"DBCC",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x54C8, Low3,          Hand,         kw | card,               {},      "Decrement and branch unless carry clear"},
    {"DBCS",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x55C8, Low3,          Hand,         kw | card,               {},      "Decrement and branch unless carry set"},
    {"DBEQ",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x57C8, Low3,          Hand,         kw | card,               {},      "Decrement and branch unless equal"},
    {"DBF",      Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x51C8, Low3,          Hand,         kw | card,               {},      "Decrement and branch if false (dbra)"},
    {"DBGE",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x5CC8, Low3,          Hand,         kw | card,               {},      "Decrement and branch unless greater or equal"},
    {"DBGT",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x5EC8, Low3,          Hand,         kw | card,               {},      "Decrement and branch unless greater than"},
    {"DBHI",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x52C8, Low3,          Hand,         kw,                      {},      "Decrement and branch unless higher"},
    {"DBHS",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x54C8, Low3,          Hand,         kw,                      {},      {}},
    {"DBLE",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x5FC8, Low3,          Hand,         kw | card,               {},      "Decrement and branch unless less or equal"},
    {"DBLO",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x55C8, Low3,          Hand,         kw,                      {},      {}},
    {"DBLS",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x53C8, Low3,          Hand,         kw,                      {},      "Decrement and branch unless lower or same"},
    {"DBLT",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x5DC8, Low3,          Hand,         kw | card,               {},      "Decrement and branch unless less than"},
    {"DBMI",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x5BC8, Low3,          Hand,         kw | card,               {},      "Decrement and branch unless minus"},
    {"DBNE",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x56C8, Low3,          Hand,         kw | card,               {},      "Decrement and branch unless not equal"},
    {"DBNZ",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x56C8, Low3,          Hand,         kw,                      {},      {}},
    {"DBPL",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x5AC8, Low3,          Hand,         kw | card,               {},      "Decrement and branch unless plus"},
    {"DBRA",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x51C8, Low3,          Hand,         kw | card,               {},      "Decrement and branch until -1 (dbf)"},
    {"DBT",      Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x50C8, Low3,          Hand,         kw,                      {},      "Decrement and branch if true (never branches)"},
    {"DBVC",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x58C8, Low3,          Hand,         kw,                      {},      "Decrement and branch unless overflow clear"},
    {"DBVS",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x59C8, Low3,          Hand,         kw,                      {},      "Decrement and branch unless overflow set"},
    {"DBZ",      Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x57C8, Low3,          Hand,         0,                       {},      {}},
    {"DBZE",     Dbcc,           {},        w,      bwl, Word, none, none,    2, 2, {dn, lbl, 0},                      0x57C8, Low3,          Hand,         kw,                      {},      {}},
    {"DIV",      no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"DIVL",     no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"DIVS",     Divs,           {},        wl,     wl,  Word, none, bwl,     2, 2, {dat, dn, 0},                      0x81C0, Reg9Ea,        RegisterEa,   kw | card | upper,       {},      "Signed divide 32/16 -> 16-bit quotient + remainder"},
    {"DIVSL",    MulDivLong,     {},        l,      bwl, Long, none, l,       2, 2, {dat, 0, 0},                       0x4C40, Ea6,           Hand,         kw | upper,              {},      {}},
    {"DIVU",     Divu,           {},        wl,     wl,  Word, none, bwl,     2, 2, {dat, dn, 0},                      0x80C0, Reg9Ea,        RegisterEa,   kw | card | upper,       {},      "Unsigned divide 32/16 -> 16-bit quotient + remainder"},
    {"DIVUL",    MulDivLong,     {},        l,      bwl, Long, none, l,       2, 2, {dat, 0, 0},                       0x4C40, Ea6,           Hand,         kw | upper,              {},      {}},
    {"EOR",      Eor,            {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {dn, dalt, 0},                     0xB100, Reg9Ea,        Hand,         kw | card,               {},      "Logical exclusive OR"},
    {"EORI",     Eori,           {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {imm, dalt, 0},                    0x0A00, Size6Ea,       ImmediateEa,  kw | card,               {},      "Logical exclusive OR immediate"},
    {"EXG",      Exg,            {},        l,      bwl, Long, none, none,    2, 2, {dn|an, dn|an, 0},                 0xC140, Other,         Hand,         kw | card,               {},      "Exchange two registers"},
    {"EXT",      Ext,            {},        wl,     bwl, Word, wl,   wl,      1, 1, {dn, 0, 0},                        0x4880, Low3,          Hand,         kw | card,               {},      "Sign extend byte to word or word to longword"},
    {"EXTB",     Ext,            extb_cpus, l,      bwl, Long, none, l,       1, 1, {dn, 0, 0},                        0x49C0, Low3,          Hand,         kw | card | upper,       {},      "Sign extend byte to longword (68020+)"},
    {"FABS",     no_class,       {},        none,   bwl, Word, none, bwlsdx,  1, 2, {0, 0, 0},                         0x0018, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FACOS",    no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x001C, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FADD",     no_class,       {},        none,   bwl, Word, none, bwlsdxp, 1, 2, {0, 0, 0},                         0x0022, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FASIN",    no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x000C, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FATAN",    no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x000A, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FATANH",   no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x000D, FpuOpmode,     Hand,         nocls,                   {},      {}},
    {"FBCC",     no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBCS",     no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBEQ",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBF",      no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBGE",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBGL",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBGLE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBGT",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBHI",     no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBLE",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBLS",     no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBLT",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBMI",     no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBNE",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBNGE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBNGL",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBNGLE",   no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBNGT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBNLE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBNLT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBOGE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBOGL",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBOGT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBOLE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBOLT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBOR",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBPL",     no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBSEQ",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBSF",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBSNE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBST",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBT",      no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FBUEQ",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBUGE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBUGT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBULE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBULT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FBUN",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FCMP",     no_class,       {},        none,   bwl, Word, none, bwlsdxp, 1, 2, {0, 0, 0},                         0x0038, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FCOS",     no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x001D, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FCOSH",    no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0019, FpuOpmode,     Hand,         nocls,                   {},      {}},
    {"FDBEQ",    no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBF",     no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBGE",    no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBGL",    no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBGLE",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBGT",    no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBLE",    no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBLT",    no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBNE",    no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBNGE",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBNGL",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBNGLE",  no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBNGT",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBNLE",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBNLT",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBOGE",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBOGL",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBOGT",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBOLE",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBOLT",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBOR",    no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBSEQ",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBSF",    no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBSNE",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBST",    no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBT",     no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBUEQ",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBUGE",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBUGT",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBULE",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBULT",   no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDBUN",    no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FDIV",     no_class,       {},        none,   bwl, Word, none, bwlsdxp, 1, 2, {0, 0, 0},                         0x0020, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FETOX",    no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0010, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FETOXM1",  no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0008, FpuOpmode,     Hand,         nocls,                   {},      {}},
    {"FEXP",     no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FF1",      Ff1,            {},        l,      bwl, Long, none, none,    1, 1, {dn, 0, 0},                        0x04C0, Low3,          RegisterLow,  0,                       {},      {}},
    {"FGETEXP",  no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x001E, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FGETMAN",  no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x001F, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FINT",     no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0001, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FINTRZ",   no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0003, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FLINE",    LineF,          {},        none,   bwl, Word, none, none,    1, 1, {imm, 0, 0},                       0xF000, Low12,         Hand,         kw | uncls,              {},      {}},
    {"FLOG10",   no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0015, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FLOG2",    no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0016, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FLOGN",    no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0014, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FLOGNP1",  no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0006, FpuOpmode,     Hand,         nocls,                   {},      {}},
    {"FMOD",     no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0021, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FMOVE",    no_class,       {},        none,   bwl, Word, none, bwlsdxp, 1, 3, {0, 0, 0},                         0x0000, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FMOVECR",  no_class,       {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FMOVEM",   no_class,       {},        none,   bwl, Word, none, bwlsdx,  2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FMUL",     no_class,       {},        none,   bwl, Word, none, bwlsdxp, 1, 2, {0, 0, 0},                         0x0023, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FNEG",     no_class,       {},        none,   bwl, Word, none, bwlsdx,  1, 2, {0, 0, 0},                         0x001A, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FNOP",     no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         opl | nocls,             {},      {}},
    {"FREM",     no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0025, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FRESTORE", no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSAVE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSCALE",   no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0026, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FSEQ",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSF",      no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSGE",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSGL",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSGLDIV",  no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0024, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FSGLE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSGLMUL",  no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0027, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FSGT",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSIN",     no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x000E, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FSINCOS",  no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0030, FpuOpmodePair, Hand,         nocls,                   {},      {}},
    {"FSINH",    no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0002, FpuOpmode,     Hand,         nocls,                   {},      {}},
    {"FSLE",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSLT",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSNE",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSNGE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSNGL",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSNGLE",   no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSNGT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSNLE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSNLT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSOGE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSOGL",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSOGT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSOLE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSOLT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSOR",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSQRT",    no_class,       {},        none,   bwl, Word, none, bwlsdx,  1, 2, {0, 0, 0},                         0x0004, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FSSEQ",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSSF",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSSNE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSST",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FST",      no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSUB",     no_class,       {},        none,   bwl, Word, none, bwlsdxp, 1, 2, {0, 0, 0},                         0x0028, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FSUEQ",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSUGE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSUGT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSULE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSULT",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FSUN",     no_class,       {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"FTAN",     no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x000F, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FTANH",    no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0009, FpuOpmode,     Hand,         nocls,                   {},      {}},
    {"FTENTOX",  no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0012, FpuOpmode,     Hand,         nocls,                   {},      {}},
    {"FTRAPEQ",  no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPF",   no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPGE",  no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPGL",  no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPGLE", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPGT",  no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPLE",  no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPLT",  no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPNE",  no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPNGE", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPNGL", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPNGT", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPNLE", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPNLT", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPOGE", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPOGL", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPOGT", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPOLE", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPOLT", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPOR",  no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPSEQ", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPSF",  no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPSNE", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPST",  no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPT",   no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPUEQ", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPUGE", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPUGT", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPULE", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPULT", no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTRAPUN",  no_class,       {},        none,   bwl, Word, none, none,    0, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"FTST",     no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x003A, FpuOpmode,     Hand,         kw | nocls,              {},      {}},
    {"FTWOTOX",  no_class,       {},        none,   bwl, Word, none, none,    1, 2, {0, 0, 0},                         0x0011, FpuOpmode,     Hand,         nocls,                   {},      {}},
    {"HALT",     Halt,           {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                       fw::halt, Fixed,         FixedWord,    opl | refuse,            {},      {}},
    {"ILLEGAL",  Illegal,        {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                    fw::illegal, Fixed,         FixedWord,    opl | card,              {},      "Illegal instruction exception"},
    {"INTOUCH",  Intouch,        {},        none,   bwl, Word, none, none,    1, 1, {ind, 0, 0},                       0xF428, Low3,          Hand,         0,                       {},      {}},
    {"JBCC",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6400, Disp8,         Hand,         brw | jump,              "BCC",   {}},
    {"JBCS",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6500, Disp8,         Hand,         brw | jump,              "BCS",   {}},
    {"JBEQ",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6700, Disp8,         Hand,         brw | jump,              "BEQ",   {}},
    {"JBGE",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6C00, Disp8,         Hand,         brw | jump,              "BGE",   {}},
    {"JBGT",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6E00, Disp8,         Hand,         brw | jump,              "BGT",   {}},
    {"JBHI",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6200, Disp8,         Hand,         brw | jump,              "BHI",   {}},
    {"JBHS",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6400, Disp8,         Hand,         brw | jump,              "BHS",   {}},
    {"JBLE",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6F00, Disp8,         Hand,         brw | jump,              "BLE",   {}},
    {"JBLO",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6500, Disp8,         Hand,         brw | jump,              "BLO",   {}},
    {"JBLS",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6300, Disp8,         Hand,         brw | jump,              "BLS",   {}},
    {"JBLT",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6D00, Disp8,         Hand,         brw | jump,              "BLT",   {}},
    {"JBMI",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6B00, Disp8,         Hand,         brw | jump,              "BMI",   {}},
    {"JBNE",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6600, Disp8,         Hand,         brw | jump,              "BNE",   {}},
    {"JBPL",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6A00, Disp8,         Hand,         brw | jump,              "BPL",   {}},
    {"JBRA",     Bra,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6000, Disp8,         Hand,         kw | brw | jump,         "BRA",   {}},
    {"JBSR",     Bsr,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6100, Disp8,         Hand,         kw | brw | jump,         "BSR",   {}},
    {"JBVC",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6800, Disp8,         Hand,         brw | jump,              "BVC",   {}},
    {"JBVS",     Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6900, Disp8,         Hand,         brw | jump,              "BVS",   {}},
    {"JCC",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6400, Disp8,         Hand,         kw | brw | jump,         "BCC",   {}},
    {"JCS",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6500, Disp8,         Hand,         kw | brw | jump,         "BCS",   {}},
    {"JEQ",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6700, Disp8,         Hand,         kw | brw | jump,         "BEQ",   {}},
    {"JGE",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6C00, Disp8,         Hand,         kw | brw | jump,         "BGE",   {}},
    {"JGT",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6E00, Disp8,         Hand,         kw | brw | jump,         "BGT",   {}},
    {"JHI",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6200, Disp8,         Hand,         kw | brw | jump,         "BHI",   {}},
    {"JHS",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6400, Disp8,         Hand,         kw | brw | jump,         "BHS",   {}},
    {"JLE",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6F00, Disp8,         Hand,         kw | brw | jump,         "BLE",   {}},
    {"JLO",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6500, Disp8,         Hand,         kw | brw | jump,         "BLO",   {}},
    {"JLS",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6300, Disp8,         Hand,         kw | brw | jump,         "BLS",   {}},
    {"JLT",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6D00, Disp8,         Hand,         kw | brw | jump,         "BLT",   {}},
    {"JMI",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6B00, Disp8,         Hand,         kw | brw | jump,         "BMI",   {}},
    {"JMP",      Jmp,            {},        none,   bwl, Word, none, none,    1, 1, {ctl, 0, 0},                       0x4EC0, Ea6,           Hand,           kw | brw | card,         {},      "Jump to address"},
    {"JNE",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6600, Disp8,         Hand,         kw | brw | jump,         "BNE",   {}},
    {"JPL",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6A00, Disp8,         Hand,         kw | brw | jump,         "BPL",   {}},
    {"JRA",      Bra,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6000, Disp8,         Hand,         kw | brw | jump,         "BRA",   {}},
    {"JSR",      Jsr,            {},        none,   bwl, Word, none, none,    1, 1, {ctl, 0, 0},                       0x4E80, Ea6,           Hand,           kw | brw | card,         {},      "Jump to subroutine"},
    {"JVC",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6800, Disp8,         Hand,         kw | brw | jump,         "BVC",   {}},
    {"JVS",      Bcc,            {},        branch, bwl, Word, none, none,    1, 1, {lbl, 0, 0},                       0x6900, Disp8,         Hand,         kw | brw | jump,         "BVS",   {}},
    {"LEA",      Lea,            {},        l,      bwl, Long, l,    l,       2, 2, {ctl, an, 0},                      0x41C0, Reg9Ea,        Hand,         kw | card,               {},      "Load effective address into An"},
    {"LINEA",    LineA,          {},        none,   bwl, Word, none, none,    1, 1, {imm, 0, 0},                       0xA000, Low12,         Hand,         kw | uncls,              {},      {}},
    {"LINEF",    LineF,          {},        none,   bwl, Word, none, none,    1, 1, {imm, 0, 0},                       0xF000, Low12,         Hand,         kw | uncls,              {},      {}},
    {"LINE_A",   LineA,          {},        none,   bwl, Word, none, none,    1, 1, {imm, 0, 0},                       0xA000, Low12,         Hand,         kw | uncls,              {},      {}},
    {"LINE_F",   LineF,          {},        none,   bwl, Word, none, none,    1, 1, {imm, 0, 0},                       0xF000, Low12,         Hand,         kw | uncls,              {},      {}},
    {"LINK",     Link,           {},        wl,     w,   Word, none, wl,      2, 2, {an, imm, 0},                      0x4E50, Low3,          Hand,         kw | card,               {},      "Link stack frame (allocate local variables)"},
    {"LPSTOP",   no_class,       {},        none,   bwl, Word, none, none,    1, 1, {imm, 0, 0},                       0x0000, ByHand,        Hand,         nocls,                   {},      {}},
    {"LSL",      Lsl,            {},        bwl,    l,   Word, bwl,  bwl,     1, 2, {dn|imm|malt, dn, 0},              0xE108, Shift,         ShiftRotate,  kw | card,               {},      "Logical shift left"},
    {"LSR",      Lsr,            {},        bwl,    l,   Word, bwl,  bwl,     1, 2, {dn|imm|malt, dn, 0},              0xE008, Shift,         ShiftRotate,  kw | card,               {},      "Logical shift right"},
    {"MAAC",     Maac,           {},        wl,     bwl, Word, none, none,    2, 4, {0, 0, 0},                         0x0000, ByHand,        Hand,         0,                       {},      {}},
    {"MAC",      Mac,            {},        wl,     bwl, Word, none, none,    2, 6, {0, 0, 0},                         0x0000, ByHand,        Hand,         0,                       {},      {}},
    {"MOV3Q",    Mov3q,          {},        l,      bwl, Long, none, none,    2, 2, {imm, alt, 0},                     0xA140, Reg9Ea,        Hand,         0,                       {},      {}},
    {"MOVCLR",   Movclr,         {},        l,      bwl, Long, none, none,    2, 2, {0, dn|an, 0},                     0x0000, ByHand,        Hand,         0,                       {},      {}},
    {"MOVE",     Move,           {},        bwl,    bwl, Word, bwl,  bwl,     2, 2, {any, dalt, 0},                    0x0000, MoveEaEa,      Hand,         kw | card,               {},      "Move data between registers/memory"},
    {"MOVE.Q",   Moveq,          {},        l,      bwl, Long, none, none,    2, 2, {imm, dn, 0},                      0x7000, Reg9Data8,     Hand,         kw,                      "MOVEQ", {}},
    {"MOVE16",   Move16,         {},        none,   bwl, Word, none, none,    2, 2, {pinc|ind|absl, pinc|ind|absl, 0}, 0xF620, Other,         Hand,         0,                       {},      {}},
    {"MOVEA",    Movea,          {},        wl,     bwl, Word, wl,   none,    2, 2, {any, an, 0},                      0x3040, Other,         Hand,         kw | card,               {},      "Move to address register (no flags changed)"},
    {"MOVEC",    Movec,          {},        l,      bwl, Long, none, none,    2, 2, {dn|an, dn|an, 0},                 0x4E7A, Other,         Hand,         kw | card | upper,       {},      "Move to/from control register (68010+)"},
    {"MOVEM",    Movem,          {},        wl,     l,   Word, wl,   bwlx,    2, 2, {ctl|pinc, calt|pdec, 0},          0x4890, Other,         Hand,         kw | card,               {},      "Move multiple registers to/from memory"},
    {"MOVEP",    Movep,          {},        wl,     bwl, Word, none, wl,      2, 2, {dn|dsp, dn|dsp, 0},               0x0108, Other,         Hand,         kw | card,               {},      "Move data to/from alternate peripheral bytes"},
    {"MOVEQ",    Moveq,          {},        l,      bwl, Long, l,    none,    2, 2, {imm, dn, 0},                      0x7000, Reg9Data8,     Hand,         kw | card,               {},      "Move quick 8-bit sign-extended literal to Dn"},
    {"MOVES",    Moves,          {},        bwl,    bwl, Word, none, none,    2, 2, {dn|an|malt, dn|an|malt, 0},       0x0E00, Size6Ea,       Hand,         kw | card | upper,       {},      "Move to/from alternate address space (68010+)"},
    {"MOVEUSP",  MoveUsp,        {},        l,      bwl, Long, none, none,    2, 2, {an, an, 0},                       0x4E60, Other,         Hand,         0,                       {},      {}},
    {"MOVQ",     Moveq,          {},        l,      bwl, Long, none, none,    2, 2, {imm, dn, 0},                      0x7000, Reg9Data8,     Hand,         kw,                      "MOVEQ", {}},
    {"MSAC",     Msac,           {},        wl,     bwl, Word, none, none,    2, 6, {0, 0, 0},                         0x0000, ByHand,        Hand,         0,                       {},      {}},
    {"MUL",      no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"MULS",     Muls,           {},        wl,     wl,  Word, none, bwl,     2, 2, {dat, dn, 0},                      0xC1C0, Reg9Ea,        RegisterEa,   kw | card | upper,       {},      "Signed multiply 16x16 -> 32-bit"},
    {"MULSL",    MulDivLong,     {},        l,      bwl, Long, none, none,    2, 2, {dat, 0, 0},                       0x4C00, Ea6,           Hand,         kw | uncls,              {},      {}},
    {"MULU",     Mulu,           {},        wl,     wl,  Word, none, bwl,     2, 2, {dat, dn, 0},                      0xC0C0, Reg9Ea,        RegisterEa,   kw | card | upper,       {},      "Unsigned multiply 16x16 -> 32-bit"},
    {"MULUL",    MulDivLong,     {},        l,      bwl, Long, none, none,    2, 2, {dat, 0, 0},                       0x4C00, Ea6,           Hand,         kw | uncls,              {},      {}},
    {"MVS",      MoveSignExtend, {},        bw,     bw,  Word, none, none,    2, 2, {any, dn, 0},                      0x7100, Other,         Hand,         0,                       {},      {}},
    {"MVZ",      MoveZeroExtend, {},        bw,     bw,  Word, none, none,    2, 2, {any, dn, 0},                      0x7180, Other,         Hand,         0,                       {},      {}},
    {"NBCD",     Nbcd,           {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x4800, Ea6,           Ea,           card,                    {},      "Negate decimal (BCD) with extend"},
    {"NEG",      Neg,            {},        bwl,    l,   Word, bwl,  bwl,     1, 1, {dalt, 0, 0},                      0x4400, Size6Ea,       SizeEa,       kw | card,               {},      "Negate (two's complement)"},
    {"NEGX",     Negx,           {},        bwl,    l,   Word, bwl,  bwl,     1, 1, {dalt, 0, 0},                      0x4000, Size6Ea,       SizeEa,       kw | card,               {},      "Negate with extend"},
    {"NOP",      Nop,            {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                        fw::nop, Fixed,         FixedWord,    opl | card,              {},      "No operation (4 cycles)"},
    {"NOT",      Not,            {},        bwl,    l,   Word, bwl,  bwl,     1, 1, {dalt, 0, 0},                      0x4600, Size6Ea,       SizeEa,       kw | card,               {},      "Logical complement (one's complement)"},
    {"OR",       Or,             {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {dat, dalt, 0},                    0x8000, Reg9Ea,        Hand,         kw | card,               {},      "Logical OR"},
    {"ORI",      Ori,            {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {imm, dalt, 0},                    0x0000, Size6Ea,       ImmediateEa,  kw | card,               {},      "Logical OR immediate"},
    {"PACK",     Pack,           {},        none,   bwl, Word, none, none,    3, 3, {dn|pdec, dn|pdec, imm},           0x8140, Other,         Hand,         kw | upper,              {},      {}},
    {"PEA",      Pea,            {},        l,      bwl, Long, l,    wl,      1, 1, {ctl, 0, 0},                       0x4840, Ea6,           Ea,           kw | card,               {},      "Push effective address onto the stack"},
    {"PFLUSH",   PflushPtest,    {},        none,   bwl, Word, none, none,    1, 3, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw,                      {},      {}},
    {"PFLUSHA",  PflushPtest,    {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         opl,                     {},      {}},
    {"PFLUSHAN", Pflushn,        {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         opl,                     {},      {}},
    {"PFLUSHN",  Pflushn,        {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw,                      {},      {}},
    {"PFLUSHR",  PflushPtest,    {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         0,                       {},      {}},
    {"PLOAD",    Pmmu030,        {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw,                      {},      {}},
    {"PLOADR",   Pmmu030,        {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         0,                       {},      {}},
    {"PLOADW",   Pmmu030,        {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         0,                       {},      {}},
    {"PLPAR",    Plpa,           {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw,                      {},      {}},
    {"PLPAW",    Plpa,           {},        none,   bwl, Word, none, none,    1, 1, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw,                      {},      {}},
    {"PMOVE",    Pmmu030,        {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw,                      {},      {}},
    {"PMOVEFD",  Pmmu030,        {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         0,                       {},      {}},
    {"PRESTORE", no_class,       {},        none,   bwl, Word, none, none,    1, 1, {ctl|pinc, 0, 0},                  0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"PSAVE",    no_class,       {},        none,   bwl, Word, none, none,    1, 1, {calt|pdec, 0, 0},                 0x0000, ByHand,        Hand,         kw | nocls,              {},      {}},
    {"PTEST",    PflushPtest,    {},        none,   bwl, Word, none, none,    1, 4, {0, 0, 0},                         0x0000, ByHand,        Hand,         kw,                      {},      {}},
    {"PTESTR",   PflushPtest,    {},        none,   bwl, Word, none, none,    1, 4, {0, 0, 0},                         0x0000, ByHand,        Hand,         0,                       {},      {}},
    {"PTESTW",   PflushPtest,    {},        none,   bwl, Word, none, none,    1, 4, {0, 0, 0},                         0x0000, ByHand,        Hand,         0,                       {},      {}},
    {"PULSE",    Pulse,          {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                      fw::pulse, Fixed,         FixedWord,    opl | rare | refuse,     {},      {}},
    {"PVALID",   Pmmu030,        {},        none,   bwl, Word, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         0,                       {},      {}},
    {"REMS",     MulDivLong,     {},        l,      bwl, Long, none, none,    2, 2, {dat, 0, 0},                       0x4C40, Ea6,           Hand,         0,                       {},      {}},
    {"REMU",     MulDivLong,     {},        l,      bwl, Long, none, none,    2, 2, {dat, 0, 0},                       0x4C40, Ea6,           Hand,         0,                       {},      {}},
    {"RESET",    Reset,          {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                      fw::reset, Fixed,         FixedWord,    opl | card,              {},      "Reset external peripherals"},
    {"ROL",      Rol,            {},        bwl,    bwl, Word, bwl,  bwl,     1, 2, {dn|imm|malt, dn, 0},              0xE118, Shift,         ShiftRotate,  kw | card,               {},      "Rotate left"},
    {"ROR",      Ror,            {},        bwl,    bwl, Word, bwl,  bwl,     1, 2, {dn|imm|malt, dn, 0},              0xE018, Shift,         ShiftRotate,  kw | card,               {},      "Rotate right"},
    {"ROXL",     Roxl,           {},        bwl,    bwl, Word, bwl,  bwl,     1, 2, {dn|imm|malt, dn, 0},              0xE110, Shift,         ShiftRotate,  kw | card,               {},      "Rotate left through extend"},
    {"ROXR",     Roxr,           {},        bwl,    bwl, Word, bwl,  bwl,     1, 2, {dn|imm|malt, dn, 0},              0xE010, Shift,         ShiftRotate,  kw | card,               {},      "Rotate right through extend"},
    {"RTD",      Rtd,            {},        none,   bwl, Word, none, none,    1, 1, {imm, 0, 0},                       0x4E74, Fixed,         Hand,         kw | card | upper,       {},      {}},
    {"RTE",      Rte,            {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                        fw::rte, Fixed,         FixedWord,    opl | card,              {},      "Return from exception (privileged)"},
    {"RTM",      Rtm,            {},        none,   bwl, Word, none, none,    1, 1, {dn|an, 0, 0},                     0x06C0, Other,         Hand,         kw | other | upper,      {},      {}},
    {"RTR",      Rtr,            {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                        fw::rtr, Fixed,         FixedWord,    opl | card,              {},      "Return and restore condition codes"},
    {"RTS",      Rts,            {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                        fw::rts, Fixed,         FixedWord,    opl | card,              {},      "Return from subroutine"},
    {"SATS",     Sats,           {},        l,      bwl, Long, none, none,    1, 1, {dn, 0, 0},                        0x4C80, Low3,          RegisterLow,  0,                       {},      {}},
    {"SBCD",     Sbcd,           {},        b,      bwl, Byte, none, none,    2, 2, {dn|pdec, dn|pdec, 0},             0x8100, RegPair,       RegisterPair, card,                    {},      "Subtract decimal (BCD) with extend"},
    {"SCC",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x54C0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte if carry clear"},
    {"SCS",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x55C0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte if carry set"},
    {"SEQ",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x57C0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte if equal"},
    {"SF",       Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x51C0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte to $00 (never true)"},
    {"SGE",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x5CC0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte if greater or equal"},
    {"SGT",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x5EC0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte if greater than"},
    {"SHI",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x52C0, Ea6,           ConditionEa,  kw,                      {},      "Set byte if higher"},
    {"SHS",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x54C0, Ea6,           ConditionEa,  0,                       {},      {}},
    {"SLE",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x5FC0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte if less or equal"},
    {"SLO",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x55C0, Ea6,           ConditionEa,  0,                       {},      {}},
    {"SLS",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x53C0, Ea6,           ConditionEa,  kw,                      {},      "Set byte if lower or same"},
    {"SLT",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x5DC0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte if less than"},
    {"SMI",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x5BC0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte if minus"},
    {"SNE",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x56C0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte if not equal"},
    {"SPL",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x5AC0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte if plus"},
    {"ST",       Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x50C0, Ea6,           ConditionEa,  kw | card,               {},      "Set byte to $FF if true"},
    {"STLDSR",   Stldsr,         {},        w,      bwl, Word, none, none,    1, 1, {imm, 0, 0},                       0x40E7, Fixed,         Hand,         0,                       {},      {}},
    {"STOP",     Stop,           {},        none,   bwl, Word, none, none,    1, 1, {imm, 0, 0},                     fw::stop, Fixed,         Hand,         kw | card,               {},      "Stop program execution and load SR"},
    {"SUB",      Sub,            {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {any, alt, 0},                     0x9000, Reg9Ea,        Hand,         kw | card,               {},      "Subtract binary"},
    {"SUBA",     Suba,           {},        wl,     l,   Word, wl,   none,    2, 2, {any, an, 0},                      0x90C0, Reg9Ea,        Hand,         kw | card,               {},      "Subtract from address register"},
    {"SUBI",     Subi,           {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {imm, dalt, 0},                    0x0400, Size6Ea,       ImmediateEa,  kw | card,               {},      "Subtract immediate"},
    {"SUBQ",     Subq,           {},        bwl,    l,   Word, bwl,  bwl,     2, 2, {imm, alt, 0},                     0x5100, Quick9Size6Ea, QuickEa,      kw | card,               {},      "Subtract quick 3-bit immediate from register/memory"},
    {"SUBX",     Subx,           {},        bwl,    l,   Word, none, bwl,     2, 2, {dn|pdec, dn|pdec, 0},             0x9100, RegPair,       RegisterPair, kw | card,               {},      "Subtract with extend (multi-precision)"},
    {"SVC",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x58C0, Ea6,           ConditionEa,  kw,                      {},      "Set byte if overflow clear"},
    {"SVS",      Scc,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x59C0, Ea6,           ConditionEa,  kw,                      {},      "Set byte if overflow set"},
    {"SWAP",     Swap,           {},        w,      bwl, Word, none, l,       1, 1, {dn, 0, 0},                        0x4840, Low3,          RegisterLow,  kw | card,               {},      "Swap register halves (16-bit words)"},
    {"TAS",      Tas,            {},        b,      bwl, Byte, none, none,    1, 1, {dalt, 0, 0},                      0x4AC0, Ea6,           Ea,           kw | card,               {},      "Test and set operand (atomic RMW)"},
    {"TPF",      Tpf,            {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                        fw::tpf, Fixed,         Hand,         opl | rare | refuse,     {},      {}},
    {"TPF.L",    Tpf,            {},        l,      bwl, Long, none, none,    1, 1, {imm, 0, 0},                       0x51FB, Fixed,         Hand,         0,                       {},      {}},
    {"TPF.W",    Tpf,            {},        w,      bwl, Word, none, none,    1, 1, {imm, 0, 0},                       0x51FA, Fixed,         Hand,         0,                       {},      {}},
    {"TRAP",     Trap,           {},        none,   bwl, Word, none, none,    1, 1, {imm, 0, 0},                     fw::trap, Low4,          Hand,         kw | card,               {},      "Trap exception vector (0-15)"},
    {"TRAPCC",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x54FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPCS",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x55FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPEQ",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x57FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPF",    Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x51FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPGE",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x5CFC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPGT",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x5EFC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPHI",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x52FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPHS",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x54FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPLE",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x5FFC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPLO",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x55FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPLS",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x53FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPLT",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x5DFC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPMI",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x5BFC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPNE",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x56FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPPL",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x5AFC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPT",    Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x50FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPV",    Trapv,          {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                      fw::trapv, Fixed,         FixedWord,    opl | card,              {},      "Trap on overflow (V = 1)"},
    {"TRAPVC",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x58FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TRAPVS",   Trapcc,         {},        wl,     bwl, Word, none, none,    0, 1, {imm, 0, 0},                       0x59FC, Fixed,         Hand,         nocc | upper,            {},      {}},
    {"TST",      Tst,            {},        bwl,    bwl, Word, bwl,  bwl,     1, 1, {any, 0, 0},                       0x4A00, Size6Ea,       Hand,         kw | card,               {},      "Test operand against zero (sets N and Z)"},
    {"UNLK",     Unlk,           {},        none,   bwl, Word, none, none,    1, 1, {an, 0, 0},                        0x4E58, Low3,          RegisterLow,  kw | card,               {},      "Unlink stack frame"},
    {"UNPK",     Unpk,           {},        none,   bwl, Word, none, none,    3, 3, {dn|pdec, dn|pdec, imm},           0x8180, Other,         Hand,         kw | upper,              {},      {}},
    {"VSYNC",    no_class,       {},        none,   bwl, Word, none, none,    0, 0, {0, 0, 0},                         0x0000, ByHand,        Hand,         opl | rare | nocls,      {},      {}},
    {"WDDATA",   Wddata,         {},        bwl,    bwl, Word, none, none,    1, 1, {malt, 0, 0},                      0xFB00, Size6Ea,       Hand,         0,                       {},      {}},
    {"WDEBUG",   Wdebug,         {},        l,      bwl, Long, none, none,    1, 1, {ind|dsp, 0, 0},                   0xFBC0, Ea6,           Hand,         0,                       {},      {}},
    // Classes written with another row's spelling: the moves of USP, SR, CCR and the MAC registers.
    {"MOVE",     MoveUsp,        {},        l,      bwl, Long, none, none,    2, 2, {an, an, 0},                       0x4E60, Other,         Hand,         shared,                  {},      {}},
    {"MOVE",     MoveFromSr,     {},        w,      bwl, Word, none, none,    2, 2, {0, dalt, 0},                      0x40C0, Ea6,           Hand,         shared,                  {},      {}},
    {"MOVE",     MoveFromCcr,    {},        w,      bwl, Word, none, none,    2, 2, {0, dalt, 0},                      0x42C0, Ea6,           Hand,         shared,                  {},      {}},
    {"MOVE",     MoveToCcr,      {},        w,      bwl, Word, none, none,    2, 2, {dat, 0, 0},                       0x44C0, Ea6,           Hand,         shared,                  {},      {}},
    {"MOVE",     MoveToSr,       {},        w,      bwl, Word, none, none,    2, 2, {dat, 0, 0},                       0x46C0, Ea6,           Hand,         shared,                  {},      {}},
    {"MOVE",     MoveAcc,        {},        l,      bwl, Long, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         shared,                  {},      {}},
    {"MOVE",     MoveMacsr,      {},        l,      bwl, Long, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         shared,                  {},      {}},
    {"MOVE",     MoveMask,       {},        l,      bwl, Long, none, none,    2, 2, {0, 0, 0},                         0x0000, ByHand,        Hand,         shared,                  {},      {}},
});

// The opcode of a class's first row that is no alias, for hand code that
// builds on a class's word while compiling (ADD's D000, LEA's 41C0); 0 for
// a class of no row (ORI's word is 0 too: a user checks class_spelling).
constexpr std::uint16_t class_opcode(InstructionClass value) noexcept {
    // A linear scan from the front, with the first hit winning. The rows are sorted by spelling
    // and not by importance, so the answer for a class with several rows is the alphabetically
    // first one: Bcc gives BCC's 6400, Dbcc gives 54C8 and Ext gives 4880, not EXTB's 49C0. The
    // Bcc result therefore already contains condition 4 in bits 11-8, and a caller that wants
    // another condition has to clear those bits first. Inserting a row ahead of the present first
    // one changes the result without any compile error.
    for (const InstructionForm& form : form_rows) {
        // Three tests are needed. The classless test comes first because such rows store Illegal
        // as a filler value, and comparing that value would match BGND when Illegal is asked for.
        // The alias test matters for MOVE.Q, which sorts before MOVEQ, since '.' comes before 'Q'
        // in byte order; the other aliases stand after the rows they refer to. Rows that merely
        // repeat a word without naming an alias, such as BHS, are not filtered out and stay behind
        // BCC through their position.
        if (!form.has(form_flag::classless) && form.value == value && form.alias_of.empty()) {
            // The word comes back exactly as stored, with the fields still to be filled: for Add
            // the result is D000, and ADD.W D1,D0 needs 0040 for the size and 1 for the source on
            // top, giving D041. A stored 0 is returned like any other value and ends the search.
            // CinvCpush shows this: its first row is CINV with 0000, so the caller gets 0 even
            // though CINVA, the next row of that class, holds F418.
            return form.opcode;
        }
    }
    // Reached when no row passes the three tests. The value is not a distinct error mark, as 0 is
    // also what Move, Mac, Pmmu030 and other classes with a hand-built word return from a real
    // row. In a constant expression the 0 goes on silently into whatever is computed from it, so
    // adding register bits to it yields a word that looks like ORI. A static assertion on the
    // spelling search is the way to catch a class that has no row.
    return 0;
}

// The spelling of a class's first row that is no alias (MOVEQ, not MOVE.Q);
// empty for a class of no row.
constexpr std::string_view class_spelling(InstructionClass value) noexcept {
    // The same walk as in the opcode search, so for any class both functions report on the same
    // row and their results can be used as a pair. Keep the conditions identical when one of them
    // changes, otherwise a spelling could be joined with the word of another row. The order has
    // visible effects here too: Cmp2 yields CHK2, MulDivLong yields DIVSL and MoveUsp yields
    // MOVEUSP, because that row precedes the MOVE row of the same class at the end.
    for (const InstructionForm& form : form_rows) {
        // Skipping aliases gives the spelling that the alias column points to. For Moveq the scan
        // meets MOVE.Q first, passes over it because its alias is MOVEQ, and stops at MOVEQ. For
        // Bra and Bsr the sorted order alone would do, since B sorts before J. The classless test
        // keeps the FPU rows out as well: they all hold the value of Illegal, and without it the
        // answer for that class would depend on whichever of them came first.
        if (!form.has(form_flag::classless) && form.value == value && form.alias_of.empty()) {
            // The result is upper case and has no size suffix added, in the form the table stores.
            // The array has static storage and its spellings come from string literals, so the
            // view stays valid for the life of the program and may be kept in another compile-time
            // table without copying the characters. One spelling does not lead back to one class:
            // MoveFromSr and MoveToSr both yield MOVE, as does Move itself, so this cannot serve
            // as a unique key.
            return form.spelling;
        }
    }
    // An empty view is an unambiguous answer, since every row has a non-empty spelling. That makes
    // this function the one to ask whether a class is present at all: for Ori it returns ORI while
    // the opcode search returns 0, and for a class without a row both come back empty-handed. A
    // class whose rows were all aliases or classless would end here as well, so at least one plain
    // row is needed for a class to be found.
    return {};
}

}  // namespace m68k::form_rows_table
