/*
 * Turns an already classified 680x0 or ColdFire instruction into operands, an operand size and,
 * where the class alone does not settle it, a mnemonic. apply_instruction_rule switches on the
 * class stored in the builder's output and hands the builder to one rule, which picks fields out
 * of the opcode word and reads further words as it needs them. All reads share the builder's
 * cursor, so they must happen in instruction stream order: a rule's own extension or immediate
 * words come before those of its effective address. A rule returns false for an encoding it
 * refuses, and classes without a case here go on to apply_system_rule.
 */
#include "680x0/src/decode/instruction_rules.hpp"

#include "680x0/src/decode/instruction_class.hpp"

namespace m68k {

namespace {

using Builder = InstructionBuilder;
using enum OperandKind;

Operand reg_operand(OperandKind kind, unsigned reg) noexcept {
    return Operand::with_reg(kind, reg);
}

// Reverses the 16 bits of a MOVEM mask, which the predecrement form stores
// with A7 in bit 0.
std::uint16_t reverse_mask(std::uint16_t mask) noexcept {
    // Bit n moves to bit 15 - n, so 0x0001 (A7 in the predecrement form) becomes 0x8000, the place
    // A7 has in the normal order.
    std::uint16_t reversed = 0;
    for (unsigned bit = 0; bit < 16; ++bit) {
        if (((mask >> bit) & 1u) != 0) {
            reversed = static_cast<std::uint16_t>(reversed | (0x8000u >> bit));
        }
    }
    return reversed;
}

// ---- Data movement ----

// The size field of MOVE (bits 13-12): 1 byte, 3 word, 2 long.
struct MoveSize {
    // Width of the data when the source is an immediate, passed on to the effective address
    // decoder.
    unsigned immediate_bytes;
    OpSize size;
};

// This coding differs from the 0 byte, 1 word, 2 long field that most other instructions use, so
// op_size_of_field does not fit here. For example 0x2200 has 2 in bits 13-12 and is a long move.
MoveSize move_size(std::uint16_t w) noexcept {
    switch ((w >> 12) & 3u) {
    case 1: return {1, OpSize::Byte};
    case 2: return {4, OpSize::Long};
    default: return {2, OpSize::Word};
    }
}

bool rule_move(Builder& b) {
    const MoveSize size = move_size(b.w);
    // The source is decoded into a local first because both operands may have extension words and
    // those of the source come first. Two calls inside one argument list would have no fixed order
    // in C++.
    const Operand source = b.ea(size.immediate_bytes);
    // The destination field holds the register in bits 11-9 and the mode in bits 8-6, the reverse
    // of the source field, so it cannot go through b.ea.
    b.add(source, decode_effective_address(b.cursor, (b.w >> 6) & 7u, b.rx(),
                                           size.immediate_bytes, b.cpu));
    b.sized(size.size);
    return true;
}

bool rule_movea(Builder& b) {
    const MoveSize size = move_size(b.w);
    b.add(b.ea(size.immediate_bytes), Operand::address_register(b.rx()));
    b.sized(size.size);
    return true;
}

bool rule_moveq(Builder& b) {
    // The 8-bit value is widened with its sign to 32 bits: 0x70FF gives 0xFFFFFFFF for D0.
    b.add(Operand::immediate(static_cast<std::uint32_t>(sign_extend_byte(b.w))),
          Operand::data_register(b.rx()));
    return true;
}

bool rule_movem(Builder& b) {
    // The register mask follows the opcode directly, so it is read before the extension words of
    // the memory operand.
    const std::uint16_t mask = b.word();
    const bool is_long = b.bit(6);
    const unsigned bytes = is_long ? 4 : 2;
    // Bit 10 set means memory to registers. The mask is in normal order there, since predecrement
    // exists only for storing registers.
    if (b.bit(10)) {
        const Operand source = b.ea(bytes);
        b.add(source, Operand::with_word(RegisterList, mask));
    } else if (b.mode() == 4) {
        // Only the predecrement store has its mask reversed, so that every RegisterList operand
        // carries D0 in bit 0 and A7 in bit 15.
        b.add(Operand::with_word(RegisterList, reverse_mask(mask)),
              reg_operand(PreDecrement, b.ry()));
    } else {
        b.add(Operand::with_word(RegisterList, mask));
        b.add(b.ea(bytes));
    }
    b.sized(is_long ? OpSize::Long : OpSize::Word);
    return true;
}

bool rule_movep(Builder& b) {
    const std::int32_t disp = sign_extend_word(b.word());
    const Operand memory = Operand::displacement(b.ry(), disp);
    // Bit 7 gives the direction, set for register to memory, and bit 6 the size. The memory side
    // is always an address register with a 16-bit displacement.
    if (b.bit(7)) {
        b.add(Operand::data_register(b.rx()), memory);
    } else {
        b.add(memory, Operand::data_register(b.rx()));
    }
    b.sized(b.bit(6) ? OpSize::Long : OpSize::Word);
    return true;
}

bool rule_move_usp(Builder& b) {
    const Operand usp = Operand::of_kind(UserStackPointer);
    // Bit 3 set copies the user stack pointer to the address register; clear copies the other way.
    if (b.bit(3)) {
        b.add(usp, Operand::address_register(b.ry()));
    } else {
        b.add(Operand::address_register(b.ry()), usp);
    }
    return true;
}

// MOVE from or to SR and CCR: the register on its side, a word operand.
bool rule_move_status(Builder& b, OperandKind status, bool to_status) {
    const Operand operand = b.ea(2);
    if (to_status) {
        b.add(operand, Operand::of_kind(status));
    } else {
        b.add(Operand::of_kind(status), operand);
    }
    b.sized(OpSize::Word);
    return true;
}

bool rule_moves(Builder& b) {
    // The extension word holds the general register (bit 15 selects address or data, bits 14-12
    // the number) and the direction in bit 11. It comes before the extension words of the memory
    // operand.
    const std::uint16_t x = b.word();
    const Operand memory = b.ea(immediate_bytes_of_size(b.s()));
    const Operand reg = Operand::general_register((x & 0x8000u) != 0, (x >> 12) & 7u);
    if ((x & 0x0800u) != 0) {
        b.add(reg, memory);
    } else {
        b.add(memory, reg);
    }
    // Size field 3 has no operand size, so the size is left unset in that case.
    if (b.s() != 3) b.sized(op_size_of_field(b.s()));
    return true;
}

bool rule_movec(Builder& b) {
    // The extension word names both registers: the general one in bits 15-12 and the control
    // register code in bits 11-0. The direction is in bit 0 of the opcode itself.
    const std::uint16_t x = b.word();
    const Operand reg = Operand::general_register((x & 0x8000u) != 0, (x >> 12) & 7u);
    const Operand control =
        Operand::with_word(ControlRegister, static_cast<std::uint16_t>(x & 0x0FFFu));
    if (b.bit(0)) {
        b.add(reg, control);
    } else {
        b.add(control, reg);
    }
    return true;
}

bool rule_move16(Builder& b) {
    const unsigned form = (b.w >> 3) & 31u;
    if (form == 4) {
        // The opcode has room for one register only; the second is in bits 14-12 of the extension
        // word.
        const std::uint16_t x = b.word();
        b.add(reg_operand(PostIncrement, b.ry()), reg_operand(PostIncrement, (x >> 12) & 7u));
        return true;
    }
    const Operand absolute = Operand::with_value(AbsoluteLong, b.long_word());
    switch (form) {
    case 5: b.add(reg_operand(AddressIndirect, b.ry()), absolute); break;
    case 6: b.add(absolute, reg_operand(AddressIndirect, b.ry())); break;
    case 7: b.add(reg_operand(PostIncrement, b.ry()), absolute); break;
    default: b.add(absolute, reg_operand(PostIncrement, b.ry())); break;
    }
    return true;
}

bool rule_move_extend(Builder& b) {
    // Sign and zero extension share this rule. The size names the source, and bit 6 chooses
    // between word and byte.
    const bool word = b.bit(6);
    b.add(b.ea(word ? 2 : 1), Operand::data_register(b.rx()));
    b.sized(word ? OpSize::Word : OpSize::Byte);
    return true;
}

bool rule_mov3q(Builder& b) {
    if ((b.w & 0x3Fu) >= 58) return false;  // mode 7 with register 2 to 7
    // The three-bit field holds 1 to 7 directly, and 0 stands for -1, which is stored as
    // 0xFFFFFFFF.
    const std::uint32_t value = b.rx() == 0 ? 0xFFFFFFFFu : b.rx();
    b.add(Operand::immediate(value), b.ea(4));
    return true;
}

// A MAC register move: the register R on the side bit 7 names.
bool rule_mac_register_move(Builder& b, const Operand& mac_register) {
    if (b.bit(7)) {
        b.add(mac_register, Operand::data_register(b.ry()));
    } else {
        b.add(Operand::data_register(b.ry()), mac_register);
    }
    b.sized(OpSize::Long);
    return true;
}

// Values 5 and 7 must be tested before the field is cut to two bits, because otherwise they would
// read as accumulators 1 and 3.
Operand accumulator_register(std::uint16_t w) noexcept {
    const unsigned rx = (w >> 9) & 7u;
    if (rx == 5) return Operand::of_kind(AccumulatorExt01);
    if (rx == 7) return Operand::of_kind(AccumulatorExt23);
    return reg_operand(Accumulator, (w >> 9) & 3u);
}

bool rule_movclr(Builder& b) {
    b.add(reg_operand(Accumulator, (b.w >> 9) & 3u), Operand::data_register(b.ry()));
    b.sized(OpSize::Long);
    return true;
}

bool rule_exg(Builder& b) {
    // Bits 7-3 tell the register kinds apart: two data registers, two address registers, or a data
    // register with an address register. In the mixed form the data register is in bits 11-9.
    switch ((b.w >> 3) & 31u) {
    case 0b01000:
        b.add(Operand::data_register(b.rx()), Operand::data_register(b.ry()));
        break;
    case 0b01001:
        b.add(Operand::address_register(b.rx()), Operand::address_register(b.ry()));
        break;
    default:
        b.add(Operand::data_register(b.rx()), Operand::address_register(b.ry()));
        break;
    }
    return true;
}

bool rule_ext(Builder& b) {
    // Bit 8 marks the byte to long form, which needs its own mnemonic. Without it, bit 6 chooses
    // between byte to word and word to long.
    if (b.bit(8)) b.mnemonic("EXTB");
    b.add(Operand::data_register(b.ry()));
    b.sized(b.bit(8) || b.bit(6) ? OpSize::Long : OpSize::Word);
    return true;
}

bool rule_link(Builder& b) {
    b.add(Operand::address_register(b.ry()));
    // Opcodes 0x4808 to 0x480F are the form with a 32-bit displacement. Any other LINK has a
    // 16-bit one, which is widened with its sign because it is normally negative to reserve stack
    // space.
    if (b.w >= 0x4808 && b.w <= 0x480F) {
        b.add(Operand::immediate(b.long_word()));
        b.sized(OpSize::Long);
    } else {
        b.add(Operand::immediate(sign_extended_word(b.word())));
    }
    return true;
}

// ---- Arithmetic and logic ----

bool rule_register_and_ea(Builder& b) {
    const Operand operand = b.ea(immediate_bytes_of_size(b.s()));
    // Bit 8 is the direction: set makes the data register the source and the effective address the
    // destination.
    if (b.bit(8)) {
        b.add(Operand::data_register(b.rx()), operand);
    } else {
        b.add(operand, Operand::data_register(b.rx()));
    }
    b.sized(op_size_of_field(b.s()));
    return true;
}

// CMP always has the data register as its second operand. Bit 8 set in the same opcode group
// belongs to EOR, so no direction test is needed.
bool rule_cmp(Builder& b) {
    b.add(b.ea(immediate_bytes_of_size(b.s())), Operand::data_register(b.rx()));
    b.sized(op_size_of_field(b.s()));
    return true;
}

bool rule_eor(Builder& b) {
    b.add(Operand::data_register(b.rx()));
    b.add(b.ea(immediate_bytes_of_size(b.s())));
    b.sized(op_size_of_field(b.s()));
    return true;
}

bool rule_address_arithmetic(Builder& b) {
    // These have no byte form, so bit 8 alone gives the size.
    const bool is_long = b.bit(8);
    b.add(b.ea(is_long ? 4 : 2), Operand::address_register(b.rx()));
    b.sized(is_long ? OpSize::Long : OpSize::Word);
    return true;
}

// ADDI, SUBI, CMPI, ANDI, ORI, EORI; the logic forms also reach CCR and SR.
bool rule_immediate(Builder& b, bool status_forms) {
    std::uint32_t value = 0;
    switch (b.s()) {
    // A byte immediate still takes a whole word in the stream, and only its low byte counts.
    case 0: value = b.word() & 0xFFu; break;
    case 2: value = b.long_word(); break;
    default: value = b.word(); break;
    }
    b.add(Operand::immediate(value));
    // Mode 7 with register 4 would be an immediate as destination, so the logic instructions reuse
    // it for the status registers: 0x003C is ORI to CCR and 0x007C is ORI to SR. No effective
    // address is decoded in that case.
    if (status_forms && b.mode() == 7 && b.ry() == 4 && b.s() <= 1) {
        b.add(Operand::of_kind(b.s() == 0 ? ConditionCodes : StatusRegister));
    } else {
        b.add(b.ea(immediate_bytes_of_size(b.s())));
    }
    b.sized(op_size_of_field(b.s()));
    return true;
}

// A three-bit count of 0 means 8, since a count of zero would be of no use. ADDQ, SUBQ and the
// shifts by an immediate count all rely on this.
Operand quick_count(unsigned field) noexcept { return Operand::immediate(field == 0 ? 8 : field); }

bool rule_quick(Builder& b) {
    b.add(quick_count(b.rx()));
    b.add(b.ea(immediate_bytes_of_size(b.s())));
    b.sized(op_size_of_field(b.s()));
    return true;
}

// ADDX, SUBX, ABCD, SBCD, PACK, UNPK: registers or predecrement pairs.
void add_register_or_predecrement_pair(Builder& b) {
    // Bit 3 sets the kind of both operands together, so they are never mixed. The source is in
    // bits 2-0 and the destination in bits 11-9.
    const OperandKind kind = b.bit(3) ? PreDecrement : DataRegister;
    b.add(reg_operand(kind, b.ry()), reg_operand(kind, b.rx()));
}

bool rule_extended_arithmetic(Builder& b) {
    add_register_or_predecrement_pair(b);
    b.sized(op_size_of_field(b.s()));
    return true;
}

bool rule_bcd(Builder& b) {
    add_register_or_predecrement_pair(b);
    b.sized(OpSize::Byte);
    return true;
}

// The adjustment word is read to move the cursor past it, but it is not added as an operand.
bool rule_pack(Builder& b) {
    (void)b.word();  // the adjustment
    add_register_or_predecrement_pair(b);
    return true;
}

bool rule_single_operand(Builder& b) {
    b.add(b.ea(immediate_bytes_of_size(b.s())));
    b.sized(op_size_of_field(b.s()));
    return true;
}

bool rule_byte_operand(Builder& b) {
    b.add(b.ea(1));
    b.sized(OpSize::Byte);
    return true;
}

bool rule_word_multiply_divide(Builder& b) {
    b.add(b.ea(2), Operand::data_register(b.rx()));
    b.sized(OpSize::Word);
    return true;
}

bool rule_cmpm(Builder& b) {
    // Both operands are postincrement, with the source register in bits 2-0 and the destination in
    // bits 11-9.
    b.add(reg_operand(PostIncrement, b.ry()), reg_operand(PostIncrement, b.rx()));
    b.sized(op_size_of_field(b.s()));
    return true;
}

bool rule_chk(Builder& b) {
    // CHK has its own size coding: bit 7 set is the word form, clear the long form.
    const bool word = b.bit(7);
    b.add(b.ea(word ? 2 : 4), Operand::data_register(b.rx()));
    b.sized(word ? OpSize::Word : OpSize::Long);
    return true;
}

bool rule_long_multiply_divide(Builder& b) {
    // Address registers and the unassigned mode 7 encodings are refused before the extension word
    // is read, so the cursor has not moved.
    if (b.mode() == 1 || (b.mode() == 7 && b.ry() >= 5)) return false;
    const std::uint16_t x = b.word();
    b.add(b.ea(4));
    const unsigned low = (x >> 12) & 7u;  // Dl, or Dq of a divide
    const unsigned high = x & 7u;         // Dh, or Dr of a divide
    const bool is_signed = (x & 0x0800u) != 0;
    const bool wide = (x & 0x0400u) != 0;
    // Bit 6 of the opcode separates divide from multiply. The signedness and the 64-bit flag are
    // in bits 11 and 10 of the extension word, which is why the mnemonic can be set only now.
    if (!b.bit(6)) {
        b.mnemonic(is_signed ? "MULS.L" : "MULU.L");
        b.add(wide ? Operand::register_pair(high, low) : Operand::data_register(low));
    } else if (wide) {
        b.mnemonic(is_signed ? "DIVS.L" : "DIVU.L");
        b.add(Operand::register_pair(high, low));
    } else if (high != low) {
        b.mnemonic(is_signed ? "DIVSL.L" : "DIVUL.L");
        b.add(Operand::register_pair(high, low));
    } else {
        b.mnemonic(is_signed ? "DIVS.L" : "DIVU.L");
        b.add(Operand::data_register(low));
    }
    b.sized(OpSize::Long);
    return true;
}

// CMP2 and CHK2 take only a control addressing mode; any other operand, or
// stray bits in the extension word, is shown as the opcode word.
bool rule_cmp2(Builder& b) {
    const std::uint16_t x = b.word();
    // The two instructions share their opcodes and differ only in bit 11 of the extension word.
    if ((x & 0x0800u) != 0) b.mnemonic("CHK2");
    const unsigned size_field = (b.w >> 9) & 3u;
    // The operand is decoded even if it is then replaced by the opcode word, so its extension
    // words are consumed either way.
    const Operand bounds = b.ea(immediate_bytes_of_size(size_field));
    bool control = false;
    switch (bounds.kind) {
    case AddressIndirect:
    case Displacement:
    case Indexed:
    case AbsoluteShort:
    case AbsoluteLong:
    case PcDisplacement:
    case PcIndexed: control = true; break;
    default: break;
    }
    b.add(control && (x & 0x07FFu) == 0 ? bounds : Operand::data_word(b.w));
    b.add(Operand::general_register((x & 0x8000u) != 0, (x >> 12) & 7u));
    b.sized(op_size_of_field(size_field));
    return true;
}

bool rule_cas(Builder& b) {
    const unsigned size_field = (b.w >> 9) & 3u;  // 1 byte, 2 word, 3 long
    if (size_field == 0) return false;
    const std::uint16_t x = b.word();
    // CAS counts its sizes from 1, so subtracting 1 gives the 0 byte, 1 word, 2 long coding the
    // helpers take. The zero test above keeps this from wrapping around.
    b.add(b.ea(immediate_bytes_of_size(size_field - 1)));
    // The mask keeps the update register in bits 8-6 and the compare register in bits 2-0, both at
    // their place in the extension word. For example 0x0083 means Du is D2 and Dc is D3.
    b.add(Operand::data_word(static_cast<std::uint16_t>(x & 0x01C7u)));
    b.sized(op_size_of_field(size_field - 1));
    return true;
}

bool rule_cas2(Builder& b) {
    const unsigned size_field = (b.w >> 9) & 3u;
    // CAS2 exists for word (2) and long (3) only.
    if (size_field < 2) return false;
    const std::uint16_t x1 = b.word();
    const std::uint16_t x2 = b.word();
    // Du1, Dc1, Du2, Dc2 in one word; then Rn1 (with its D/A bit) and Rn2.
    const auto data_registers = static_cast<std::uint16_t>(
        (((x1 >> 6) & 7u) << 12) | ((x1 & 7u) << 8) | (((x2 >> 6) & 7u) << 4) | (x2 & 7u));
    // The second D/A bit goes to bit 7, apart from its register number in bits 2-0. With x1 =
    // 0x9083 and x2 = 0x2105 the data registers pack to 0x2345 and the address registers to
    // 0x9002.
    const auto address_registers = static_cast<std::uint16_t>(
        (x1 & 0xF000u) | (((x2 >> 15) & 1u) << 7) | ((x2 >> 12) & 7u));
    b.add(Operand::data_word(data_registers), Operand::data_word(address_registers));
    b.sized(size_field == 2 ? OpSize::Word : OpSize::Long);
    return true;
}

// ---- Shifts, bit operations, bit fields ----

bool rule_shift(Builder& b) {
    // Size field 3 marks the memory form, which shifts one word by exactly one bit and has no
    // count in the opcode.
    if (b.s() == 3) {
        b.add(Operand::immediate(1));
        b.add(b.ea(2));
        b.sized(OpSize::Word);
        return true;
    }
    // Bit 5 chooses where the count comes from: set, bits 11-9 name a data register; clear, they
    // are the count itself, with 0 read as 8.
    b.add(b.bit(5) ? Operand::data_register(b.rx()) : quick_count(b.rx()),
          Operand::data_register(b.ry()));
    b.sized(op_size_of_field(b.s()));
    return true;
}

bool rule_bit_operation(Builder& b) {
    if (b.bit(8)) {
        b.add(Operand::data_register(b.rx()));
    } else {
        // The bit number comes before any extension words of the target, so it must be read first.
        b.add(Operand::immediate(b.word() & 0xFFu));
    }
    const Operand target = b.ea(1);
    b.add(target);
    // The size follows from the target and not from the opcode: bits are numbered within 32 bits
    // in a data register and within one byte elsewhere.
    b.sized(target.kind == DataRegister ? OpSize::Long : OpSize::Byte);
    return true;
}

bool rule_bit_field(Builder& b) {
    const std::uint16_t x = b.word();
    const Operand field = b.ea(4);
    const Operand reg = Operand::data_register((x >> 12) & 7u);
    // The class decides the role of the register in bits 14-12 of the extension word: destination
    // for the extracts and BFFFO, source for BFINS, and not an operand for the rest.
    switch (b.out.instruction_class) {
    case InstructionClass::Bfextu:
    case InstructionClass::Bfexts:
    case InstructionClass::Bfffo: b.add(field, reg); break;
    case InstructionClass::Bfins: b.add(reg, field); break;
    default: b.add(field); break;
    }
    return true;
}

// ---- Program flow ----

std::uint32_t branch_base(const Builder& b) noexcept { return b.cursor.address + 2u; }

bool rule_branch(Builder& b) {
    const unsigned low_byte = b.w & 0xFFu;
    std::uint32_t disp = 0;
    // The low byte 0xFF announces a 32-bit displacement, but on the 68000 and 68010 it is an
    // ordinary byte displacement of -1 and must fall through to the last branch.
    if (low_byte == 0xFF && b.cpu != CpuKind::M68000 && b.cpu != CpuKind::M68010) {
        disp = b.long_word();
    } else if (low_byte == 0) {
        disp = sign_extended_word(b.word());
    } else {
        // Backward branches work through unsigned wraparound: low byte 0xFE becomes 0xFFFFFFFE,
        // and added to a base of 0x1002 it gives 0x1000, a branch to itself.
        disp = static_cast<std::uint32_t>(sign_extend_byte(b.w));
    }
    // BRA and BSR come through here as well but are unconditional, so only Bcc takes its mnemonic
    // from the condition in bits 11-8.
    if (b.out.instruction_class == InstructionClass::Bcc) {
        b.mnemonic(condition_mnemonic(InstructionClass::Bcc, (b.w >> 8) & 15u));
    }
    b.add(Operand::with_value(BranchTarget, branch_base(b) + disp));
    return true;
}

bool rule_dbcc(Builder& b) {
    const std::uint32_t disp = sign_extended_word(b.word());
    b.mnemonic(condition_mnemonic(InstructionClass::Dbcc, (b.w >> 8) & 15u));
    b.add(Operand::data_register(b.ry()), Operand::with_value(BranchTarget, branch_base(b) + disp));
    return true;
}

bool rule_scc(Builder& b) {
    // ColdFire sets a data register only.
    if (b.cpu == CpuKind::ColdFire && b.mode() != 0) return false;
    b.mnemonic(condition_mnemonic(InstructionClass::Scc, (b.w >> 8) & 15u));
    b.add(b.ea(1));
    return true;
}

bool rule_control_transfer(Builder& b) {
    b.add(b.ea(4));
    return true;
}

bool rule_no_operands(Builder&) { return true; }

bool rule_trapcc(Builder& b) {
    b.mnemonic(condition_mnemonic(InstructionClass::Trapcc, (b.w >> 8) & 15u));
    // The low three bits say what follows the opcode: 2 a word, 3 a long word, 4 nothing. For
    // other values the rule returns false with the mnemonic already set.
    switch (b.w & 7u) {
    case 2:
        b.add(Operand::immediate(b.word()));
        b.sized(OpSize::Word);
        return true;
    case 3:
        b.add(Operand::immediate(b.long_word()));
        b.sized(OpSize::Long);
        return true;
    case 4: return true;
    default: return false;
    }
}

bool rule_tpf(Builder& b) {
    // Only these two opcodes carry data after them; the remaining form is the opcode word alone.
    if (b.w == 0x51FA) {
        b.add(Operand::immediate(b.word()));
        b.sized(OpSize::Word);
    } else if (b.w == 0x51FB) {
        b.add(Operand::immediate(b.long_word()));
        b.sized(OpSize::Long);
    }
    return true;
}

}  // namespace

// The class must be set before the call, since the choice of rule rests on it alone. False means
// the encoding was refused, and the builder may then already hold a changed mnemonic. The function
// is noexcept, so an exception leaving a rule would end the program.
bool apply_instruction_rule(InstructionBuilder& b) noexcept {
    using enum InstructionClass;
    switch (b.out.instruction_class) {
    case Move: return rule_move(b);
    case Movea: return rule_movea(b);
    case Moveq: return rule_moveq(b);
    case Movem: return rule_movem(b);
    case Movep: return rule_movep(b);
    case MoveUsp: return rule_move_usp(b);
    case MoveFromSr: return rule_move_status(b, StatusRegister, false);
    case MoveFromCcr: return rule_move_status(b, ConditionCodes, false);
    case MoveToCcr: return rule_move_status(b, ConditionCodes, true);
    case MoveToSr: return rule_move_status(b, StatusRegister, true);
    case Moves: return rule_moves(b);
    case Movec: return rule_movec(b);
    case Move16: return rule_move16(b);
    case MoveSignExtend:
    case MoveZeroExtend: return rule_move_extend(b);
    case Mov3q: return rule_mov3q(b);
    case MoveAcc: return rule_mac_register_move(b, accumulator_register(b.w));
    case MoveMacsr: return rule_mac_register_move(b, Operand::of_kind(MacStatus));
    case MoveMask: return rule_mac_register_move(b, Operand::of_kind(MacMask));
    case Movclr: return rule_movclr(b);
    case Lea:
        // LEA works on the address and not on the data there, so no operand size is set.
        b.add(b.ea(4), Operand::address_register(b.rx()));
        return true;
    case Pea:
    case Jmp:
    case Jsr: return rule_control_transfer(b);
    case Swap:
        b.add(Operand::data_register(b.ry()));
        return true;
    case Exg: return rule_exg(b);
    case Ext: return rule_ext(b);
    case Link: return rule_link(b);
    case Unlk:
        b.add(Operand::address_register(b.ry()));
        return true;

    case Add:
    case Sub:
    case And:
    case Or: return rule_register_and_ea(b);
    case Cmp: return rule_cmp(b);
    case Eor: return rule_eor(b);
    case Adda:
    case Suba:
    case Cmpa: return rule_address_arithmetic(b);
    case Addi:
    case Subi:
    case Cmpi: return rule_immediate(b, false);
    // Only the three logic instructions pass true, because the arithmetic ones have no CCR or SR
    // form.
    case Andi:
    case Ori:
    case Eori: return rule_immediate(b, true);
    case Addq:
    case Subq: return rule_quick(b);
    case Addx:
    case Subx: return rule_extended_arithmetic(b);
    case Abcd:
    case Sbcd: return rule_bcd(b);
    case Pack:
    case Unpk: return rule_pack(b);
    case Not:
    case Neg:
    case Negx:
    case Clr:
    case Tst: return rule_single_operand(b);
    case Nbcd:
    case Tas: return rule_byte_operand(b);
    case Mulu:
    case Muls:
    case Divu:
    case Divs: return rule_word_multiply_divide(b);
    case Cmpm: return rule_cmpm(b);
    case Chk: return rule_chk(b);
    case MulDivLong: return rule_long_multiply_divide(b);
    case Cmp2: return rule_cmp2(b);
    case Cas: return rule_cas(b);
    case Cas2: return rule_cas2(b);

    case Lsl:
    case Lsr:
    case Asl:
    case Asr:
    case Rol:
    case Ror:
    case Roxl:
    case Roxr: return rule_shift(b);
    case Btst:
    case Bset:
    case Bclr:
    case Bchg: return rule_bit_operation(b);
    case Bfextu:
    case Bfexts:
    case Bfchg:
    case Bfclr:
    case Bfins:
    case Bfset:
    case Bftst:
    case Bfffo: return rule_bit_field(b);

    case Bra:
    case Bsr:
    case Bcc: return rule_branch(b);
    case Dbcc: return rule_dbcc(b);
    case Scc: return rule_scc(b);
    case Rts:
    case Rtr:
    case Rte:
    case Trapv:
    case Nop:
    case Reset:
    case Halt:
    case Pulse: return rule_no_operands(b);
    case Rtd:
        // The 16-bit stack displacement is signed, so it is widened with its sign.
        b.add(Operand::immediate(sign_extended_word(b.word())));
        return true;
    case Trap:
        // The trap number is in the low four bits of the opcode, giving 0 to 15 without an
        // extension word.
        b.add(Operand::immediate(b.w & 15u));
        return true;
    case Bkpt:
        b.add(Operand::immediate(b.w & 7u));
        return true;
    case Stop:
        b.add(Operand::immediate(b.word()));
        return true;
    case Trapcc: return rule_trapcc(b);
    case Tpf: return rule_tpf(b);

    default: return apply_system_rule(b);
    }
}

}  // namespace m68k
