#include "asm-core/src/passes/decision_log.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

PassDecision decision(std::uint16_t kind, std::uint32_t first, std::uint32_t second = 0,
                      std::uint8_t flag = 0, std::uint32_t wide = 0) {
    PassDecision made;
    made.kind = kind;
    made.flag = flag;
    made.first = first;
    made.wide = wide;
    made.second = second;
    return made;
}

// Decisions of the short shapes, their near neighbours that must be kept
// whole, and other kinds, interleaved: each reads back as it was pushed,
// read in order, from a later place, and again from an earlier one.
TEST(DecisionLog, ReadsBackEveryDecisionAsPushed) {
    const std::vector<PassDecision> pushed = {
        decision(decision_iteration, 0),
        decision(decision_equate_section, 0xFFFF),
        decision(decision_iteration, 1),
        decision(decision_iteration, 0x3FFFFFFF),  // the largest short counter
        decision(decision_iteration, 0x40000000),  // too large: kept whole
        decision(decision_iteration, 5, 0, 1),     // a flag: kept whole
        decision(decision_iteration, 5, 0, 0, 9),  // a wide value: kept whole
        decision(decision_iteration, 5, 3),        // a second value: kept whole
        decision(decision_equate_section, 0xFFFF, 1),
        decision(decision_equate_section, 2, 1),   // a relocatable value's section
        decision(decision_equate_section, 0xFFFF, 0, 0, 7),
        decision(decision_condition, 10, 20, 1),
        decision(decision_layout, 6),
        decision(0x8001, 4, 5, 1, 0xFFFFFFFF),     // a symbol snapshot's fields
        decision(decision_equate_section, 0xFFFF),
        decision(decision_iteration, 2),
        decision(0, 0),
    };
    DecisionLog log;
    EXPECT_TRUE(log.empty());
    for (const PassDecision& d : pushed) {
        log.push_back(d);
    }
    ASSERT_EQ(log.size(), pushed.size());
    for (std::size_t i = 0; i < pushed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i], pushed[i]);
    }
    for (const std::size_t i : {std::size_t{12}, std::size_t{3}, std::size_t{16}, std::size_t{0},
                                std::size_t{9}, std::size_t{9}, std::size_t{5}}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i], pushed[i]);
    }
    // Decisions pushed after a reading are read after it.
    log.push_back(decision(decision_condition, 1, 2));
    log.push_back(decision(decision_iteration, 77));
    EXPECT_EQ(log[pushed.size()], decision(decision_condition, 1, 2));
    EXPECT_EQ(log[pushed.size() + 1], decision(decision_iteration, 77));

    log.clear();
    EXPECT_TRUE(log.empty());
    log.push_back(decision(decision_layout, 2));
    EXPECT_EQ(log[0], decision(decision_layout, 2));
}

} // namespace
} // namespace asm_core
