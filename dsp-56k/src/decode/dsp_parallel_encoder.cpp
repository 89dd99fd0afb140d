/*
 * Builds the 24-bit word of a parallel instruction, and its extension word if one is needed, from
 * an ALU operation and up to two move items. encode_parallel_instruction looks up the ALU byte,
 * then encode_dsp_move_field picks one_item or two_items by the number of moves, and these pass on
 * to the builder of the matching bit layout. The builders compose a 16-bit pattern and shift it
 * left by 8, so the low byte stays zero and the ALU byte can be ORed in. Failures travel up as the
 * error of std::expected, and no state is kept between calls.
 */
#include "dsp-56k/src/decode/dsp_parallel_encoder.hpp"

#include <utility>

#include "dsp-56k/src/decode/dsp_ea_field.hpp"

namespace dsp56k {

namespace {

using Kind = DspRegisterKind;
using Field = std::expected<DspMoveField, DspEncodeError>;

constexpr bool is(DspRegister reg, Kind kind) noexcept {
    // Only the kind is compared; the register's other member plays no part.
    return reg.kind == kind;
}

// The two bits of a register among four choices, or none.
std::optional<std::uint32_t> pick(DspRegister reg, Kind k0, Kind k1, Kind k2, Kind k3) noexcept {
    // The kinds are tried in order and the first match wins, so a caller with just two choices
    // passes them twice (A, B, A, B) and gets 0 or 1.
    if (is(reg, k0)) return 0u;
    if (is(reg, k1)) return 1u;
    if (is(reg, k2)) return 2u;
    if (is(reg, k3)) return 3u;
    return std::nullopt;
}

// 01dd sddd: the register of a one-item X or Y memory move (and of the long
// immediate form, which is an X move).
std::uint32_t memory_register_bits(std::uint32_t code5, std::uint32_t space_bit) noexcept {
    // The five-bit code is split around the space bit: its top two bits land in bits 13-12, its
    // low three in bits 10-8. Code 0x0E in Y space gives 0x4000 | 0x1000 | 0x0800 | 0x0600 =
    // 0x5E00.
    return 0x4000 | ((code5 & 0x18) << 9) | (space_bit << 11) | ((code5 & 0x07) << 8);
}

Field memory_move(const DspMemoryMove& move) noexcept {
    const auto code = encode_dsp_register5(move.reg);
    if (!code) return std::unexpected(code.error());
    const auto space = encode_dsp_space_bit(move.space);
    if (!space) return std::unexpected(space.error());
    // Bit 7 is the direction: set when memory is read into the register, clear when the register
    // is stored.
    std::uint32_t bits = memory_register_bits(*code, *space) | (move.read ? 0x80u : 0u);
    // Bit 6 tells the two address forms apart. It stays clear for a short address, which sits
    // below it and needs no extension word, and is set for a full mode and register field.
    if (move.ea.mode == DspEaMode::AbsoluteShort) {
        const auto address = encode_dsp_short_address(move.ea.value);
        if (!address) return std::unexpected(address.error());
        return DspMoveField{(bits | *address) << 8, std::nullopt};
    }
    const auto ea = encode_dsp_ea_field(move.ea);
    if (!ea) return std::unexpected(ea.error());
    return DspMoveField{(bits | 0x40 | ea->mmmrrr) << 8, ea->extension};
}

// LLL of an L: move: the pairs A1:A0 to B:A, then the accumulators A and B.
std::optional<std::uint32_t> long_register_bits(const DspMoveItem& item) noexcept {
    if (const auto* accumulator = std::get_if<DspLongAccumulatorMove>(&item)) {
        if (is(accumulator->accumulator, Kind::A)) return 0b100u;
        if (is(accumulator->accumulator, Kind::B)) return 0b101u;
        return std::nullopt;
    }
    // std::get throws on any other alternative, which would end the program in a noexcept
    // function, so callers must pass one of the two long move types; one_item does.
    const auto& pair = std::get<DspLongMove>(item);
    struct Row {
        Kind high, low;
        std::uint32_t bits;
    };
    // The order within a pair matters: A:B is 110 while B:A is 111. Pairs outside the table, such
    // as X0:X1, have no code.
    constexpr Row rows[] = {
        {Kind::A1, Kind::A0, 0b000}, {Kind::B1, Kind::B0, 0b001}, {Kind::X1, Kind::X0, 0b010},
        {Kind::Y1, Kind::Y0, 0b011}, {Kind::A, Kind::B, 0b110},   {Kind::B, Kind::A, 0b111},
    };
    for (const Row& row : rows) {
        if (is(pair.high, row.high) && is(pair.low, row.low)) return row.bits;
    }
    return std::nullopt;
}

Field long_move(const DspMoveItem& item, bool read, const DspEa& ea) noexcept {
    const auto lll = long_register_bits(item);
    if (!lll) return std::unexpected(dsp_not_implemented);
    // LLL is split around bit 10, which stays 0; a memory move with register code 4 to 7 has that
    // bit set, so the patterns differ. Reading into the pair A:B (110) gives 0x4000 | 0x0800 |
    // 0x0200 | 0x80 = 0x4A80.
    std::uint32_t bits = 0x4000 | ((*lll & 4) << 9) | ((*lll & 3) << 8) | (read ? 0x80u : 0u);
    if (ea.mode == DspEaMode::AbsoluteShort) {
        const auto address = encode_dsp_short_address(ea.value);
        if (!address) return std::unexpected(address.error());
        return DspMoveField{(bits | *address) << 8, std::nullopt};
    }
    const auto field = encode_dsp_ea_field(ea);
    if (!field) return std::unexpected(field.error());
    return DspMoveField{(bits | 0x40 | field->mmmrrr) << 8, field->extension};
}

// Short: 001d dddd iiii iiii; long (word_count 2): an X move of the
// immediate, 01dd 0ddd 1111 0100 with the value in the extension word.
Field immediate_move(const DspImmediateMove& move, std::uint8_t word_count) noexcept {
    const auto code = encode_dsp_register5(move.destination);
    if (!code) return std::unexpected(code.error());
    const std::uint32_t value = move.value & 0xFFFFFF;
    if (word_count == 2) {
        // 0xF4 is the read bit 0x80, the full address bit 0x40 and the immediate mode 110100
        // (0x34). The space bit is 0 because this form counts as an X move.
        return DspMoveField{(memory_register_bits(*code, 0) | 0xF4) << 8, value};
    }
    // The data ALU registers take the byte as the top of a fraction.
    const bool alu_register = move.destination.kind <= Kind::B;
    // A value below 0x100 is taken as the byte itself, a larger one gives its top byte, so 0x40
    // and 0x400000 both encode as 0x40. Other registers take the low byte. Bits outside the chosen
    // byte do not reach the word; a value that needs them takes word_count 2.
    const std::uint32_t byte =
        alu_register ? (value < 0x100 ? value : value >> 16) : (value & 0xFF);
    return DspMoveField{(0x2000 | (*code << 8) | byte) << 8, std::nullopt};
}

Field one_item(const DspMoveItem& item, std::uint8_t word_count) noexcept {
    switch (dsp_move_kind(item)) {
    case DspMoveKind::MemoryMove: return memory_move(std::get<DspMemoryMove>(item));
    case DspMoveKind::RegisterMove: {
        const auto& move = std::get<DspRegisterMove>(item);
        const auto source = encode_dsp_register5(move.source);
        if (!source) return std::unexpected(source.error());
        const auto destination = encode_dsp_register5(move.destination);
        if (!destination) return std::unexpected(destination.error());
        // The source code goes in bits 9-5 and the destination code in bits 4-0: source 4 and
        // destination 14 give 0x2000 | 0x80 | 0x0E = 0x208E.
        return DspMoveField{(0x2000 | (*source << 5) | *destination) << 8, std::nullopt};
    }
    case DspMoveKind::ImmediateMove:
        return immediate_move(std::get<DspImmediateMove>(item), word_count);
    case DspMoveKind::AddressUpdate: {
        const DspEa& ea = std::get<DspAddressUpdate>(item).ea;
        // Only the four post-update modes: MM is the low two bits of MMM.
        if (ea.mode != DspEaMode::PostDecrementN && ea.mode != DspEaMode::PostIncrementN &&
            ea.mode != DspEaMode::PostDecrement && ea.mode != DspEaMode::PostIncrement) {
            return std::unexpected(dsp_invalid_operand);
        }
        // A larger number would spill into the mode bits just above the three register bits.
        if (ea.reg > 7) return std::unexpected(dsp_invalid_operand);
        const std::uint32_t mode = dsp_register_mode_bits(ea.mode);
        return DspMoveField{(0x2040 | (mode << 3) | ea.reg) << 8, std::nullopt};
    }
    case DspMoveKind::LongMove: {
        const auto& move = std::get<DspLongMove>(item);
        return long_move(item, move.read, move.ea);
    }
    case DspMoveKind::LongAccumulatorMove: {
        const auto& move = std::get<DspLongAccumulatorMove>(item);
        return long_move(item, move.read, move.ea);
    }
    default: return std::unexpected(dsp_invalid_operand);
    }
}

// MM of the X:Y form.
std::optional<std::uint32_t> xy_mode_bits(const DspEa& ea) noexcept {
    if (ea.reg > 7) return std::nullopt;
    switch (ea.mode) {
    // Code 0 means no update here, whereas the address update form uses it for PostDecrementN.
    // That mode therefore has no X:Y encoding and falls to the default.
    case DspEaMode::Indirect: return 0u;
    case DspEaMode::PostIncrementN: return 1u;
    case DspEaMode::PostDecrement: return 2u;
    case DspEaMode::PostIncrement: return 3u;
    default: return std::nullopt;
    }
}

// 1wmm eeff WrrM MRRR: one X and one Y memory move, their address registers
// in opposite halves (R0-R3 and R4-R7).
Field xy_move(const DspMemoryMove& first, const DspMemoryMove& second) noexcept {
    if (first.space == DspSpace::P || second.space == DspSpace::P || first.space == second.space) {
        return std::unexpected(dsp_invalid_operand);
    }
    // The fields belong to a space, not to a position, so the two items may come in either order.
    const DspMemoryMove& x = first.space == DspSpace::X ? first : second;
    const DspMemoryMove& y = first.space == DspSpace::X ? second : first;
    const auto x_mode = xy_mode_bits(x.ea);
    const auto y_mode = xy_mode_bits(y.ea);
    const auto ee = pick(x.reg, Kind::X0, Kind::X1, Kind::A, Kind::B);
    const auto ff = pick(y.reg, Kind::Y0, Kind::Y1, Kind::A, Kind::B);
    // Only two bits of the Y address register are stored; the third is implied as the opposite of
    // the X register's bit 2. Two registers from the same half could not be told apart, so they
    // are refused.
    if (!x_mode || !y_mode || !ee || !ff || (x.ea.reg & 4) == (y.ea.reg & 4)) {
        return std::unexpected(dsp_invalid_operand);
    }
    // Reading X:(R0)+ into X0 and Y:(R4)+ into Y0 gives 0x8000 | 0x4000 | 0x3000 | 0x80 | 0x18 =
    // 0xF098, the word 0xF09800 before the ALU byte.
    const std::uint32_t bits = 0x8000 | (y.read ? 0x4000u : 0u) | (*y_mode << 12) | (*ee << 10) |
                               (*ff << 8) | (x.read ? 0x80u : 0u) | ((y.ea.reg & 3u) << 5) |
                               (*x_mode << 3) | x.ea.reg;
    return DspMoveField{bits << 8, std::nullopt};
}

// The effective address of the class I and II forms: always a full address,
// so absolute addresses take 110000 with an extension word.
Field with_full_ea(std::uint32_t bits, const DspEa& ea) noexcept {
    const auto field = encode_dsp_ea_field(ea);
    if (!field) return std::unexpected(field.error());
    // The mode and register are ORed in, so callers must leave the low six bits of their pattern
    // clear.
    return DspMoveField{(bits | field->mmmrrr) << 8, field->extension};
}

// Class I: an X or Y memory operand beside a move from A or B into the other
// data register pair. `read` and `ea` describe the memory operand (an
// immediate is read from mode 110100).
Field class_one(DspSpace space, bool read, DspRegister memory_register, const DspEa& ea,
                const DspRegisterMove& move) noexcept {
    const auto d = pick(move.source, Kind::A, Kind::B, Kind::A, Kind::B);
    if (!d) return std::unexpected(dsp_invalid_operand);
    const std::uint32_t w = read ? 0x80u : 0u;
    // In the X form the register move must end in Y0 or Y1, in the Y form in X0 or X1. Bit 6
    // separates the two: clear for X, set for Y, where the d, e and ff fields also sit in other
    // places.
    if (space == DspSpace::X) {
        const auto ff = pick(memory_register, Kind::X0, Kind::X1, Kind::A, Kind::B);
        const auto f = pick(move.destination, Kind::Y0, Kind::Y1, Kind::Y0, Kind::Y1);
        if (!ff || !f) return std::unexpected(dsp_invalid_operand);
        return with_full_ea(0x1000 | (*ff << 10) | (*d << 9) | (*f << 8) | w, ea);
    }
    if (space == DspSpace::Y) {
        const auto ff = pick(memory_register, Kind::Y0, Kind::Y1, Kind::A, Kind::B);
        const auto e = pick(move.destination, Kind::X0, Kind::X1, Kind::X0, Kind::X1);
        if (!ff || !e) return std::unexpected(dsp_invalid_operand);
        return with_full_ea(0x1000 | (*d << 11) | (*e << 10) | (*ff << 8) | w | 0x40, ea);
    }
    return std::unexpected(dsp_invalid_operand);
}

Field memory_with_register(const DspMemoryMove& memory, const DspRegisterMove& move) noexcept {
    const bool accumulator = is(memory.reg, Kind::A) || is(memory.reg, Kind::B);
    // P space also yields Y0 here, but the test below excludes it.
    const Kind partner = memory.space == DspSpace::X ? Kind::X0 : Kind::Y0;
    // Class II: 0000 100d s0MM MRRR, the accumulator stored while X0 or Y0
    // is moved into it.
    if (accumulator && !memory.read && memory.space != DspSpace::P && is(move.source, partner) &&
        move.destination == memory.reg) {
        // Storing B to Y memory while Y0 moves into B gives 0x0800 | 0x0100 | 0x80 = 0x0980, with
        // the address still to be added. Pairs that miss the test go on to class_one, which
        // accepts only A or B as the source of the register move.
        const std::uint32_t d = is(memory.reg, Kind::B) ? 1u : 0u;
        const std::uint32_t s = memory.space == DspSpace::Y ? 1u : 0u;
        return with_full_ea(0x0800 | (d << 8) | (s << 7), memory.ea);
    }
    return class_one(memory.space, memory.read, memory.reg, memory.ea, move);
}

Field immediate_with_register(const DspImmediateMove& immediate,
                              const DspRegisterMove& move) noexcept {
    // The immediate is dressed as an effective address, so class_one can treat it as a memory read
    // whose value travels in the extension word.
    const DspEa ea{DspEaMode::Immediate, 0, immediate.value & 0xFFFFFF};
    const bool to_y = is(move.destination, Kind::Y0) || is(move.destination, Kind::Y1);
    const bool to_x = is(move.destination, Kind::X0) || is(move.destination, Kind::X1);
    if (!to_x && !to_y) return std::unexpected(dsp_invalid_operand);
    // An immediate has no space of its own, so the register move decides: only the X form can
    // write Y0 or Y1, and only the Y form X0 or X1.
    return class_one(to_y ? DspSpace::X : DspSpace::Y, true, immediate.destination, ea, move);
}

Field two_items(const DspMoveItem& a, const DspMoveItem& b) noexcept {
    const DspMoveItem* first = &a;
    const DspMoveItem* second = &b;
    // A register move pairs with a memory or immediate move in either order.
    if (std::holds_alternative<DspRegisterMove>(*first) &&
        (std::holds_alternative<DspMemoryMove>(*second) ||
         std::holds_alternative<DspImmediateMove>(*second))) {
        // Only the local pointers are exchanged; the caller's items stay as they are.
        std::swap(first, second);
    }
    const auto* memory = std::get_if<DspMemoryMove>(first);
    const auto* other_memory = std::get_if<DspMemoryMove>(second);
    const auto* move = std::get_if<DspRegisterMove>(second);
    if (memory && other_memory) return xy_move(*memory, *other_memory);
    if (memory && move) return memory_with_register(*memory, *move);
    if (const auto* immediate = std::get_if<DspImmediateMove>(first); immediate && move) {
        return immediate_with_register(*immediate, *move);
    }
    // Reached by pairs with no shared form here, such as two register moves or a pair with a long
    // move or an address update.
    return std::unexpected(dsp_not_implemented);
}

} // namespace

std::expected<DspMoveField, DspEncodeError> encode_dsp_move_field(
    std::span<const DspMoveItem> items, std::uint8_t word_count) noexcept {
    switch (items.size()) {
    // With no moves the field is the register move pattern with both codes 0.
    case 0: return DspMoveField{0x200000, std::nullopt};
    case 1: return one_item(items[0], word_count);
    case 2: return two_items(items[0], items[1]);
    default: return std::unexpected(dsp_not_implemented);
    }
}

std::expected<DspWords, DspEncodeError> encode_parallel_instruction(
    const DspInstruction& instruction) noexcept {
    // An instruction that only moves data still needs an operation: Move without registers, which
    // encodes as byte 0x00.
    if (!instruction.alu) {
        return std::unexpected(dsp_invalid_operand);
    }
    const auto byte = find_dsp_alu_byte(*instruction.alu);
    if (!byte) {
        return std::unexpected(dsp_not_implemented);
    }
    const auto field = encode_dsp_move_field(instruction.move_items(), instruction.word_count);
    if (!field) {
        return std::unexpected(field.error());
    }
    DspWords words(field->bits | *byte);
    // The length of the result follows from the extension the moves produced, not from
    // instruction.word_count, which matters only for a lone immediate move.
    if (field->extension) {
        words.push(*field->extension);
    }
    return words;
}

} // namespace dsp56k
