/*
 * Checks that assert_reached fails with its exact message for three site ids; ASSERT_FALSE ends
 * the test before error() is read from a success.
 */
#include "680x0/src/vm/liveness_check.hpp"

#include <gtest/gtest.h>

namespace m68k {
namespace {

TEST(LivenessCheck, NeverPassesWithoutCounters) {
    for (const std::uint32_t id : {0u, 3u, 40u}) {
        const auto reached = assert_reached(LivenessSite{id});
        ASSERT_FALSE(reached);
        EXPECT_EQ(reached.error().message,
                  "assert_reached: liveness counters are compiled out; this check would pass "
                  "while proving nothing");
    }
}

}  // namespace
}  // namespace m68k
