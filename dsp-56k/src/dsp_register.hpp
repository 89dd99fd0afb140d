#pragma once

// The DSP56000 registers an operand can name, with their 6-bit DDDDDD codes
// and the display forms used in messages. Shared by the statement parser,
// the instruction lowering, the word encoder and the listing decoder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dsp56k {

// The numbering is used only inside the system; R, N and M carry an index
// 0-7, Raw the 6-bit code of a field that names no register.
enum class DspRegisterKind : std::uint8_t {
    X0 = 0,
    X1 = 1,
    Y0 = 2,
    Y1 = 3,
    X = 4,
    Y = 5,
    A = 6,
    B = 7,
    A0 = 8,
    A1 = 9,
    A2 = 10,
    B0 = 11,
    B1 = 12,
    B2 = 13,
    R = 14,
    N = 15,
    M = 16,
    Pc = 17,
    Sr = 18,
    Omr = 19,
    Sp = 20,
    Ssh = 21,
    Ssl = 22,
    La = 23,
    Lc = 24,
    Raw = 25,
};

inline constexpr int dsp_register_kind_count = 26;

struct DspRegister {
    DspRegisterKind kind = DspRegisterKind::X0;
    std::uint8_t index = 0;  // R, N, M: 0-7; Raw: the code; otherwise 0

    static constexpr DspRegister r(std::uint8_t n) noexcept { return {DspRegisterKind::R, n}; }
    static constexpr DspRegister n(std::uint8_t n) noexcept { return {DspRegisterKind::N, n}; }
    static constexpr DspRegister m(std::uint8_t n) noexcept { return {DspRegisterKind::M, n}; }
    static constexpr DspRegister raw(std::uint8_t code) noexcept {
        return {DspRegisterKind::Raw, static_cast<std::uint8_t>(code & 0x3F)};
    }

    friend constexpr bool operator==(const DspRegister&, const DspRegister&) = default;
};

// The register a source word names, matched without regard to ASCII case:
// x0 .. b2, r0-r7, n0-n7, m0-m7, pc, sr, omr, sp, ssh, ssl, la, lc. Any other
// word (r8, a10, ab, mr) names none.
std::optional<DspRegister> classify_dsp_register(std::string_view word) noexcept;

// Whether a word names an address register r0-r7, an offset register
// n0-n7, or any register, by `classify_dsp_register`.
bool is_address_register_name(std::string_view word) noexcept;
bool is_offset_register_name(std::string_view word) noexcept;
bool is_register_name(std::string_view word) noexcept;

// The 6-bit register field, or none for X, Y and Pc, which have no code.
std::optional<std::uint8_t> dsp_register_code(DspRegister reg) noexcept;

// The register a 6-bit DDDDDD field names; Raw(code) for a code that names
// none (000000 to 000011, 101nnn, 110nnn, 111000).
DspRegister decode_dsp_register(std::uint8_t code) noexcept;

// "X0", "A", "Omr", "R(3)", "Raw(58)".
std::string dsp_register_display(DspRegister reg);

} // namespace dsp56k
