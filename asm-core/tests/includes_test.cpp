/*
 * Goes through every dialect id and checks that the forward branch preset is on, except for Gas,
 * Madmac, Rmac and Genpc.
 */
#include "asm-core/src/includes.hpp"

#include <gtest/gtest.h>

namespace asm_core {
namespace {

TEST(Includes, ForwardBranchPresetByDialect) {
    for (std::size_t id = 0; id < dialect_count; ++id) {
        const auto dialect = static_cast<Dialect>(id);
        SCOPED_TRACE(dialect_name(dialect));
        // A dialect not listed here is expected to be on.
        const bool off = dialect == Dialect::Gas || dialect == Dialect::Madmac ||
                         dialect == Dialect::Rmac || dialect == Dialect::Genpc;
        EXPECT_EQ(preset_default_for_dialect(dialect), !off);
    }
}

} // namespace
} // namespace asm_core
