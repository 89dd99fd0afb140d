#include "dsp-56k/src/decode/dsp_parallel_decoder.hpp"

#include "dsp-56k/src/decode/dsp_ea_field.hpp"
#include "dsp-56k/src/decode/dsp_word_fields.hpp"

namespace dsp56k {

namespace {

using Kind = DspRegisterKind;

// A 5-bit register field: the 6-bit codes below 100000.
DspRegister register5(std::uint32_t code) noexcept {
    return decode_dsp_register(static_cast<std::uint8_t>(code & 0x1F));
}

constexpr std::uint32_t immediate_field = 0b110100;

void push(DspDecodedMoves& moves, const DspMoveItem& item) noexcept {
    moves.items[moves.count++] = item;
}

// Bits 15 to 8 of the one-move memory forms: W?aa aaaa (bit 14 clear, a
// short address) or W1MM MRRR.
DspEa memory_ea(std::uint32_t word, std::uint32_t extension, DspDecodedMoves& moves) noexcept {
    const std::uint32_t field = dsp_word_field(word, 13, 8);
    if (!dsp_word_flag(word, 14)) {
        return DspEa::absolute_short(field);
    }
    if (dsp_ea_field_has_extension(field)) {
        moves.word_count = 2;
    }
    return decode_dsp_ea_field(field, extension);
}

// 0001 ffdF W0MM MRRR (X) and 0001 deff W1MM MRRR (Y): an X or Y memory
// operand with a move from A or B into the other data register pair. Read
// from an immediate field it is the immediate form.
void class_one(std::uint32_t word, std::uint32_t extension, DspDecodedMoves& moves) noexcept {
    constexpr Kind x_registers[4] = {Kind::X0, Kind::X1, Kind::A, Kind::B};
    constexpr Kind y_registers[4] = {Kind::Y0, Kind::Y1, Kind::A, Kind::B};
    const bool y_space = dsp_word_flag(word, 14);
    const bool read = dsp_word_flag(word, 15);
    const std::uint32_t field = dsp_word_field(word, 13, 8);
    DspRegister memory_register;
    DspRegisterMove move;
    if (y_space) {
        memory_register = dsp_plain_register(y_registers[dsp_word_field(word, 17, 16)]);
        move = {dsp_accumulator(dsp_word_flag(word, 19)), dsp_plain_register(dsp_word_flag(word, 18) ? Kind::X1 : Kind::X0)};
    } else {
        memory_register = dsp_plain_register(x_registers[dsp_word_field(word, 19, 18)]);
        move = {dsp_accumulator(dsp_word_flag(word, 17)), dsp_plain_register(dsp_word_flag(word, 16) ? Kind::Y1 : Kind::Y0)};
    }
    if (dsp_ea_field_has_extension(field)) {
        moves.word_count = 2;
    }
    if (read && field == immediate_field) {
        push(moves, DspImmediateMove{memory_register, extension & 0xFFFFFF});
    } else {
        push(moves, DspMemoryMove{y_space ? DspSpace::Y : DspSpace::X, read, memory_register,
                                  decode_dsp_ea_field(field, extension)});
    }
    push(moves, move);
}

// Class 0010: no move, an address register update, a register move, or a
// short immediate; 0011 is a short immediate into R or N.
void register_class(std::uint32_t word, DspDecodedMoves& moves) noexcept {
    const std::uint32_t upper = dsp_word_field(word, 23, 8);
    if (upper == 0x2000) {
        return;
    }
    if (dsp_word_field(word, 23, 16) == 0x20 && dsp_word_field(word, 15, 13) == 0b010) {
        // 0010 0000 010M MRRR: MM is the low two bits of the mode's MMM.
        const DspEa ea{dsp_register_mode_of_bits(dsp_word_field(word, 12, 11)),
                       static_cast<std::uint8_t>(dsp_word_field(word, 10, 8)), 0};
        push(moves, DspAddressUpdate{ea});
        return;
    }
    if (dsp_word_field(word, 23, 18) == 0b001000) {
        push(moves, DspRegisterMove{register5(dsp_word_field(word, 17, 13)), register5(dsp_word_field(word, 12, 8))});
        return;
    }
    // 001d dddd iiii iiii.
    push(moves, DspImmediateMove{register5(dsp_word_field(word, 20, 16)), dsp_word_field(word, 15, 8)});
}

// 01dd sddd: X or Y memory moves; with dd 00 and ddd below 100 (no register)
// the L: moves 0100 L0LL.
void memory_class(std::uint32_t word, std::uint32_t extension, DspDecodedMoves& moves) noexcept {
    const bool read = dsp_word_flag(word, 15);
    if (dsp_word_field(word, 21, 20) == 0 && !dsp_word_flag(word, 18)) {
        const std::uint32_t lll = (dsp_word_field(word, 19, 19) << 2) | dsp_word_field(word, 17, 16);
        const DspEa ea = memory_ea(word, extension, moves);
        constexpr Kind pairs[8][2] = {
            {Kind::A1, Kind::A0}, {Kind::B1, Kind::B0}, {Kind::X1, Kind::X0}, {Kind::Y1, Kind::Y0},
            {Kind::A, Kind::A},   {Kind::B, Kind::B},   {Kind::A, Kind::B},   {Kind::B, Kind::A},
        };
        if (lll == 0b100 || lll == 0b101) {
            push(moves, DspLongAccumulatorMove{read, dsp_accumulator(lll == 0b101), ea});
        } else {
            push(moves, DspLongMove{read, dsp_plain_register(pairs[lll][0]), dsp_plain_register(pairs[lll][1]), ea});
        }
        return;
    }
    const DspRegister reg =
        register5((dsp_word_field(word, 21, 20) << 3) | dsp_word_field(word, 18, 16));
    const bool y_space = dsp_word_flag(word, 19);
    // The long immediate form is an X read of an immediate field.
    if (!y_space && read && dsp_word_flag(word, 14) && dsp_word_field(word, 13, 8) == immediate_field) {
        moves.word_count = 2;
        push(moves, DspImmediateMove{reg, extension & 0xFFFFFF});
        return;
    }
    const DspEa ea = memory_ea(word, extension, moves);
    push(moves, DspMemoryMove{y_space ? DspSpace::Y : DspSpace::X, read, reg, ea});
}

// 1wmm eeff WrrM MRRR: one X and one Y memory move, the Y side's address
// register in the other half from the X side's.
void xy_class(std::uint32_t word, DspDecodedMoves& moves) noexcept {
    constexpr DspEaMode modes[4] = {DspEaMode::Indirect, DspEaMode::PostIncrementN,
                                    DspEaMode::PostDecrement, DspEaMode::PostIncrement};
    constexpr Kind x_registers[4] = {Kind::X0, Kind::X1, Kind::A, Kind::B};
    constexpr Kind y_registers[4] = {Kind::Y0, Kind::Y1, Kind::A, Kind::B};
    const auto x_reg = static_cast<std::uint8_t>(dsp_word_field(word, 10, 8));
    const auto y_reg = static_cast<std::uint8_t>(dsp_word_field(word, 14, 13) | ((x_reg & 4) ^ 4));
    push(moves, DspMemoryMove{DspSpace::X, dsp_word_flag(word, 15), dsp_plain_register(x_registers[dsp_word_field(word, 19, 18)]),
                              DspEa{modes[dsp_word_field(word, 12, 11)], x_reg, 0}});
    push(moves, DspMemoryMove{DspSpace::Y, dsp_word_flag(word, 22), dsp_plain_register(y_registers[dsp_word_field(word, 17, 16)]),
                              DspEa{modes[dsp_word_field(word, 21, 20)], y_reg, 0}});
}

} // namespace

DspDecodedMoves decode_dsp_move_field(std::uint32_t word, std::uint32_t extension) noexcept {
    DspDecodedMoves moves;
    switch (dsp_word_field(word, 23, 20)) {
    case 0b0001: class_one(word, extension, moves); break;
    case 0b0010:
    case 0b0011: register_class(word, moves); break;
    case 0b0100:
    case 0b0101:
    case 0b0110:
    case 0b0111: memory_class(word, extension, moves); break;
    default: xy_class(word, moves); break;
    }
    return moves;
}

DspDecodedMoves decode_dsp_class_two_moves(std::uint32_t word, std::uint32_t extension) noexcept {
    DspDecodedMoves moves;
    const bool to_b = dsp_word_flag(word, 16);
    const bool y_space = dsp_word_flag(word, 15);
    const std::uint32_t field = dsp_word_field(word, 13, 8);
    if (dsp_ea_field_has_extension(field)) {
        moves.word_count = 2;
    }
    push(moves, DspMemoryMove{y_space ? DspSpace::Y : DspSpace::X, false, dsp_accumulator(to_b),
                              decode_dsp_ea_field(field, extension)});
    push(moves, DspRegisterMove{dsp_plain_register(y_space ? Kind::Y0 : Kind::X0), dsp_accumulator(to_b)});
    return moves;
}

} // namespace dsp56k
