#pragma once

// The size-optimisation word and the tokens that set and clear its bits
// (RMAC-style +On / ~On, Devpac-style On+ / On-, and vasm-style option names).

#include <cstdint>
#include <string_view>

#include "asm-core/src/source/dialect.hpp"

namespace asm_core {

// One bit per allowed rewrite; bits 19 to 31 are never set.
using SizeOptFlags = std::uint32_t;

// The rewrites, by their bit in the word. The numbers are fixed: "+On" and
// "~On" name bit n directly (n up to 9).
enum class SizeOpt : std::uint8_t {
    AbsoluteWord = 0,          // an absolute address that fits takes the word form
    MoveqLong = 1,             // MOVE.L #-128..127,Dn as MOVEQ
    ShortBranches = 2,         // an unsized branch may take the short form
    ZeroDisplacement = 3,      // 0(An) as (An)
    LeaToQuick = 4,            // LEA 1..8(An),An as ADDQ
    WordDisplacements = 5,     // a displacement that fits takes the word form
    BranchToNextAsNop = 6,     // a branch to the next instruction as NOP
    ClrToMoveq = 7,            // CLR.L Dn as MOVEQ #0
    AddressQuick = 8,          // ADD / SUB #1..8,An as ADDQ / SUBQ
    AddaToLea = 9,             // ADDA / SUBA #d16,An as LEA d16(An),An
    CmpZeroToTst = 10,         // CMP / OR / EOR #0,Dn as TST
    MoveZeroToSuba = 11,       // MOVEA #0,An as SUBA An,An
    ImmediateQuick = 12,       // ADD / SUB #1..8 elsewhere as ADDQ / SUBQ
    JumpToBranch = 13,         // JMP / JSR to a near label as BRA / BSR, and
                               // MOVEM.L (An)+ of one or two address registers
                               // as MOVEA
    AddaLongToWord = 14,       // ADDA.L / SUBA.L #d16,An as the word form
    LeaToQuickDevpac = 15,     // the LEA rewrite under Devpac's own number
    AbsoluteToPcRelative = 16, // an absolute label of the section as d16(PC)
    CmpaLongToWord = 17,       // CMPA.L #d16,An as CMPA.W
    MovemSingleToMove = 18,    // MOVEM of one register as MOVE
};

constexpr SizeOptFlags size_opt_bit(SizeOpt opt) noexcept {
    return SizeOptFlags{1} << static_cast<unsigned>(opt);
}

constexpr bool has_size_opt(SizeOptFlags word, SizeOpt opt) noexcept {
    return (word & size_opt_bit(opt)) != 0;
}

// What the default assembly options hold (and "phxass" installs).
inline constexpr SizeOptFlags standard_size_opts = 0x73FEF;

// The dialect's default word.
SizeOptFlags default_size_opts(Dialect dialect) noexcept;

// The word that "O+", "+O", "OALL" and "+OALL" install.
SizeOptFlags all_size_opts(Dialect dialect) noexcept;

// Applies one token to `word` in place; false (word unchanged) when the token
// is not recognised. `from_directive` is set for tokens of an OPT directive,
// where named options are only understood in the Vasm dialect.
bool apply_size_opt_token(SizeOptFlags& word, std::string_view token, Dialect dialect,
                          bool from_directive);

// A --size-opt token.
bool parse_size_opt_arg(SizeOptFlags& word, std::string_view token, Dialect dialect);

// A token of an OPT directive.
bool parse_size_opt_directive(SizeOptFlags& word, std::string_view token, Dialect dialect);

}  // namespace asm_core
