#include "dsp-56k/src/dsp_alu_byte.hpp"

#include <array>
#include <cstddef>

namespace dsp56k {

namespace {

using Kind = DspRegisterKind;

// The registers a cell of bytes $00-$3F names besides its destination.
enum class Source : std::uint8_t {
    Reserved,     // no operation
    None,         // Move: no registers at all
    Destination,  // the destination only
    Other,        // the other accumulator as source
    X,            // the X pair as source
    Y,            // the Y pair as source
};

struct Cell {
    DspAluOp op;
    Source source;
};

constexpr Cell reserved = {DspAluOp::Move, Source::Reserved};

// Bytes $00-$3F, 00JJ dkkk: one row per JJd, one cell per kkk. d selects the
// destination (0 A, 1 B).
constexpr Cell low_cells[8][8] = {
    // JJ 00, d 0
    {{DspAluOp::Move, Source::None}, {DspAluOp::Tfr, Source::Other},
     {DspAluOp::Addr, Source::Other}, {DspAluOp::Tst, Source::Destination}, reserved,
     {DspAluOp::Cmp, Source::Other}, {DspAluOp::Subr, Source::Other},
     {DspAluOp::Cmpm, Source::Other}},
    // JJ 00, d 1
    {reserved, {DspAluOp::Tfr, Source::Other}, {DspAluOp::Addr, Source::Other},
     {DspAluOp::Tst, Source::Destination}, reserved, {DspAluOp::Cmp, Source::Other},
     {DspAluOp::Subr, Source::Other}, {DspAluOp::Cmpm, Source::Other}},
    // JJ 01, d 0 and d 1
    {{DspAluOp::Add, Source::Other}, {DspAluOp::Rnd, Source::Destination},
     {DspAluOp::Addl, Source::Other}, {DspAluOp::Clr, Source::Destination},
     {DspAluOp::Sub, Source::Other}, reserved, {DspAluOp::Subl, Source::Other},
     {DspAluOp::Not, Source::Destination}},
    {{DspAluOp::Add, Source::Other}, {DspAluOp::Rnd, Source::Destination},
     {DspAluOp::Addl, Source::Other}, {DspAluOp::Clr, Source::Destination},
     {DspAluOp::Sub, Source::Other}, reserved, {DspAluOp::Subl, Source::Other},
     {DspAluOp::Not, Source::Destination}},
    // JJ 10, d 0 and d 1
    {{DspAluOp::Add, Source::X}, {DspAluOp::Adc, Source::X}, {DspAluOp::Asr, Source::Destination},
     {DspAluOp::Lsr, Source::Destination}, {DspAluOp::Sub, Source::X}, {DspAluOp::Sbc, Source::X},
     {DspAluOp::Abs, Source::Destination}, {DspAluOp::Ror, Source::Destination}},
    {{DspAluOp::Add, Source::X}, {DspAluOp::Adc, Source::X}, {DspAluOp::Asr, Source::Destination},
     {DspAluOp::Lsr, Source::Destination}, {DspAluOp::Sub, Source::X}, {DspAluOp::Sbc, Source::X},
     {DspAluOp::Abs, Source::Destination}, {DspAluOp::Ror, Source::Destination}},
    // JJ 11, d 0 and d 1
    {{DspAluOp::Add, Source::Y}, {DspAluOp::Adc, Source::Y}, {DspAluOp::Asl, Source::Destination},
     {DspAluOp::Lsl, Source::Destination}, {DspAluOp::Sub, Source::Y}, {DspAluOp::Sbc, Source::Y},
     {DspAluOp::Neg, Source::Destination}, {DspAluOp::Rol, Source::Destination}},
    {{DspAluOp::Add, Source::Y}, {DspAluOp::Adc, Source::Y}, {DspAluOp::Asl, Source::Destination},
     {DspAluOp::Lsl, Source::Destination}, {DspAluOp::Sub, Source::Y}, {DspAluOp::Sbc, Source::Y},
     {DspAluOp::Neg, Source::Destination}, {DspAluOp::Rol, Source::Destination}},
};

// Bytes $40-$7F, 01JJ dkkk.
constexpr DspAluOp middle_ops[8] = {DspAluOp::Add, DspAluOp::Tfr, DspAluOp::Or,  DspAluOp::Eor,
                                    DspAluOp::Sub, DspAluOp::Cmp, DspAluOp::And, DspAluOp::Cmpm};
constexpr Kind middle_sources[4] = {Kind::X0, Kind::Y0, Kind::X1, Kind::Y1};

// Bytes $80-$FF, 1QQQ dktt.
constexpr DspAluOp multiply_ops[4] = {DspAluOp::Mpy, DspAluOp::Mpyr, DspAluOp::Mac,
                                      DspAluOp::Macr};
constexpr Kind multiply_sources[8][2] = {
    {Kind::X0, Kind::X0}, {Kind::Y0, Kind::Y0}, {Kind::X1, Kind::X0}, {Kind::Y1, Kind::Y0},
    {Kind::X0, Kind::Y1}, {Kind::Y0, Kind::X0}, {Kind::X1, Kind::Y0}, {Kind::Y1, Kind::X1},
};

constexpr DspRegister reg(Kind kind) noexcept {
    return DspRegister{kind, 0};
}

constexpr std::optional<DspAluOperation> decode(std::uint8_t byte) noexcept {
    const bool to_b = (byte & 0x08) != 0;
    const DspRegister destination = reg(to_b ? Kind::B : Kind::A);
    if (byte >= 0x80) {
        const auto& pair = multiply_sources[(byte >> 4) & 7];
        return DspAluOperation{multiply_ops[byte & 3], (byte & 0x04) != 0, reg(pair[0]),
                               reg(pair[1]), destination};
    }
    if (byte >= 0x40) {
        return DspAluOperation{middle_ops[byte & 7], false, reg(middle_sources[(byte >> 4) & 3]),
                               std::nullopt, destination};
    }
    // Each case builds its result in place: a copied operation would copy
    // disengaged optionals, which not every compiler accepts in a constant
    // expression.
    const Cell cell = low_cells[byte >> 3][byte & 7];
    switch (cell.source) {
    case Source::Reserved: break;
    case Source::None:
        return DspAluOperation{cell.op, false, std::nullopt, std::nullopt, std::nullopt};
    case Source::Destination:
        return DspAluOperation{cell.op, false, std::nullopt, std::nullopt, destination};
    case Source::Other:
        return DspAluOperation{cell.op, false, reg(to_b ? Kind::A : Kind::B), std::nullopt,
                               destination};
    case Source::X:
        return DspAluOperation{cell.op, false, reg(Kind::X), std::nullopt, destination};
    case Source::Y:
        return DspAluOperation{cell.op, false, reg(Kind::Y), std::nullopt, destination};
    }
    return std::nullopt;
}

constexpr std::size_t op_count = static_cast<std::size_t>(dsp_alu_op_count);

// The bytes grouped by operation, ascending within each group: the encoder
// looks only at the bytes of its own operation, and the first match is the
// smallest byte.
struct ByteIndex {
    std::array<std::uint8_t, 256> bytes{};
    std::array<std::uint16_t, op_count + 1> starts{};
    std::uint16_t count = 0;
};

constexpr ByteIndex build_index() {
    ByteIndex index;
    std::array<std::uint16_t, op_count> per_op{};
    for (unsigned b = 0; b < 256; ++b) {
        if (const auto operation = decode(static_cast<std::uint8_t>(b))) {
            ++per_op[static_cast<std::size_t>(operation->op)];
        }
    }
    for (std::size_t op = 0; op < op_count; ++op) {
        index.starts[op + 1] = static_cast<std::uint16_t>(index.starts[op] + per_op[op]);
    }
    std::array<std::uint16_t, op_count> next{};
    for (std::size_t op = 0; op < op_count; ++op) {
        next[op] = index.starts[op];
    }
    for (unsigned b = 0; b < 256; ++b) {
        if (const auto operation = decode(static_cast<std::uint8_t>(b))) {
            index.bytes[next[static_cast<std::size_t>(operation->op)]++] =
                static_cast<std::uint8_t>(b);
            ++index.count;
        }
    }
    return index;
}

constexpr ByteIndex byte_index = build_index();
static_assert(byte_index.count == 251, "five bytes are reserved");
static_assert(!decode(0x04) && !decode(0x08) && !decode(0x0C) && !decode(0x15) && !decode(0x1D));

} // namespace

std::optional<DspAluOperation> decode_dsp_alu_byte(std::uint8_t byte) noexcept {
    return decode(byte);
}

std::optional<std::uint8_t> find_dsp_alu_byte(const DspAluOperation& operation) noexcept {
    const auto op = static_cast<std::size_t>(operation.op);
    if (op >= op_count) {
        return std::nullopt;
    }
    for (std::size_t i = byte_index.starts[op]; i < byte_index.starts[op + 1]; ++i) {
        if (decode(byte_index.bytes[i]) == operation) {
            return byte_index.bytes[i];
        }
    }
    return std::nullopt;
}

} // namespace dsp56k
