#pragma once

// The instructions the 68020 added and the later 680x0 CPUs keep: the
// bit-field group, CAS and CAS2, CHK2 and CMP2, the long multiply and
// divide forms, PACK and UNPK, TRAPcc, EXTB, RTM and CALLM. Each family
// encoder works on one EncodeCall, so that an instruction record rebuilt as
// a statement goes through the same code.

#include <cstdint>
#include <string_view>

#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/isa/m68000_support.hpp"

namespace asm_core {

// Whether a multiply, divide or remainder row is the signed one: each
// writes S after its three-letter stem (MULS, DIVSL, REMS), its unsigned
// twin U.
constexpr bool signed_arithmetic(const m68k::InstructionForm& form) noexcept {
    return form.spelling.size() > 3 && form.spelling[3] == 'S';
}

// Whether a row of the long multiply and divide class is a divide (DIVSL,
// REMU): the divide's word sets bit 6, the multiply's has it clear.
constexpr bool long_divide_form(const m68k::InstructionForm& form) noexcept {
    return form.value == m68k::InstructionClass::MulDivLong && (form.opcode & 0x0040) != 0;
}

// The bit-field words: `opcode` is the first word without its EA, `mask`
// the modes that EA may take.
// BFTST, BFCHG, BFCLR, BFSET: EA{offset:width}.
void encode_bitfield_op(const EncodeCall& call, std::uint16_t opcode, EaModeMask mask);
// BFEXTU, BFEXTS, BFFFO: EA{offset:width},Dn.
void encode_bitfield_extract(const EncodeCall& call, std::uint16_t opcode, EaModeMask mask);
// BFINS Dn,EA{offset:width}.
void encode_bfins(const EncodeCall& call, std::uint16_t opcode, EaModeMask mask);
// `opcode` is the first word with its size field (10-9) clear.
void encode_chk2_cmp2(const EncodeCall& call, std::uint16_t opcode, bool chk2);
// `quad` selects the 64-bit dividend of DIVS.L / DIVU.L with a register
// pair; DIVSL / DIVUL keep a 32-bit dividend.
void encode_long_divide(const EncodeCall& call, bool is_signed, bool quad);
void encode_long_multiply(const EncodeCall& call, bool is_signed);
// `opcode` is PACK's or UNPK's word with its registers clear.
void encode_pack_unpk(const EncodeCall& call, std::uint16_t opcode);
void encode_trapcc(const EncodeCall& call, std::uint8_t condition);
void encode_callm(const EncodeCall& call, std::uint16_t opcode);

} // namespace asm_core
