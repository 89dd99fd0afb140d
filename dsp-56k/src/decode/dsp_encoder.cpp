/*
 * Turns one instruction record into its DSP56000 machine words, starting in each form from a fixed
 * opcode pattern and ORing operand fields into it. The entry point switches on the opcode, takes
 * the operand payload that opcode needs and passes it to a helper for that instruction family.
 * Helpers get register codes, space bits and address fields from the shared field functions and
 * hand back the first error they meet, so a caller gets either complete words or one error. The
 * instruction word comes first; an address extension, loop end or jump address is pushed after it.
 * Since a single extension word is the limit, forms that already need one for a loop end or jump
 * target accept only register addressing modes. No state is kept between calls.
 */
#include "dsp-56k/src/decode/dsp_encoder.hpp"

#include "dsp-56k/src/decode/dsp_ea_field.hpp"
#include "dsp-56k/src/decode/dsp_parallel_encoder.hpp"

namespace dsp56k {

namespace {

using Kind = DspRegisterKind;
using Words = std::expected<DspWords, DspEncodeError>;

// One shared error value serves helpers with different result types, since std::unexpected
// converts to an expected of any value type with the same error type.
const std::unexpected<DspEncodeError> invalid{dsp_invalid_operand};

// The enumerator's own number is used as the cccc field, so the order of DspCondition must match
// the hardware codes. The mask keeps a larger value from spilling into neighbouring bits.
constexpr std::uint32_t condition_bits(DspCondition condition) noexcept {
    return static_cast<std::uint32_t>(condition) & 0xF;
}

// A full effective address into `word` (its MMMRRR at `shift`), with its
// extension word after it.
Words with_ea(std::uint32_t word, const DspEa& ea, unsigned shift) noexcept {
    // An absolute long address $1234 with shift 8 gives field 110000, which adds 0x3000 to the
    // word, and 0x1234 follows as the extension. With the plain JMP base 0x0AC080 that makes
    // 0x0AF080, 0x001234.
    const auto field = encode_dsp_ea_field(ea);
    if (!field) return std::unexpected(field.error());
    DspWords words(word | (field->mmmrrr << shift));
    if (field->extension) words.push(*field->extension);
    return words;
}

// JMP, JSR, Jcc and JScc: 0000 101s 11MM MRRR 10c0 cccc, or the 12-bit short
// form 0000 11sc cccc aaaa aaaa aaaa.
Words jump(DspOpcode opcode, const DspJump& jump) noexcept {
    // Both forms mark a subroutine call with bit 16, but the conditional flag sits in different
    // places: bit 17 in the short form and bit 5 in the long one.
    const bool subroutine = opcode == DspOpcode::Jsr || opcode == DspOpcode::Jscc;
    const bool conditional = opcode == DspOpcode::Jcc || opcode == DspOpcode::Jscc;
    const std::uint32_t condition = conditional ? condition_bits(jump.condition) : 0;
    if (const auto* target = std::get_if<DspShortJump>(&jump.target)) {
        // A larger address would run into the condition field at bits 15 to 12. In range, JSR to
        // $123 becomes 0x0D0123, and Jcc with condition 5 to $040 becomes 0x0E5040.
        if (target->address > 0xFFF) return invalid;
        return DspWords(0x0C0000 | (subroutine ? 0x010000u : 0u) | (conditional ? 0x020000u : 0u) |
                        (condition << 12) | target->address);
    }
    // An unconditional jump leaves the low six bits clear. Condition 5 sets them to 0x25, so the
    // Jcc base becomes 0x0AC0A5 before the address field is added.
    const std::uint32_t word = 0x0AC080 | (subroutine ? 0x010000u : 0u) |
                               (conditional ? 0x20u | condition : 0u);
    return with_ea(word, std::get<DspEa>(jump.target), 8);
}

// DO (0000 0110 ...0 ....) and REP (bit 5 set). DO's extension word is the
// loop end; its count address therefore has no room for one, and only the
// register modes fit.
Words loop(bool rep, const DspLoopCount& count, std::optional<std::uint16_t> end) noexcept {
    const std::uint32_t rep_bit = rep ? 0x20u : 0u;
    // Starts as an error and is replaced by whichever count form applies, so that the loop end can
    // be appended in one place below.
    Words words = invalid;
    if (const auto* immediate = std::get_if<DspLoopImmediate>(&count)) {
        if (immediate->count > 0xFFF) return invalid;
        const std::uint32_t n = immediate->count;
        // The 12-bit count is split: its low eight bits go to bits 15 to 8 and its high four to
        // bits 3 to 0. A DO count of 0x123 gives 0x062381, and the same REP count 0x0623A1.
        words = DspWords(0x060080 | rep_bit | ((n & 0xFF) << 8) | (n >> 8));
    } else if (const auto* reg = std::get_if<DspRegister>(&count)) {
        const auto code = encode_dsp_register6(*reg);
        if (!code) return std::unexpected(code.error());
        words = DspWords(0x06C000 | rep_bit | (*code << 8));
    } else if (const auto* address = std::get_if<DspShortAddress>(&count)) {
        const auto aa = encode_dsp_short_address(address->address);
        if (!aa) return std::unexpected(aa.error());
        const auto s = encode_dsp_space_bit(address->space);
        if (!s) return std::unexpected(s.error());
        words = DspWords(0x060000 | rep_bit | (*aa << 8) | (*s << 6));
    } else {
        const auto& spaced = std::get<DspSpaceEa>(count);
        const auto s = encode_dsp_space_bit(spaced.space);
        if (!s) return std::unexpected(s.error());
        // REP arrives here without an end value, so it may still use an absolute address with its
        // own extension word.
        if (end && !is_register_mode(spaced.ea.mode)) return invalid;
        words = with_ea(0x064000 | rep_bit | (*s << 6), spaced.ea, 8);
    }
    // The address form may have left an error in `words`, so that is tested before pushing. The
    // test on `end` is for presence, not value: a loop end of 0 is still written.
    if (words && end) words->push(*end);
    return words;
}

// MOVEC: W is 1 when the control register is the destination.
Words movec(const DspMovec& movec) noexcept {
    // The control register's code stays in the low bits of every form below; only the other
    // operand changes the base pattern and the upper fields.
    const auto control = encode_dsp_register6(movec.control);
    if (!control) return std::unexpected(control.error());
    const std::uint32_t w = movec.to_control ? 0x8000u : 0u;
    if (const auto* reg = std::get_if<DspRegister>(&movec.other)) {
        const auto code = encode_dsp_register6(*reg);
        if (!code) return std::unexpected(code.error());
        return DspWords(0x044080 | w | (*code << 8) | *control);
    }
    if (const auto* immediate = std::get_if<DspMovecImmediate>(&movec.other)) {
        // An immediate can only be a source, so a move out of the control register is refused
        // here.
        if (!movec.to_control) return invalid;
        // Values that fit eight bits take the one-word form, with the value in bits 15 to 8. That
        // covers the place of the W bit, which is why `w` is not ORed in. A value of 0x12 gives
        // 0x051280 plus the control code.
        if (immediate->value < 0x100) {
            return DspWords(0x050080 | (immediate->value << 8) | *control);
        }
        // This base is the effective address form 0x054000 with W set and the immediate field
        // 110100 at bit 8, which makes 0x05F400. The value travels as the extension word.
        return DspWords(0x05F400 | *control, immediate->value);
    }
    if (const auto* address = std::get_if<DspShortAddress>(&movec.other)) {
        const auto aa = encode_dsp_short_address(address->address);
        if (!aa) return std::unexpected(aa.error());
        const auto s = encode_dsp_space_bit(address->space);
        if (!s) return std::unexpected(s.error());
        return DspWords(0x050000 | w | (*aa << 8) | (*s << 6) | *control);
    }
    const auto& spaced = std::get<DspSpaceEa>(movec.other);
    const auto s = encode_dsp_space_bit(spaced.space);
    if (!s) return std::unexpected(s.error());
    return with_ea(0x054000 | w | (*s << 6) | *control, spaced.ea, 8);
}

// MOVEM: W is 1 when program memory is read into the register.
Words movem(const DspMovem& movem) noexcept {
    const auto code = encode_dsp_register6(movem.reg);
    if (!code) return std::unexpected(code.error());
    const std::uint32_t w = movem.read ? 0x8000u : 0u;
    // The short form has its own base pattern and is picked by mode, not by the size of the
    // address: an AbsoluteLong with a small address still takes two words. There is no space bit,
    // as the memory is program memory.
    if (movem.ea.mode == DspEaMode::AbsoluteShort) {
        const auto aa = encode_dsp_short_address(movem.ea.value);
        if (!aa) return std::unexpected(aa.error());
        return DspWords(0x070000 | w | (*aa << 8) | *code);
    }
    return with_ea(0x074080 | w | *code, movem.ea, 8);
}

// 0000 100s W1.. .... ..pp pppp: s the peripheral's space, W 1 when the
// peripheral is the destination.
std::expected<std::uint32_t, DspEncodeError> movep_base(const DspPeripheral& peripheral,
                                                        bool to_peripheral) noexcept {
    const auto s = encode_dsp_space_bit(peripheral.space);
    if (!s) return std::unexpected(s.error());
    // The peripheral number occupies the low six bits; a larger one would change the form bits 6
    // and 7 that the callers add.
    if (peripheral.pp > 0x3F) return invalid;
    return 0x084000 | (*s << 16) | (to_peripheral ? 0x8000u : 0u) | peripheral.pp;
}

// MOVEP keeps its transfer in the move list and not in the operand payload, so this takes the
// whole instruction. The type of the single move item selects the form, and bits 7 and 6 tell the
// forms apart: 00 register, 01 program memory, 1S memory in space S or an immediate.
Words movep(const DspInstruction& instruction) noexcept {
    // Any other number of moves, none included, gives the not-implemented error instead of the
    // invalid-operand one.
    if (instruction.move_count != 1) {
        return std::unexpected(dsp_not_implemented);
    }
    const DspMoveItem& item = instruction.moves[0];
    if (const auto* move = std::get_if<DspMemoryMove>(&item)) {
        // The register form: the memory move's address is the peripheral.
        std::uint32_t pp = 0;
        // The peripheral may be given as its six-bit number or as its full address in $FFC0 to
        // $FFFF. Both end as the same field: $FFE4 & 0x3F is 0x24, just as a short address of 0x24
        // would be.
        if (move->ea.mode == DspEaMode::AbsoluteShort && move->ea.value <= 0x3F) {
            pp = move->ea.value;
        } else if (move->ea.mode == DspEaMode::AbsoluteLong && move->ea.value >= 0xFFC0 &&
                   move->ea.value <= 0xFFFF) {
            pp = move->ea.value & 0x3F;
        } else {
            return invalid;
        }
        const auto code = encode_dsp_register6(move->reg);
        if (!code) return std::unexpected(code.error());
        // A memory move that reads loads the register from the peripheral, so the peripheral is
        // the destination only when `read` is false.
        const auto base = movep_base(DspPeripheral{move->space, static_cast<std::uint8_t>(pp)},
                                     !move->read);
        if (!base) return std::unexpected(base.error());
        return DspWords(*base | (*code << 8));
    }
    if (const auto* memory = std::get_if<DspPeripheralMemory>(&item)) {
        const auto base = movep_base(memory->peripheral, memory->to_peripheral);
        if (!base) return std::unexpected(base.error());
        const auto s = encode_dsp_space_bit(memory->space);
        if (!s) return std::unexpected(s.error());
        // Two spaces are in play: the peripheral's is already in bit 16 of the base, and the
        // memory operand's goes to bit 6.
        return with_ea(*base | 0x80 | (*s << 6), memory->ea, 8);
    }
    if (const auto* immediate = std::get_if<DspPeripheralImmediate>(&item)) {
        const auto base = movep_base(immediate->peripheral, true);
        if (!base) return std::unexpected(base.error());
        // The immediate is wrapped as an effective address so that with_ea puts 110100 in the
        // field and the value in the extension word. The direction is fixed, because an immediate
        // cannot receive data.
        return with_ea(*base | 0x80, DspEa{DspEaMode::Immediate, 0, immediate->value}, 8);
    }
    if (const auto* program = std::get_if<DspPeripheralProgram>(&item)) {
        const auto base = movep_base(program->peripheral, program->to_peripheral);
        if (!base) return std::unexpected(base.error());
        return with_ea(*base | 0x40, program->ea, 8);
    }
    return invalid;
}

// Tcc: JJJ names the source, D the destination accumulator.
Words transfer(const DspTransfer& transfer) noexcept {
    // The destination must be a full accumulator, A or B, since a single D bit names it.
    const bool to_b = transfer.destination.kind == Kind::B;
    if (!to_b && transfer.destination.kind != Kind::A) return invalid;
    if (!transfer.source) return invalid;
    std::uint32_t jjj = 0;
    switch (transfer.source->kind) {
    case Kind::A:
    case Kind::B:
        // JJJ 000 means the opposite accumulator, so a transfer from A to A or B to B has no code.
        if (transfer.source->kind == transfer.destination.kind) return invalid;
        jjj = 0b000;
        break;
    case Kind::X0: jjj = 0b100; break;
    case Kind::Y0: jjj = 0b101; break;
    case Kind::X1: jjj = 0b110; break;
    case Kind::Y1: jjj = 0b111; break;
    default: return invalid;
    }
    // X0 to B under condition 3 gives 0x020000 | 0x3000 | 0x40 | 0x08 = 0x023048.
    std::uint32_t word = 0x020000 | (condition_bits(transfer.condition) << 12) | (jjj << 4) |
                         (to_b ? 0x08u : 0u);
    // The optional address register transfer sets bit 16 and puts the first register at bits 10 to
    // 8 and the second at bits 2 to 0. Adding R1 and R2 to 0x023048 gives 0x03314A.
    if (transfer.address_pair) {
        const auto [rs, rd] = *transfer.address_pair;
        if (rs.kind != Kind::R || rd.kind != Kind::R || rs.index > 7 || rd.index > 7) {
            return invalid;
        }
        word |= 0x010000 | (static_cast<std::uint32_t>(rs.index) << 8) | rd.index;
    }
    return DspWords(word);
}

// Encodes LUA, which takes only the four modes that change the address register after use; the
// indexed, pre-decrement, absolute and immediate modes are refused. The destination is an R or N
// register, chosen by bit 3 of dddd: R2 is 0010 and N2 is 1010.
Words load_address(const DspLoadAddress& lua) noexcept {
    const DspEa& ea = lua.ea;
    if (ea.mode != DspEaMode::PostDecrementN && ea.mode != DspEaMode::PostIncrementN &&
        ea.mode != DspEaMode::PostDecrement && ea.mode != DspEaMode::PostIncrement) {
        return invalid;
    }
    if (ea.reg > 7 || lua.destination.index > 7) return invalid;
    std::uint32_t dddd = lua.destination.index;
    if (lua.destination.kind == Kind::N) {
        dddd |= 0b1000;
    } else if (lua.destination.kind != Kind::R) {
        return invalid;
    }
    return DspWords(0x044010 | (dsp_register_mode_bits(ea.mode) << 11) |
                    (static_cast<std::uint32_t>(ea.reg) << 8) | dddd);
}

// DIV and NORM share a payload and the accumulator bit at bit 3, but differ in their source. NORM
// takes an R register, so R3 with B gives 0x01DB1D. DIV takes one of the four data input
// registers, so Y1 with B gives 0x018078.
Words divide_or_normalize(DspOpcode opcode, const DspRegisterPair& pair) noexcept {
    const bool to_b = pair.destination.kind == Kind::B;
    if (!to_b && pair.destination.kind != Kind::A) return invalid;
    const std::uint32_t d = to_b ? 1u : 0u;
    if (opcode == DspOpcode::Norm) {
        if (pair.source.kind != Kind::R || pair.source.index > 7) return invalid;
        return DspWords(0x01D815 | (static_cast<std::uint32_t>(pair.source.index) << 8) |
                        (d << 3));
    }
    std::uint32_t jj = 0;
    // The codes alternate between X and Y and do not follow the order X0, X1, Y0, Y1.
    switch (pair.source.kind) {
    case Kind::X0: jj = 0; break;
    case Kind::Y0: jj = 1; break;
    case Kind::X1: jj = 2; break;
    case Kind::Y1: jj = 3; break;
    default: return invalid;
    }
    return DspWords(0x018040 | (jj << 4) | (d << 3));
}

// The bit instructions (jump false) and bit jumps: 0000 101m ..
// .... jStb bbbb, m and t naming the member of the family.
Words bit_instruction(DspOpcode opcode, std::uint8_t bit, const DspBitTarget& target,
                      std::optional<std::uint16_t> jump_address) noexcept {
    // The bit number has five bits of room; 0x20 would already set the t bit.
    if (bit > 0x1F) return invalid;
    std::uint32_t m = 0;
    std::uint32_t t = 0;
    // The m and t pair reads 00 clear, 01 set, 10 change and 11 test. Each jump shares the pair of
    // one bit instruction, for example Jsclr with Bchg. The default relies on the caller passing
    // just these eight opcodes.
    switch (opcode) {
    case DspOpcode::Bclr: case DspOpcode::Jclr: break;
    case DspOpcode::Bset: case DspOpcode::Jset: t = 1; break;
    case DspOpcode::Bchg: case DspOpcode::Jsclr: m = 1; break;
    default: m = 1; t = 1; break;  // Btst, Jsset
    }
    // The presence of an address, not the opcode, decides between bit instruction and bit jump.
    // The base for BSET on bit 3 is 0x0A0023, and for BCHG on bit 3 it is 0x0B0003.
    const bool jumps = jump_address.has_value();
    const std::uint32_t base = 0x0A0000 | (m << 16) | (t << 5) | bit;
    Words words = invalid;
    // Bits 15 and 14 name the kind of target: 00 short address, 01 effective address, 10
    // peripheral, 11 register.
    if (const auto* reg = std::get_if<DspRegister>(&target)) {
        const auto code = encode_dsp_register6(*reg);
        if (!code) return std::unexpected(code.error());
        // The register form marks the plain bit instruction with bit 6 and leaves the jump
        // unmarked, the reverse of the memory forms, where bit 7 marks the jump. Bit 6 is free for
        // this because a register has no memory space.
        words = DspWords(base | 0xC000 | (*code << 8) | (jumps ? 0u : 0x40u));
    } else {
        const std::uint32_t jump_bit = jumps ? 0x80u : 0u;
        if (const auto* address = std::get_if<DspShortAddress>(&target)) {
            const auto aa = encode_dsp_short_address(address->address);
            if (!aa) return std::unexpected(aa.error());
            const auto s = encode_dsp_space_bit(address->space);
            if (!s) return std::unexpected(s.error());
            words = DspWords(base | (*aa << 8) | jump_bit | (*s << 6));
        } else if (const auto* peripheral = std::get_if<DspPeripheral>(&target)) {
            const auto s = encode_dsp_space_bit(peripheral->space);
            if (!s) return std::unexpected(s.error());
            if (peripheral->pp > 0x3F) return invalid;
            words = DspWords(base | 0x8000 | (static_cast<std::uint32_t>(peripheral->pp) << 8) |
                             jump_bit | (*s << 6));
        } else {
            const auto& spaced = std::get<DspSpaceEa>(target);
            const auto s = encode_dsp_space_bit(spaced.space);
            if (!s) return std::unexpected(s.error());
            // A bit jump's extension word is its jump address.
            if (jumps && !is_register_mode(spaced.ea.mode)) return invalid;
            words = with_ea(base | 0x4000 | jump_bit | (*s << 6), spaced.ea, 8);
        }
    }
    // The address goes in last so that it follows the instruction word. The effective address
    // branch can leave an error here, hence the test on `words`.
    if (words && jumps) words->push(*jump_address);
    return words;
}

// The payload of `instruction` as T, or null when it holds another one.
template <typename T>
const T* payload(const DspInstruction& instruction) noexcept {
    return std::get_if<T>(&instruction.operands);
}

} // namespace

// Works in two steps. The first switch settles opcodes that need no payload check: fixed words,
// whose payload is ignored, and the two kinds that read the move list. The second fetches the
// payload type belonging to the opcode; if the record holds a different one, the pointer is null
// and control falls to the invalid result at the end.
std::expected<DspWords, DspEncodeError> encode_dsp_words(const DspInstruction& instruction) noexcept {
    switch (instruction.opcode) {
    case DspOpcode::Nop: return DspWords(0x000000);
    case DspOpcode::Rts: return DspWords(0x00000C);
    case DspOpcode::Rti: return DspWords(0x000004);
    case DspOpcode::Stop: return DspWords(0x000087);
    case DspOpcode::Wait: return DspWords(0x000086);
    case DspOpcode::Enddo: return DspWords(0x00008C);
    case DspOpcode::Swi: return DspWords(0x000006);
    case DspOpcode::Reset: return DspWords(0x000084);
    case DspOpcode::Illegal: return DspWords(0x000005);
    case DspOpcode::Parallel: return encode_parallel_instruction(instruction);
    case DspOpcode::Movep: return movep(instruction);
    default: break;
    }
    switch (instruction.opcode) {
    case DspOpcode::Jmp:
    case DspOpcode::Jsr:
    case DspOpcode::Jcc:
    case DspOpcode::Jscc:
        if (const auto* p = payload<DspJump>(instruction)) return jump(instruction.opcode, *p);
        break;
    case DspOpcode::Do:
        // DO hands over its end value, which becomes the second word unchanged. REP passes none,
        // which leaves its second word free for an address.
        if (const auto* p = payload<DspDo>(instruction)) return loop(false, p->count, p->end_minus_one);
        break;
    case DspOpcode::Rep:
        if (const auto* p = payload<DspRep>(instruction)) return loop(true, p->count, std::nullopt);
        break;
    case DspOpcode::Movec:
        if (const auto* p = payload<DspMovec>(instruction)) return movec(*p);
        break;
    case DspOpcode::Movem:
        if (const auto* p = payload<DspMovem>(instruction)) return movem(*p);
        break;
    case DspOpcode::Tcc:
        if (const auto* p = payload<DspTransfer>(instruction)) return transfer(*p);
        break;
    case DspOpcode::Lua:
        if (const auto* p = payload<DspLoadAddress>(instruction)) return load_address(*p);
        break;
    case DspOpcode::Andi:
    case DspOpcode::Ori:
        if (const auto* p = payload<DspControlImmediate>(instruction)) {
            // The target's enumerator value is used directly as the two-bit field, so its
            // numbering matters; 3 names no register here. ANDI of 0xFE on target 0 gives
            // 0x00FEB8, and ORI of 0x03 gives 0x0003F8.
            const auto ee = static_cast<std::uint32_t>(p->target);
            if (ee > 2) return invalid;
            const std::uint32_t kind = instruction.opcode == DspOpcode::Andi ? 0xB8u : 0xF8u;
            return DspWords((static_cast<std::uint32_t>(p->immediate) << 8) | kind | ee);
        }
        break;
    case DspOpcode::Div:
    case DspOpcode::Norm:
        if (const auto* p = payload<DspRegisterPair>(instruction)) {
            return divide_or_normalize(instruction.opcode, *p);
        }
        break;
    case DspOpcode::Bclr:
    case DspOpcode::Bset:
    case DspOpcode::Btst:
    case DspOpcode::Bchg:
        if (const auto* p = payload<DspBitOperation>(instruction)) {
            // Passing no address is what makes bit_instruction build the one-operand form; the
            // jumps below pass theirs.
            return bit_instruction(instruction.opcode, p->bit, p->target, std::nullopt);
        }
        break;
    case DspOpcode::Jclr:
    case DspOpcode::Jset:
    case DspOpcode::Jsclr:
    case DspOpcode::Jsset:
        if (const auto* p = payload<DspBitJump>(instruction)) {
            return bit_instruction(instruction.opcode, p->bit, p->target, p->address);
        }
        break;
    default: break;  // Unknown is the decoder's
    }
    return invalid;
}

} // namespace dsp56k
