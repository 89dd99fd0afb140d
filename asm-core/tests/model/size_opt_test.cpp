/*
 * Checks how option tokens change the word of size optimisation flags, in which each option owns
 * one bit, several or none. The dialect decides the default word, what "all" means and which
 * spellings are accepted. Tokens arrive either from the command line or from an OPT directive, and
 * the same text can be valid in one and refused in the other.
 */
#include "asm-core/src/model/size_opt.hpp"

#include <gtest/gtest.h>

namespace asm_core {
namespace {

using enum Dialect;

TEST(SizeOpt, DefaultAndAllValuesPerDialect) {
    for (std::size_t id = 0; id < dialect_count; ++id) {
        const auto dialect = static_cast<Dialect>(id);
        SCOPED_TRACE(dialect_name(dialect));
        // Holds for the dialects not overridden below. Gas and Genpc have the same word for both,
        // while Madmac and Rmac start with far fewer bits than "all" turns on.
        SizeOptFlags expected_default = 0x73FEF;
        SizeOptFlags expected_all = 0x73FEF;
        if (dialect == Gas) expected_default = expected_all = 0x2100A;
        if (dialect == Madmac) expected_default = 0x20006, expected_all = 0x61FFF;
        if (dialect == Rmac) expected_default = 0x20000, expected_all = 0x61FFF;
        if (dialect == Genpc) expected_default = expected_all = 0x20000;
        EXPECT_EQ(default_size_opts(dialect), expected_default);

        SizeOptFlags word = 0;
        ASSERT_TRUE(parse_size_opt_arg(word, "+Oall", dialect));
        EXPECT_EQ(word, expected_all);
        for (const char* token : {"O+", "+O", "oall", "OALL"}) {
            // Starting from bit 0 shows that "all" replaces the word instead of adding to it: Gas
            // expects 0x2100A, and merging would leave 0x2100B.
            word = 0x1;
            ASSERT_TRUE(parse_size_opt_directive(word, token, dialect)) << token;
            EXPECT_EQ(word, expected_all) << token;
        }
        for (const char* token : {"~oall", "O-", "~O", "~OALL"}) {
            // This word has bits outside the "all" set of some dialects, such as Gas, so reaching
            // 0 proves that the whole word is cleared and not just the dialect's own bits.
            word = 0x73FEF;
            ASSERT_TRUE(parse_size_opt_directive(word, token, dialect)) << token;
            EXPECT_EQ(word, 0u) << token;
        }
    }
}

TEST(SizeOpt, Tokens) {
    struct Case {
        const char* name;
        Dialect dialect;
        bool from_directive;
        SizeOptFlags before;
        const char* token;
        // Acceptance only means that the token was understood. Options such as opt-div return true
        // and leave the word as it was.
        bool accepted;
        SizeOptFlags after;  // equal to `before` when refused
    };
    constexpr bool arg = false;
    constexpr bool dir = true;
    // The two numbered styles differ in more than where the sign goes. In "+O5" the number is the
    // bit itself, giving 0x20, while Devpac numbers go through a mapping: "o2-" clears 0x8, taking
    // 0xF to 0x7. Named options ignore case, treat "_" and "-" alike and may drop the "opt"
    // prefix, except that phxass refuses it. Setting and clearing need not mirror each other
    // either: "phxass" gives 0x73FEF, but "~phxass" removes only 0x12000 from it.
    const Case cases[] = {
        // RMAC-style numbers.
        {"+o5 sets bit 5", Rmac, dir, 0, "+o5", true, 0x20},
        {"+O+5 sets bit 5", Rmac, dir, 0, "+O+5", true, 0x20},
        {"~O7 clears bit 7", Vasm, arg, 0xFF, "~O7", true, 0x7F},
        {"+O0 sets bit 0", Gas, arg, 0, "+O0", true, 0x1},
        {"+O9 sets bit 9", Gas, arg, 0, "+O9", true, 0x200},
        {"+O12 no change", Rmac, dir, 0x5, "+O12", true, 0x5},
        {"+O4294967295 no change", Rmac, dir, 0x5, "+O4294967295", true, 0x5},
        {"+O4294967296 refused", Rmac, dir, 0x5, "+O4294967296", false, 0x5},
        {"+O+ refused", Rmac, dir, 0x5, "+O+", false, 0x5},
        {"~O- refused", Rmac, dir, 0x5, "~O-", false, 0x5},
        {"+Ox refused", Rmac, dir, 0x5, "+Ox", false, 0x5},
        {"+O-5 refused", Rmac, dir, 0x5, "+O-5", false, 0x5},
        {"+O5x refused", Rmac, dir, 0x5, "+O5x", false, 0x5},

        // Devpac O-number options.
        {"devpac3 O11+", Devpac3, dir, 0, "O11+", true, 0x8000},
        {"devpac3 o2-", Devpac3, dir, 0xF, "o2-", true, 0x7},
        {"devpac3 O12+", Devpac3, dir, 0, "O12+", true, 0x4000},
        {"devpac1 O4+", Devpac1, dir, 0, "O4+", true, 0x2},
        {"brainstorm O9+ no change", Brainstorm, dir, 0x3, "O9+", true, 0x3},
        {"devpac2 O11+ refused", Devpac2, dir, 0, "O11+", false, 0},
        {"devpac2 O8- refused", Devpac2, dir, 0xF, "O8-", false, 0xF},
        {"devpac2 O2+", Devpac2, dir, 0, "O2+", true, 0x8},
        {"devpac2 O13+ no change", Devpac2, dir, 0, "O13+", true, 0},
        {"madmac O2+ refused", Madmac, dir, 0, "O2+", false, 0},
        {"vasm O2+ refused", Vasm, arg, 0, "O2+", false, 0},
        {"devpac3 O+2 refused", Devpac3, dir, 0, "O+2+", false, 0},
        {"devpac3 Ox+ refused", Devpac3, dir, 0, "Ox+", false, 0},
        {"devpac3 OW+", Devpac3, dir, 0x5, "OW+", true, 0x5},
        {"brainstorm ow-", Brainstorm, dir, 0x5, "ow-", true, 0x5},
        {"vasm OW+ refused", Vasm, dir, 0x5, "OW+", false, 0x5},

        // Named options on the command line, in any dialect.
        {"OPT_CLR on command line", Devpac3, arg, 0, "OPT_CLR", true, 0x80},
        {"~opt-clr on command line", Devpac3, arg, 0xFF, "~opt-clr", true, 0x7F},
        {"clr without prefix", Gas, arg, 0, "clr", true, 0x80},
        {"opt-jbra", Gas, arg, 0, "opt-jbra", true, 0x4},
        {"allbra", Gas, arg, 0, "allbra", true, 0x4},
        {"opt-brajmp", Gas, arg, 0, "opt-brajmp", true, 0x2000},
        {"opt-nmoveq", Gas, arg, 0, "opt-nmoveq", true, 0x2},
        {"opt-pea", Gas, arg, 0, "opt-pea", true, 0x10000},
        {"opt-st both bits", Gas, arg, 0, "opt-st", true, 0xC00},
        {"~st clears both", Gas, arg, 0xFFF, "~st", true, 0x3FF},
        {"opt-size bits 0 and 5", Gas, arg, 0, "opt-size", true, 0x21},
        {"opt-div no change", Gas, arg, 0x5, "opt-div", true, 0x5},
        {"~opt-generic no change", Gas, arg, 0x5, "~opt-generic", true, 0x5},
        {"phxass", Gas, arg, 0, "phxass", true, 0x73FEF},
        {"~phxass", Gas, arg, 0x73FEF, "~phxass", true, 0x61FEF},
        {"opt-phxass is not a name", Gas, arg, 0, "opt-phxass", false, 0},
        {"unknown name", Gas, arg, 0, "opt-fast", false, 0},
        {"lone tilde", Gas, arg, 0x5, "~", false, 0x5},
        {"empty token", Gas, arg, 0x5, "", false, 0x5},

        // Named options in OPT directives: only for Vasm sources.
        {"OPT_CLR in devpac3 OPT", Devpac3, dir, 0, "OPT_CLR", false, 0},
        {"OPT_CLR in vasm OPT", Vasm, dir, 0, "OPT_CLR", true, 0x80},
        {"phxass in rmac OPT", Rmac, dir, 0, "phxass", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refused rows often start from a non-zero word, so a parser that cleared or half updated
        // it before failing would be caught.
        SizeOptFlags word = c.before;
        EXPECT_EQ(apply_size_opt_token(word, c.token, c.dialect, c.from_directive), c.accepted);
        EXPECT_EQ(word, c.after);
    }
}

}  // namespace
}  // namespace asm_core
