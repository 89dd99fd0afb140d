/*
 * Converts registers between source words, 6-bit field codes and display text. One table with a
 * row per kind serves all three: words are matched by scanning it, codes and display forms are
 * read by kind, and the decoding table is built from its code column at compile time. The R, N and
 * M rows each stand for eight registers, so the index is handled apart from the row.
 */
#include "dsp-56k/src/dsp_register.hpp"

#include <array>
#include <iterator>

#include "dsp-56k/src/ascii_case.hpp"

namespace dsp56k {

namespace {

// Negative, so it cannot collide with a code from 0 to 63; test for it before casting a code to
// unsigned.
constexpr std::int8_t no_code = -1;

// One row per kind, in kind order. For R, N and M the name is the one-letter
// prefix of r0-r7 and the code that of index 0; Raw has no source name.
struct RegisterRow {
    DspRegisterKind kind;
    std::string_view name;
    std::string_view display;
    std::int8_t code;
};

constexpr RegisterRow register_rows[] = {
    {DspRegisterKind::X0, "x0", "X0", 0b000100},
    {DspRegisterKind::X1, "x1", "X1", 0b000101},
    {DspRegisterKind::Y0, "y0", "Y0", 0b000110},
    {DspRegisterKind::Y1, "y1", "Y1", 0b000111},
    {DspRegisterKind::X, "x", "X", no_code},
    {DspRegisterKind::Y, "y", "Y", no_code},
    {DspRegisterKind::A, "a", "A", 0b001110},
    {DspRegisterKind::B, "b", "B", 0b001111},
    {DspRegisterKind::A0, "a0", "A0", 0b001000},
    {DspRegisterKind::A1, "a1", "A1", 0b001100},
    {DspRegisterKind::A2, "a2", "A2", 0b001010},
    {DspRegisterKind::B0, "b0", "B0", 0b001001},
    {DspRegisterKind::B1, "b1", "B1", 0b001101},
    {DspRegisterKind::B2, "b2", "B2", 0b001011},
    {DspRegisterKind::R, "r", "R", 0b010000},
    {DspRegisterKind::N, "n", "N", 0b011000},
    {DspRegisterKind::M, "m", "M", 0b100000},
    {DspRegisterKind::Pc, "pc", "Pc", no_code},
    {DspRegisterKind::Sr, "sr", "Sr", 0b111001},
    {DspRegisterKind::Omr, "omr", "Omr", 0b111010},
    {DspRegisterKind::Sp, "sp", "Sp", 0b111011},
    {DspRegisterKind::Ssh, "ssh", "Ssh", 0b111100},
    {DspRegisterKind::Ssl, "ssl", "Ssl", 0b111101},
    {DspRegisterKind::La, "la", "La", 0b111110},
    {DspRegisterKind::Lc, "lc", "Lc", 0b111111},
    {DspRegisterKind::Raw, "", "Raw", 0},
};

static_assert(std::size(register_rows) == dsp_register_kind_count);
// row_of indexes by kind without searching, so a misplaced row would hand back another register's
// data. This check stops the build instead.
constexpr bool rows_in_kind_order() {
    for (std::size_t i = 0; i < std::size(register_rows); ++i) {
        if (static_cast<std::size_t>(register_rows[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rows_in_kind_order());

constexpr bool is_indexed(DspRegisterKind kind) noexcept {
    return kind == DspRegisterKind::R || kind == DspRegisterKind::N || kind == DspRegisterKind::M;
}

constexpr const RegisterRow& row_of(DspRegisterKind kind) noexcept {
    return register_rows[static_cast<std::size_t>(kind)];
}

} // namespace

std::optional<DspRegister> classify_dsp_register(std::string_view word) noexcept {
    char buffer[3];
    const std::string_view folded = fold_into(buffer, word);
    if (folded.empty()) {
        return std::nullopt;
    }
    // r5 becomes kind R with index 5. Words such as x0 or b2 also have this shape but leave the
    // switch and go on to the table scan; r8 fails the digit range and then matches no row.
    if (folded.size() == 2 && folded[1] >= '0' && folded[1] <= '7') {
        const auto n = static_cast<std::uint8_t>(folded[1] - '0');
        switch (folded[0]) {
        case 'r': return DspRegister::r(n);
        case 'n': return DspRegister::n(n);
        case 'm': return DspRegister::m(n);
        default: break;
        }
    }
    for (const RegisterRow& row : register_rows) {
        // The R, N and M rows hold bare prefixes, so without this test a lone r would count as a
        // register.
        if (!is_indexed(row.kind) && row.kind != DspRegisterKind::Raw && row.name == folded) {
            return DspRegister{row.kind, 0};
        }
    }
    return std::nullopt;
}

std::optional<std::uint8_t> dsp_register_code(DspRegister reg) noexcept {
    if (reg.kind == DspRegisterKind::Raw) {
        // Raw carries its code in the index, so a field that named no register encodes back to the
        // same bits.
        return static_cast<std::uint8_t>(reg.index & 0x3F);
    }
    const RegisterRow& row = row_of(reg.kind);
    if (row.code == no_code) {
        return std::nullopt;
    }
    const auto base = static_cast<std::uint8_t>(row.code);
    // The base codes of R, N and M end in three zero bits, which take the index: n5 is 011000 |
    // 101 = 011101. The mask keeps a larger index from changing the bits that select the kind.
    return is_indexed(reg.kind) ? static_cast<std::uint8_t>(base | (reg.index & 7)) : base;
}

namespace {

// The inverse of the code column: one entry per 6-bit code.
constexpr std::array<DspRegister, 64> build_code_table() {
    std::array<DspRegister, 64> table{};
    // Each entry starts as Raw of its own code, so codes that no row claims below still keep their
    // value; a default entry would read as X0.
    for (std::size_t code = 0; code < table.size(); ++code) {
        table[code] = DspRegister::raw(static_cast<std::uint8_t>(code));
    }
    for (const RegisterRow& row : register_rows) {
        // Without this skip, no_code cast to size_t would index far outside the table.
        if (row.code == no_code || row.kind == DspRegisterKind::Raw) {
            continue;
        }
        const auto base = static_cast<std::size_t>(row.code);
        if (is_indexed(row.kind)) {
            for (std::uint8_t n = 0; n < 8; ++n) {
                table[base + n] = DspRegister{row.kind, n};
            }
        } else {
            table[base] = DspRegister{row.kind, 0};
        }
    }
    return table;
}

constexpr std::array<DspRegister, 64> registers_by_code = build_code_table();
// One sample of each sort: a single register, an indexed one (100000 + 5) and a code that no row
// claims.
static_assert(registers_by_code[0b001110] == DspRegister{DspRegisterKind::A, 0});
static_assert(registers_by_code[0b100101] == DspRegister::m(5));
static_assert(registers_by_code[0b111000] == DspRegister::raw(0b111000));

} // namespace

DspRegister decode_dsp_register(std::uint8_t code) noexcept {
    // The mask drops bits above the field and keeps the index within the 64 entries: 0x4E becomes
    // 0x0E, which is A.
    return registers_by_code[code & 0x3F];
}

std::string dsp_register_display(DspRegister reg) {
    std::string out(row_of(reg.kind).display);
    // The index is printed in decimal, so the unclaimed code 111000 shows as Raw(56).
    if (is_indexed(reg.kind) || reg.kind == DspRegisterKind::Raw) {
        out += '(';
        out += std::to_string(reg.index);
        out += ')';
    }
    return out;
}

bool is_address_register_name(std::string_view word) noexcept {
    const auto reg = classify_dsp_register(word);
    return reg && reg->kind == DspRegisterKind::R;
}

bool is_offset_register_name(std::string_view word) noexcept {
    const auto reg = classify_dsp_register(word);
    return reg && reg->kind == DspRegisterKind::N;
}

bool is_register_name(std::string_view word) noexcept {
    return classify_dsp_register(word).has_value();
}

} // namespace dsp56k
