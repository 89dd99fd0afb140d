/*
 * Exercises register names in three ways: turning a source word into a register, turning a
 * register into its six-bit code and display form, and asking which group a name belongs to. Names
 * match in either case and as whole words. Not every register has a code, and a raw register
 * carries just a code without a name.
 */
#include "dsp-56k/src/dsp_register.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace dsp56k {
namespace {

TEST(DspRegister, ClassifiesSourceNamesInEitherCase) {
    struct Case {
        std::string_view word;
        std::optional<DspRegister> reg;
    };
    // Indexed registers stop at 7, so "r8" is rejected. "x2" fails although "b2" exists, because
    // only the accumulators have a third part. "ab" names a pair in a long move and is no single
    // register.
    const Case cases[] = {
        {"R7", DspRegister::r(7)},
        {"r0", DspRegister::r(0)},
        {"n0", DspRegister::n(0)},
        {"M5", DspRegister::m(5)},
        {"SSH", DspRegister{DspRegisterKind::Ssh}},
        {"la", DspRegister{DspRegisterKind::La}},
        {"x", DspRegister{DspRegisterKind::X}},
        {"Y1", DspRegister{DspRegisterKind::Y1}},
        {"b2", DspRegister{DspRegisterKind::B2}},
        {"Omr", DspRegister{DspRegisterKind::Omr}},
        {"pc", DspRegister{DspRegisterKind::Pc}},
        {"r8", std::nullopt},
        {"n9", std::nullopt},
        {"m8", std::nullopt},
        {"a10", std::nullopt},
        {"ab", std::nullopt},
        {"mr", std::nullopt},
        {"r", std::nullopt},
        {"x2", std::nullopt},
        {"", std::nullopt},
        {"ssh2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(classify_dsp_register(c.word), c.reg);
    }
}

TEST(DspRegister, CodesAndDisplayForms) {
    struct Case {
        DspRegister reg;
        // Empty when the register cannot be written in the six-bit field, as for X, Y and Pc.
        std::optional<std::uint8_t> code;
        std::string_view display;
    };
    // Indexed registers add their index to a base: R is 0b010000, N 0b011000 and M 0b100000, so R3
    // is 0b010011. A raw register keeps the low six bits, so 0x7F becomes 0x3F and shows as 63.
    // Raw 58 has the same code as Omr but keeps its raw display, so equal codes do not mean equal
    // registers.
    const Case cases[] = {
        {{DspRegisterKind::X0}, 0b000100, "X0"},
        {{DspRegisterKind::Y1}, 0b000111, "Y1"},
        {{DspRegisterKind::X}, std::nullopt, "X"},
        {{DspRegisterKind::Y}, std::nullopt, "Y"},
        {{DspRegisterKind::A}, 0b001110, "A"},
        {{DspRegisterKind::B}, 0b001111, "B"},
        {{DspRegisterKind::A0}, 0b001000, "A0"},
        {{DspRegisterKind::A1}, 0b001100, "A1"},
        {{DspRegisterKind::A2}, 0b001010, "A2"},
        {{DspRegisterKind::B0}, 0b001001, "B0"},
        {{DspRegisterKind::B1}, 0b001101, "B1"},
        {{DspRegisterKind::B2}, 0b001011, "B2"},
        {DspRegister::r(3), 0b010011, "R(3)"},
        {DspRegister::n(7), 0b011111, "N(7)"},
        {DspRegister::m(0), 0b100000, "M(0)"},
        {{DspRegisterKind::Pc}, std::nullopt, "Pc"},
        {{DspRegisterKind::Sr}, 0b111001, "Sr"},
        {{DspRegisterKind::Omr}, 0b111010, "Omr"},
        {{DspRegisterKind::Sp}, 0b111011, "Sp"},
        {{DspRegisterKind::Ssh}, 0b111100, "Ssh"},
        {{DspRegisterKind::Ssl}, 0b111101, "Ssl"},
        {{DspRegisterKind::La}, 0b111110, "La"},
        {{DspRegisterKind::Lc}, 0b111111, "Lc"},
        {DspRegister::raw(58), 58, "Raw(58)"},
        {DspRegister::raw(0x7F), 0x3F, "Raw(63)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display));
        EXPECT_EQ(dsp_register_code(c.reg), c.code);
        EXPECT_EQ(dsp_register_display(c.reg), c.display);
    }
}


// The address group is r0 to r7 and the offset group n0 to n7. The general test accepts both, and
// also names outside either group such as m2, a and Omr.
TEST(DspRegister, AddressOffsetAndAnyRegisterNames) {
    struct Case {
        const char* word;
        bool address, offset, any;
    };
    // An index is exactly one digit and nothing is trimmed, so "r01" and "r0 " with its trailing
    // space both fail; callers must pass a bare word.
    const Case cases[] = {
        {"r0", true, false, true},   {"R7", true, false, true},   {"n3", false, true, true},
        {"N7", false, true, true},   {"m2", false, false, true},  {"a", false, false, true},
        {"Omr", false, false, true}, {"r8", false, false, false}, {"n", false, false, false},
        {"r", false, false, false},  {"r01", false, false, false}, {"ab", false, false, false},
        {"", false, false, false},   {"r0 ", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // All three answers are checked for each word, so a name that slips into a second group is
        // caught.
        EXPECT_EQ(is_address_register_name(c.word), c.address);
        EXPECT_EQ(is_offset_register_name(c.word), c.offset);
        EXPECT_EQ(is_register_name(c.word), c.any);
    }
}
} // namespace
} // namespace dsp56k
