#pragma once

// The instructions the 68020 added and the later 680x0 CPUs keep: the
// bit-field group, CAS and CAS2, CHK2 and CMP2, the long multiply and
// divide forms, PACK and UNPK, TRAPcc, EXTB, RTM and CALLM. Each family
// encoder works on one EncodeCall, so that an instruction record rebuilt as
// a statement goes through the same code.

#include <cstdint>
#include <string_view>

#include "asm-core/src/isa/m68000_support.hpp"

namespace asm_core {

// BFTST, BFCHG, BFCLR, BFSET: `opcode` is the first word without its EA.
void encode_bitfield_op(const EncodeCall& call, std::uint16_t opcode, EaModeMask mask);
// BFEXTU, BFEXTS, BFFFO: EA{offset:width},Dn.
void encode_bitfield_extract(const EncodeCall& call, std::uint16_t opcode);
// BFINS Dn,EA{offset:width}.
void encode_bfins(const EncodeCall& call);
void encode_chk2_cmp2(const EncodeCall& call, bool chk2);
// `quad` selects the 64-bit dividend of DIVS.L / DIVU.L with a register
// pair; DIVSL / DIVUL keep a 32-bit dividend.
void encode_long_divide(const EncodeCall& call, bool is_signed, bool quad);
void encode_long_multiply(const EncodeCall& call, bool is_signed);
void encode_pack_unpk(const EncodeCall& call, bool unpack);
void encode_trapcc(const EncodeCall& call, std::uint8_t condition);
void encode_callm(const EncodeCall& call);

} // namespace asm_core
