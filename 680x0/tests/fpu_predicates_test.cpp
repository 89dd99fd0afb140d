/*
 * Checks how FPU mnemonics split into a family prefix and a condition suffix, and which names
 * count as FPU mnemonics at all. The first two tests cover the two directions: a known prefix
 * gives the condition code, and a whole word gives its prefix. The last one builds the conditional
 * names from fpu_predicate_name and counts them with the plain operations.
 */
#include "680x0/src/fpu_predicates.hpp"

#include <string>

#include <gtest/gtest.h>

namespace m68k {
namespace {

TEST(FpuPredicates, ConditionSuffixes) {
    struct Case {
        std::string_view word;
        std::string_view prefix;
        // Code 0 is a real condition, the suffix F, so failure needs an empty optional and not a
        // zero.
        std::optional<std::uint8_t> code;
    };
    const Case cases[] = {
        {"FTRAPF", "FTRAP", 0},    {"FTRAPEQ", "FTRAP", 1},  {"FTRAPOGT", "FTRAP", 2},
        {"FTRAPOR", "FTRAP", 7},   {"FTRAPT", "FTRAP", 15},  {"FTRAPNGLE", "FTRAP", 24},
        {"FTRAPST", "FTRAP", 31},  {"FSSNE", "FS", 30},      {"FDBGL", "FDB", 22},
        {"FTRAP", "FTRAP", std::nullopt},     {"FTRAPX", "FTRAP", std::nullopt},
        {"FTRAPNGLEX", "FTRAP", std::nullopt}, {"ftrapeq", "FTRAP", std::nullopt},
        {"FSEQ", "FTRAP", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(parse_fpu_condition_suffix(c.word, c.prefix), c.code);
    }
}

TEST(FpuPredicates, ConditionFamilies) {
    struct Case {
        std::string_view word;
        std::string_view prefix;  // empty: no condition word
    };
    // Matching the first letters is not enough: FSGL is FS with the condition GL, while FSGLDIV
    // leaves GLDIV, which is no condition, and so has no prefix.
    const Case cases[] = {
        {"FTRAPNGLE", "FTRAP"}, {"FBEQ", "FB"},   {"FSF", "FS"},   {"FSGL", "FS"},
        {"FSSEQ", "FS"},        {"FDBST", "FDB"}, {"FDBF", "FDB"}, {"FSIN", ""},
        {"FSGLDIV", ""},        {"FBCC", ""},     {"FTRAP", ""},   {"fbeq", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(fpu_condition_prefix(c.word), c.prefix);
    }
}

TEST(FpuPredicates, MnemonicTableHolds170Names) {
    const std::string_view operations[] = {
        "FABS",   "FACOS",   "FADD",    "FASIN",   "FATAN",    "FATANH",  "FCMP",
        "FCOS",   "FCOSH",   "FDIV",    "FETOX",   "FETOXM1",  "FGETEXP", "FGETMAN",
        "FINT",   "FINTRZ",  "FLOG10",  "FLOG2",   "FLOGN",    "FLOGNP1", "FMOD",
        "FMOVE",  "FMOVEM",  "FMUL",    "FNEG",    "FNOP",     "FREM",    "FRESTORE",
        "FSAVE",  "FSCALE",  "FSGLDIV", "FSGLMUL", "FSIN",     "FSINCOS", "FSINH",
        "FSQRT",  "FSUB",    "FTAN",    "FTANH",   "FTENTOX",  "FTST",    "FTWOTOX",
    };
    int count = 0;
    for (std::string_view name : operations) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_fpu_mnemonic(name));
        ++count;
    }
    for (std::string_view prefix : {"FB", "FS", "FDB", "FTRAP"}) {
        for (std::uint8_t code = 0; code < 32; ++code) {
            std::string name = std::string(prefix) + std::string(fpu_predicate_name(code));
            SCOPED_TRACE(name);
            EXPECT_TRUE(is_fpu_mnemonic(name));
            ++count;
        }
    }
    // 42 operations plus 4 prefixes times 32 conditions make 170.
    EXPECT_EQ(count, 170);
    // Near misses: lower case, a size suffix, an unknown condition, a lone F and the empty string
    // must all be refused.
    for (std::string_view other : {"FMOVECR", "fmove", "FMOVE.L", "FBXX", "F", "", "MOVE"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(is_fpu_mnemonic(other));
    }
}

}  // namespace
}  // namespace m68k
