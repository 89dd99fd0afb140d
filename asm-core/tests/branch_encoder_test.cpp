#include "asm-core/src/encoder/branch_encoder.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "asm-core/src/encoder/mnemonic_key.hpp"

namespace asm_core {
namespace {

// Every branch spelling with its condition field, and words that share
// letters with one but name no branch: the look-up must tell them apart by
// the whole key, not by a prefix or a probe that stops early.
TEST(BranchEncoder, ConditionFieldOfEveryBranchSpelling) {
    struct Case {
        std::string_view upper;
        std::optional<std::uint8_t> cc;
    };
    const Case cases[] = {
        {"BRA", 0},  {"BSR", 1},  {"BHI", 2},  {"BLS", 3},  {"BCC", 4},  {"BHS", 4},
        {"BCS", 5},  {"BLO", 5},  {"BNE", 6},  {"BNZ", 6},  {"BNS", 6},  {"BEQ", 7},
        {"BZE", 7},  {"BSE", 7},  {"BZ", 7},   {"BS", 7},   {"BVC", 8},  {"BVS", 9},
        {"BPL", 10}, {"BMI", 11}, {"BGE", 12}, {"BLT", 13}, {"BGT", 14}, {"BLE", 15},
        {"B", std::nullopt},     {"BT", std::nullopt},    {"BF", std::nullopt},
        {"BRAS", std::nullopt},  {"BEQW", std::nullopt},  {"BSET", std::nullopt},
        {"DBRA", std::nullopt},  {"BEQ ", std::nullopt},  {"bra", std::nullopt},
        {"BKPT", std::nullopt},  {"", std::nullopt},      {"BLEBLEBLE", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upper);
        EXPECT_EQ(branch_cc_for_key(mnemonic_key(c.upper)), c.cc);
        EXPECT_EQ(branch_cc_for_mnemonic(c.upper), c.cc.value_or(0));
    }
    EXPECT_EQ(branch_cc_for_key(0), std::nullopt);
}

} // namespace
} // namespace asm_core
