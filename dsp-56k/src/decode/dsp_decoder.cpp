#include "dsp-56k/src/decode/dsp_decoder.hpp"

#include <iterator>
#include <string_view>

#include "dsp-56k/src/decode/dsp_ea_field.hpp"
#include "dsp-56k/src/decode/dsp_word_fields.hpp"
#include "dsp-56k/src/decode/dsp_parallel_decoder.hpp"

namespace dsp56k {

namespace {

using Kind = DspRegisterKind;

// The display mnemonic of each opcode, in opcode order. ILLEGAL has no word
// of its own: $000005 reads as input that cannot be decoded.
constexpr std::string_view decoded_mnemonics[] = {
    "NOP",  "RTS",  "RTI",   "STOP",  "WAIT",  "ENDDO", "SWI",  "RESET", "???",
    "JMP",  "JSR",  "Jcc",   "JScc",  "DO",    "REP",   "MOVEC", "MOVEM", "MOVEP",
    "Tcc",  "LUA",  "ANDI",  "ORI",   "DIV",   "NORM",  "BCLR", "BSET",  "BTST",
    "BCHG", "JCLR", "JSET",  "JSCLR", "JSSET", "PARALLEL", "???",
};
static_assert(std::size(decoded_mnemonics) == dsp_opcode_count);

DspRegister register6(std::uint32_t code) noexcept {
    return decode_dsp_register(static_cast<std::uint8_t>(code & 0x3F));
}

// The words of one instruction; one the caller did not give reads as 0.
class WordReader {
public:
    explicit WordReader(std::span<const std::uint32_t> words) noexcept : words_(words) {}
    std::uint32_t operator[](std::size_t i) const noexcept {
        return i < words_.size() ? words_[i] & 0xFFFFFF : 0;
    }

private:
    std::span<const std::uint32_t> words_;
};

// Sets the opcode and the length of a form without operands.
bool set_form(DspInstruction& out, DspOpcode opcode, std::uint8_t word_count = 1) noexcept {
    out.opcode = opcode;
    out.word_count = word_count;
    return true;
}

// Sets the opcode and the length and gives the payload, built in place.
template <typename Payload>
Payload& set_payload(DspInstruction& out, DspOpcode opcode, std::uint8_t word_count = 1) noexcept {
    set_form(out, opcode, word_count);
    return out.operands.emplace<Payload>();
}

// The length of an instruction whose only extension word is that of its
// MMMRRR field.
constexpr std::uint8_t ea_length(std::uint32_t mmmrrr) noexcept {
    return dsp_ea_field_has_extension(mmmrrr) ? 2 : 1;
}

// $0000xx: the fixed words, ANDI (iiii iiii 1011 10EE) and ORI (1111 10EE).
bool control_group(std::uint32_t word, DspInstruction& out) noexcept {
    const std::uint32_t low = dsp_word_field(word, 7, 0);
    if ((low & 0xFC) == 0xB8 || (low & 0xFC) == 0xF8) {
        const std::uint32_t ee = low & 3;
        if (ee == 3) return false;
        const DspOpcode opcode = (low & 0xFC) == 0xB8 ? DspOpcode::Andi : DspOpcode::Ori;
        auto& payload = set_payload<DspControlImmediate>(out, opcode);
        payload.immediate = static_cast<std::uint8_t>(dsp_word_field(word, 15, 8));
        payload.target = static_cast<DspControlTarget>(ee);
        return true;
    }
    if (dsp_word_field(word, 15, 8) != 0) return false;
    switch (low) {
    case 0x00: return set_form(out, DspOpcode::Nop);
    case 0x04: return set_form(out, DspOpcode::Rti);
    case 0x06: return set_form(out, DspOpcode::Swi);
    case 0x0C: return set_form(out, DspOpcode::Rts);
    case 0x84: return set_form(out, DspOpcode::Reset);
    case 0x86: return set_form(out, DspOpcode::Wait);
    case 0x87: return set_form(out, DspOpcode::Stop);
    case 0x8C: return set_form(out, DspOpcode::Enddo);
    default: return false;
    }
}

// $01xxxx: DIV (1000 0000 01JJ d000) and NORM (1101 1RRR 0001 d101).
bool arithmetic_group(std::uint32_t word, DspInstruction& out) noexcept {
    const bool to_b = dsp_word_flag(word, 3);
    if ((word & 0xFFFFC7) == 0x018040) {
        constexpr Kind sources[4] = {Kind::X0, Kind::Y0, Kind::X1, Kind::Y1};
        auto& pair = set_payload<DspRegisterPair>(out, DspOpcode::Div);
        pair.source = dsp_plain_register(sources[dsp_word_field(word, 5, 4)]);
        pair.destination = dsp_accumulator(to_b);
        return true;
    }
    if ((word & 0xFFF8F7) == 0x01D815) {
        auto& pair = set_payload<DspRegisterPair>(out, DspOpcode::Norm);
        pair.source = DspRegister::r(static_cast<std::uint8_t>(dsp_word_field(word, 10, 8)));
        pair.destination = dsp_accumulator(to_b);
        return true;
    }
    return false;
}

// $02xxxx and $03xxxx: Tcc, 0000 001p cccc 0ttt 0JJJ DTTT (p: with Rs,Rd).
bool transfer_group(std::uint32_t word, DspInstruction& out) noexcept {
    const bool with_pair = dsp_word_flag(word, 16);
    const std::uint32_t fixed = with_pair ? 0x000880u : 0x000F87u;
    if ((word & fixed) != 0) return false;
    const bool to_b = dsp_word_flag(word, 3);
    auto& transfer = set_payload<DspTransfer>(out, DspOpcode::Tcc);
    transfer.condition = static_cast<DspCondition>(dsp_word_field(word, 15, 12));
    transfer.destination = dsp_accumulator(to_b);
    switch (dsp_word_field(word, 6, 4)) {
    case 0b000: transfer.source = dsp_accumulator(!to_b); break;
    case 0b100: transfer.source = dsp_plain_register(Kind::X0); break;
    case 0b101: transfer.source = dsp_plain_register(Kind::Y0); break;
    case 0b110: transfer.source = dsp_plain_register(Kind::X1); break;
    case 0b111: transfer.source = dsp_plain_register(Kind::Y1); break;
    default: break;  // JJJ 001 to 011 name no source
    }
    if (with_pair) {
        transfer.address_pair = std::array<DspRegister, 2>{
            DspRegister::r(static_cast<std::uint8_t>(dsp_word_field(word, 10, 8))),
            DspRegister::r(static_cast<std::uint8_t>(dsp_word_field(word, 2, 0)))};
    }
    return true;
}

// $04xxxx: MOVEC between registers (W1ee eeee 10DD DDDD) and LUA
// (010M MRRR 0001 dddd).
bool register_group(std::uint32_t word, DspInstruction& out) noexcept {
    if (dsp_word_flag(word, 14) && dsp_word_field(word, 7, 6) == 0b10) {
        auto& movec = set_payload<DspMovec>(out, DspOpcode::Movec);
        movec.to_control = dsp_word_flag(word, 15);
        movec.control = register6(dsp_word_field(word, 5, 0));
        movec.other.emplace<DspRegister>(register6(dsp_word_field(word, 13, 8)));
        return true;
    }
    if (dsp_word_field(word, 15, 13) == 0b010 && dsp_word_field(word, 7, 4) == 0b0001) {
        auto& lua = set_payload<DspLoadAddress>(out, DspOpcode::Lua);
        lua.ea = DspEa{dsp_register_mode_of_bits(dsp_word_field(word, 12, 11)),
                       static_cast<std::uint8_t>(dsp_word_field(word, 10, 8)), 0};
        const auto index = static_cast<std::uint8_t>(dsp_word_field(word, 2, 0));
        lua.destination = dsp_word_flag(word, 3) ? DspRegister::n(index) : DspRegister::r(index);
        return true;
    }
    return false;
}

// $05xxxx: MOVEC with memory (W0aa aaaa 0SDD DDDD, W1MM MRRR 0SDD DDDD) or
// an immediate (iiii iiii 10DD DDDD).
bool movec_group(std::uint32_t word, std::uint32_t extension, DspInstruction& out) noexcept {
    if (dsp_word_flag(word, 7) && dsp_word_flag(word, 6)) return false;
    const std::uint32_t field = dsp_word_field(word, 13, 8);
    const bool full = !dsp_word_flag(word, 7) && dsp_word_flag(word, 14);
    auto& movec = set_payload<DspMovec>(out, DspOpcode::Movec, full ? ea_length(field) : 1);
    movec.control = register6(dsp_word_field(word, 5, 0));
    if (dsp_word_flag(word, 7)) {
        movec.to_control = true;
        movec.other.emplace<DspMovecImmediate>(DspMovecImmediate{dsp_word_field(word, 15, 8)});
        return true;
    }
    movec.to_control = dsp_word_flag(word, 15);
    const DspSpace space = dsp_xy_space(dsp_word_flag(word, 6));
    if (!full) {
        movec.other.emplace<DspShortAddress>(DspShortAddress{static_cast<std::uint8_t>(field), space});
        return true;
    }
    const DspEa ea = decode_dsp_ea_field(field, extension);
    // The long immediate form; a value that fits the short form stays an
    // immediate field, so that the words encode back as they were.
    if (movec.to_control && space == DspSpace::X && ea.mode == DspEaMode::Immediate &&
        ea.value >= 0x100) {
        movec.other.emplace<DspMovecImmediate>(DspMovecImmediate{ea.value});
    } else {
        movec.other.emplace<DspSpaceEa>(DspSpaceEa{ea, space});
    }
    return true;
}

// $06xxxx: DO (bit 5 clear) and REP (bit 5 set) with an immediate count
// (iiii iiii 1?0? hhhh), a register (11DD DDDD 0?00 0000), a short address
// (00aa aaaa 0S?0 0000) or an effective address (01MM MRRR 0S?0 0000). DO's
// second word is the loop end minus one.
bool loop_group(std::uint32_t word, const WordReader& words, DspInstruction& out) noexcept {
    const bool rep = dsp_word_flag(word, 5);
    const std::uint32_t field = dsp_word_field(word, 13, 8);
    const std::uint32_t form = dsp_word_field(word, 15, 14);
    const bool immediate = dsp_word_flag(word, 7);
    if (immediate) {
        if (dsp_word_flag(word, 6) || dsp_word_flag(word, 4)) return false;
    } else if (dsp_word_field(word, 4, 0) != 0 || form == 0b10 ||
               (form == 0b11 && dsp_word_flag(word, 6))) {
        return false;
    }
    // A count address with a word of its own: the second word stands for
    // the address and, for DO, for the loop end as well.
    const bool count_word = !immediate && form == 0b01 && dsp_ea_field_has_extension(field);
    const auto length = static_cast<std::uint8_t>((rep ? 1 : 2) + (count_word ? 1 : 0));
    DspLoopCount* count = nullptr;
    if (rep) {
        count = &set_payload<DspRep>(out, DspOpcode::Rep, length).count;
    } else {
        auto& loop = set_payload<DspDo>(out, DspOpcode::Do, length);
        loop.end_minus_one = static_cast<std::uint16_t>(words[1] & 0xFFFF);
        count = &loop.count;
    }
    const DspSpace space = dsp_xy_space(dsp_word_flag(word, 6));
    if (immediate) {
        count->emplace<DspLoopImmediate>(DspLoopImmediate{static_cast<std::uint16_t>(
            dsp_word_field(word, 15, 8) | (dsp_word_field(word, 3, 0) << 8))});
    } else if (form == 0b00) {
        count->emplace<DspShortAddress>(DspShortAddress{static_cast<std::uint8_t>(field), space});
    } else if (form == 0b01) {
        count->emplace<DspSpaceEa>(DspSpaceEa{decode_dsp_ea_field(field, words[1]), space});
    } else {
        count->emplace<DspRegister>(register6(field));
    }
    return true;
}

// $07xxxx: MOVEM with a short address (W0aa aaaa 00DD DDDD) or an effective
// address (W1MM MRRR 10DD DDDD); W is set when program memory is read.
bool movem_group(std::uint32_t word, std::uint32_t extension, DspInstruction& out) noexcept {
    const bool full = dsp_word_flag(word, 14);
    if (dsp_word_field(word, 7, 6) != (full ? 0b10u : 0b00u)) return false;
    const std::uint32_t field = dsp_word_field(word, 13, 8);
    auto& movem = set_payload<DspMovem>(out, DspOpcode::Movem, full ? ea_length(field) : 1);
    movem.read = dsp_word_flag(word, 15);
    movem.reg = register6(dsp_word_field(word, 5, 0));
    movem.ea = full ? decode_dsp_ea_field(field, extension) : DspEa::absolute_short(field);
    return true;
}

// 0000 100s W1.. .... ..pp pppp: MOVEP, told apart by bits 7 and 6 (00 a
// register, 01 P memory, 1S X or Y memory or an immediate).
bool movep_group(std::uint32_t word, std::uint32_t extension, DspInstruction& out) noexcept {
    const DspPeripheral peripheral{dsp_xy_space(dsp_word_flag(word, 16)),
                                   static_cast<std::uint8_t>(dsp_word_field(word, 5, 0))};
    const bool to_peripheral = dsp_word_flag(word, 15);
    const std::uint32_t field = dsp_word_field(word, 13, 8);
    DspMoveItem& item = out.moves[0];
    out.move_count = 1;
    switch (dsp_word_field(word, 7, 6)) {
    case 0b00:
        item.emplace<DspMemoryMove>(DspMemoryMove{peripheral.space, !to_peripheral, register6(field),
                                                  DspEa::absolute_long(0xFFC0u | peripheral.pp)});
        return set_form(out, DspOpcode::Movep);
    case 0b01:
        item.emplace<DspPeripheralProgram>(
            DspPeripheralProgram{peripheral, to_peripheral, decode_dsp_ea_field(field, extension)});
        return set_form(out, DspOpcode::Movep, ea_length(field));
    default: {
        const DspEa ea = decode_dsp_ea_field(field, extension);
        const DspSpace space = dsp_xy_space(dsp_word_flag(word, 6));
        if (to_peripheral && space == DspSpace::X && field == 0b110100) {
            item.emplace<DspPeripheralImmediate>(DspPeripheralImmediate{peripheral, ea.value});
        } else {
            item.emplace<DspPeripheralMemory>(DspPeripheralMemory{peripheral, to_peripheral, space, ea});
        }
        return set_form(out, DspOpcode::Movep, ea_length(field));
    }
    }
}

// The member of the bit family selected by m (bit 16) and t (bit 5).
DspOpcode bit_opcode(std::uint32_t word, bool jumps) noexcept {
    constexpr DspOpcode operations[4] = {DspOpcode::Bclr, DspOpcode::Bset, DspOpcode::Bchg,
                                         DspOpcode::Btst};
    constexpr DspOpcode bit_jumps[4] = {DspOpcode::Jclr, DspOpcode::Jset, DspOpcode::Jsclr,
                                        DspOpcode::Jsset};
    const std::uint32_t member = (dsp_word_field(word, 16, 16) << 1) | dsp_word_field(word, 5, 5);
    return jumps ? bit_jumps[member] : operations[member];
}

// JMP, JSR, Jcc and JScc: 0000 101s 11MM MRRR 10c? cccc.
bool jump_ea(std::uint32_t word, std::uint32_t extension, DspInstruction& out) noexcept {
    const bool conditional = dsp_word_flag(word, 5);
    if (dsp_word_flag(word, 4) || (!conditional && dsp_word_field(word, 3, 0) != 0)) return false;
    const bool subroutine = dsp_word_flag(word, 16);
    const DspOpcode opcode = conditional ? (subroutine ? DspOpcode::Jscc : DspOpcode::Jcc)
                                         : (subroutine ? DspOpcode::Jsr : DspOpcode::Jmp);
    const std::uint32_t field = dsp_word_field(word, 13, 8);
    auto& jump = set_payload<DspJump>(out, opcode, ea_length(field));
    jump.condition = conditional ? static_cast<DspCondition>(dsp_word_field(word, 3, 0))
                                 : DspCondition::Cc;
    jump.subroutine = subroutine;
    jump.target.emplace<DspEa>(decode_dsp_ea_field(field, extension));
    return true;
}

// $0Axxxx and $0Bxxxx: the bit instructions (.... 0S.b bbbb) and bit jumps
// (1S.b bbbb) on a short address (00aa aaaa), a peripheral (10pp pppp), an
// effective address (01MM MRRR) or a register (11DD DDDD, bit 7 clear and
// bit 6 set for the instructions), and the jumps with an effective address.
bool bit_group(std::uint32_t word, const WordReader& words, DspInstruction& out) noexcept {
    const std::uint32_t field = dsp_word_field(word, 13, 8);
    const std::uint32_t form = dsp_word_field(word, 15, 14);
    bool jumps = dsp_word_flag(word, 7);
    if (form == 0b11) {
        switch (dsp_word_field(word, 7, 6)) {
        case 0b00: jumps = true; break;
        case 0b01: jumps = false; break;
        case 0b10: return jump_ea(word, words[1], out);
        default: return false;
        }
    }
    // A bit jump's last word is its jump address. On an absolute address
    // the address word comes first, making three words; an immediate names
    // no bit to test.
    const bool ea_word = form == 0b01 && dsp_ea_field_has_extension(field);
    if (jumps && ea_word && field != 0b110000) return false;
    const auto bit = static_cast<std::uint8_t>(dsp_word_field(word, 4, 0));
    DspBitTarget* target = nullptr;
    if (jumps) {
        auto& bit_jump = set_payload<DspBitJump>(out, bit_opcode(word, true), ea_word ? 3 : 2);
        bit_jump.bit = bit;
        bit_jump.address = static_cast<std::uint16_t>(words[ea_word ? 2 : 1] & 0xFFFF);
        target = &bit_jump.target;
    } else {
        auto& operation = set_payload<DspBitOperation>(out, bit_opcode(word, false), ea_word ? 2 : 1);
        operation.bit = bit;
        target = &operation.target;
    }
    const DspSpace space = dsp_xy_space(dsp_word_flag(word, 6));
    switch (form) {
    case 0b00:
        target->emplace<DspShortAddress>(DspShortAddress{static_cast<std::uint8_t>(field), space});
        break;
    case 0b01:
        target->emplace<DspSpaceEa>(DspSpaceEa{decode_dsp_ea_field(field, words[1]), space});
        break;
    case 0b10:
        target->emplace<DspPeripheral>(DspPeripheral{space, static_cast<std::uint8_t>(field)});
        break;
    default: target->emplace<DspRegister>(register6(field)); break;
    }
    return true;
}

// $0Cxxxx to $0Fxxxx: 0000 11sc cccc aaaa aaaa aaaa, the 12-bit jumps.
bool short_jump_group(std::uint32_t word, DspInstruction& out) noexcept {
    const bool subroutine = dsp_word_flag(word, 16);
    const bool conditional = dsp_word_flag(word, 17);
    if (!conditional && dsp_word_field(word, 15, 12) != 0) return false;
    const DspOpcode opcode = conditional ? (subroutine ? DspOpcode::Jscc : DspOpcode::Jcc)
                                         : (subroutine ? DspOpcode::Jsr : DspOpcode::Jmp);
    auto& jump = set_payload<DspJump>(out, opcode);
    jump.condition = conditional ? static_cast<DspCondition>(dsp_word_field(word, 15, 12))
                                 : DspCondition::Cc;
    jump.subroutine = subroutine;
    jump.target.emplace<DspShortJump>(
        DspShortJump{static_cast<std::uint16_t>(dsp_word_field(word, 11, 0))});
    return true;
}

// The non-parallel forms, by bits 19 to 16.
bool non_parallel(std::uint32_t word, const WordReader& words, DspInstruction& out) noexcept {
    switch (dsp_word_field(word, 19, 16)) {
    case 0x0: return control_group(word, out);
    case 0x1: return arithmetic_group(word, out);
    case 0x2:
    case 0x3: return transfer_group(word, out);
    case 0x4: return register_group(word, out);
    case 0x5: return movec_group(word, words[1], out);
    case 0x6: return loop_group(word, words, out);
    case 0x7: return movem_group(word, words[1], out);
    case 0x8:
    case 0x9: return movep_group(word, words[1], out);
    case 0xA:
    case 0xB: return bit_group(word, words, out);
    default: return short_jump_group(word, out);
    }
}

// A parallel word: the data ALU byte and the moves above it.
void parallel(DspInstruction& out, const DspDecodedMoves& moves) noexcept {
    out.opcode = DspOpcode::Parallel;
    out.alu = decode_dsp_alu_byte(static_cast<std::uint8_t>(out.raw_word & 0xFF));
    if (!out.alu) {
        out.decode_status = dsp_decode_no_form;
    }
    out.moves = moves.items;
    out.move_count = moves.count;
    out.word_count = moves.word_count;
}

} // namespace

DspInstruction decode_dsp_instruction(std::span<const std::uint32_t> words,
                                      std::uint32_t address) noexcept {
    DspInstruction out;
    out.address = address;
    const WordReader reader(words);
    const std::uint32_t word = reader[0];
    out.raw_word = word;
    if (words.empty() || word == 0x000005) {
        out.opcode = DspOpcode::Unknown;
        out.decode_status = dsp_decode_illegal;
    } else if (dsp_word_field(word, 23, 20) != 0) {
        parallel(out, decode_dsp_move_field(word, reader[1]));
    } else if ((word & 0xFE4000) == 0x080000) {
        // Class II: 0000 100d s0MM MRRR with a data ALU byte.
        parallel(out, decode_dsp_class_two_moves(word, reader[1]));
    } else if (!non_parallel(word, reader, out)) {
        // Every form checks its fixed bits before it writes the record.
        out.opcode = DspOpcode::Unknown;
        out.decode_status = dsp_decode_no_form;
    }
    if (out.word_count >= 2) {
        out.raw_extension = reader[1];
    }
    if (out.word_count >= 3) {
        out.raw_third_word = reader[2];
    }
    out.mnemonic = decoded_mnemonics[static_cast<std::size_t>(out.opcode)];
    return out;
}

} // namespace dsp56k
