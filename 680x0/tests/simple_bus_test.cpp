/*
 * Exercises load and memory_slice at the upper end of a 16 MiB memory. One test writes the last 16
 * bytes and reads them back through slices; the other sends ranges that pass the end and checks
 * the exact error text and that nothing was written. Both work on the same bus, so bytes written
 * by one test are still there for the next.
 */
#include "680x0/src/vm/simple_bus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace m68k {
namespace {

// 16 MiB each; built once for the whole file.
class SimpleBusTest : public testing::Test {
protected:
    static void SetUpTestSuite() { bus_ = new SimpleBus(new_flat_memory()); }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }
    static bool all_zero(std::span<const std::uint8_t> bytes) {
        return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
    }
    static SimpleBus* bus_;
};

SimpleBus* SimpleBusTest::bus_ = nullptr;

TEST_F(SimpleBusTest, LoadFillsTheLastBytes) {
    std::vector<std::uint8_t> bytes(16);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    ASSERT_TRUE(bus_->load(0xFFFFF0, bytes));

    const auto whole = bus_->memory_slice(0, SimpleBus::memory_size);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 0x1000000u);
    // This holds only while no test that ran earlier has left a nonzero byte below 0xFFFFF0 on the
    // shared bus.
    EXPECT_TRUE(all_zero(whole->first(0xFFFFF0)));
    EXPECT_TRUE(std::ranges::equal(whole->last(16), bytes));

    const auto tail = bus_->memory_slice(0xFFFFFE, 2);
    ASSERT_TRUE(tail);
    EXPECT_EQ(std::vector<std::uint8_t>(tail->begin(), tail->end()),
              (std::vector<std::uint8_t>{15, 16}));
    // An empty range may start exactly at the end: 0x1000000 + 0 does not exceed 0x1000000.
    EXPECT_TRUE(bus_->memory_slice(0x1000000, 0));
    EXPECT_TRUE(bus_->load(0x1000000, {}));
}

TEST_F(SimpleBusTest, RangesBeyondTheMemoryFailAndChangeNothing) {
    const std::vector<std::uint8_t> seventeen(17, 0xAA);
    const auto before = bus_->memory_slice(0xFFFFE0, 0x20);
    ASSERT_TRUE(before);
    // The slice is a view of the memory, so the old bytes have to be copied for the comparison
    // after the loads.
    const std::vector<std::uint8_t> snapshot(before->begin(), before->end());

    struct LoadCase {
        std::uint32_t address;
        std::size_t length;
        std::string message;
    };
    // 0xFFFFF0 + 17 is 0x1000001, one byte too many. 0xFFFFFFFF + 2 would wrap to 1 in 32-bit
    // arithmetic and look valid, so that row needs a check that cannot wrap.
    const LoadCase loads[] = {
        {0xFFFFF0, 17, "SimpleBus::load: address 0xfffff0 + 17 bytes overflows 0x1000000"},
        {0x1000000, 1, "SimpleBus::load: address 0x1000000 + 1 bytes overflows 0x1000000"},
        {0xFFFFFFFF, 2, "SimpleBus::load: address 0xffffffff + 2 bytes overflows 0x1000000"},
    };
    for (const LoadCase& c : loads) {
        SCOPED_TRACE(c.message);
        // The lengths in the table must not exceed 17, the size of the source buffer that first()
        // cuts from.
        const auto loaded = bus_->load(c.address, std::span(seventeen).first(c.length));
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message, c.message);
    }
    const auto after = bus_->memory_slice(0xFFFFE0, 0x20);
    ASSERT_TRUE(after);
    EXPECT_TRUE(std::ranges::equal(*after, snapshot));

    struct SliceCase {
        std::uint32_t address;
        std::size_t length;
        std::string message;
    };
    const SliceCase slices[] = {
        {0xFFFFF0, 17, "memory_slice: address 0xfffff0 + 17 bytes overflows 0x1000000"},
        {0xFFFFFFFF, 2, "memory_slice: address 0xffffffff + 2 bytes overflows 0x1000000"},
        {0, SIZE_MAX,
         "memory_slice: address 0x0 + 18446744073709551615 bytes overflows "
         "0x1000000"},
    };
    for (const SliceCase& c : slices) {
        SCOPED_TRACE(c.message);
        const auto slice = bus_->memory_slice(c.address, c.length);
        ASSERT_FALSE(slice);
        EXPECT_EQ(slice.error().message, c.message);
    }
}

}  // namespace
}  // namespace m68k
