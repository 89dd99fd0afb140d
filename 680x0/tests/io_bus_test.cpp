/*
 * Runs a table of 32-bit addresses through io_bus_class, is_slow_io_address and io_fixed_wait and
 * compares the three answers row by row. Several rows sit at the edge of a device range, so a
 * bound that moves shows up here.
 */
#include "680x0/src/vm/io_bus.hpp"

#include <gtest/gtest.h>

namespace m68k {
namespace {

TEST(IoBus, ClassesSlownessAndWaits) {
    struct Case {
        std::uint32_t address;
        IoBusClass bus_class;
        bool slow;
        IoFixedWait wait;
    };
    // Where the class carries an address, the top byte is dropped and, outside the YM2149 rows,
    // the low three bits are cleared: 0xFF123457 gives 0x123450. Slow does not imply a fixed wait,
    // as the ACIA row shows.
    const Case cases[] = {
        {0xFFFA01, {0, std::nullopt}, true, {true, 4}},  // MFP
        {0xFFFA3F, {0, std::nullopt}, true, {true, 4}},
        {0xFFFA40, {3, 0xFFFA40}, false, {false, 4}},    // just past the MFP
        {0xFF8604, {0, std::nullopt}, true, {true, 4}},  // DMA
        {0xFF8608, {3, 0xFF8608}, false, {false, 4}},    // gap between the DMA ranges
        {0xFF860F, {0, std::nullopt}, true, {true, 4}},
        {0xFF8801, {2, 0xFF8801}, true, {false, 4}},  // YM2149
        {0xFF88FF, {2, 0xFF88FF}, true, {false, 4}},
        {0xFFFC05, {2, 0xFFFC00}, true, {false, 4}},  // ACIA
        {0xFFA203, {1, 0xFFA200}, true, {true, 4}},   // DSP host port
        {0xFFA208, {3, 0xFFA208}, false, {false, 4}},
        {0x123457, {3, 0x123450}, false, {false, 4}},
        {0xABFFFA01, {0, std::nullopt}, true, {true, 4}},  // high byte ignored
        {0x01FFA203, {1, 0xFFA200}, true, {true, 4}},
        {0xFF123457, {3, 0x123450}, false, {false, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        EXPECT_EQ(io_bus_class(c.address), c.bus_class);
        EXPECT_EQ(is_slow_io_address(c.address), c.slow);
        EXPECT_EQ(io_fixed_wait(c.address), c.wait);
    }
}

}  // namespace
}  // namespace m68k
