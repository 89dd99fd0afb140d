// The allocator of lists reserved for their largest size: blocks on both
// sides of the large-page size are written whole and given back by the
// road they came from, whichever way a list crosses that size.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "asm-core/src/util/small_page_allocator.hpp"

namespace asm_core {
namespace {

using Words = std::vector<std::uint64_t, SmallPageAllocator<std::uint64_t>>;
constexpr std::size_t words_per_large_page = host::large_page_bytes / sizeof(std::uint64_t);

void fill_and_check(Words& words, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        words.push_back(i * 0x9E37'79B9'7F4A'7C15u);
    }
    ASSERT_EQ(words.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(words[i], i * 0x9E37'79B9'7F4A'7C15u) << i;
    }
}

TEST(SmallPageAllocatorTest, ReservedBlocksAroundTheLargePageSizeHoldEveryElement) {
    // Below, at and past the size from which blocks come from the system,
    // and one not a whole number of system pages.
    const std::size_t counts[] = {1, words_per_large_page - 1, words_per_large_page,
                                  words_per_large_page + 1, 3 * words_per_large_page + 77};
    for (const std::size_t count : counts) {
        SCOPED_TRACE(count);
        Words words;
        words.reserve(count);
        ASSERT_GE(words.capacity(), count);
        const std::uint64_t* before = words.data();
        fill_and_check(words, count);
        EXPECT_EQ(words.data(), before);  // the reservation held them all
    }
}

TEST(SmallPageAllocatorTest, ListsGrowAndShrinkAcrossTheLargePageSize) {
    // Grown from empty by copying, from general blocks into mappings and
    // from one mapping into a larger one; then copied back to a small block.
    Words words;
    fill_and_check(words, 2 * words_per_large_page + 5);
    Words(words.begin(), words.begin() + 3).swap(words);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[2], 2 * 0x9E37'79B9'7F4A'7C15u);
    Words().swap(words);
    EXPECT_EQ(words.capacity(), 0u);
}

TEST(SmallPageAllocatorTest, ListsBackedAStretchAheadHoldEveryElement) {
    // Filled in order with each stretch backed before the list reaches it:
    // a small block, and a mapped one over several stretches and past a
    // large page, ending inside a stretch. Once complete, the room backed
    // past the last element goes back without touching the elements, and
    // the list still grows.
    const std::size_t counts[] = {100, words_per_large_page + 77};
    for (const std::size_t count : counts) {
        SCOPED_TRACE(count);
        Words words;
        words.reserve(2 * count);
        const std::uint64_t* before = words.data();
        for (std::size_t i = 0; i < count; ++i) {
            back_next_stretch(words);
            words.push_back(i * 0x9E37'79B9'7F4A'7C15u);
        }
        give_back_backed_room(words);
        EXPECT_EQ(words.data(), before);
        ASSERT_EQ(words.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(words[i], i * 0x9E37'79B9'7F4A'7C15u) << i;
        }
        for (std::size_t i = count; i < 2 * count; ++i) {
            back_next_stretch(words);
            words.push_back(i);
        }
        EXPECT_EQ(words.data(), before);
        EXPECT_EQ(words[count - 1], (count - 1) * 0x9E37'79B9'7F4A'7C15u);
        EXPECT_EQ(words[2 * count - 1], 2 * count - 1);
    }
}

// Records whose size does not divide a system page are backed by stretches
// of whole pages and whole records: every record reads back, on both sides
// of each stretch's end.
TEST(SmallPageAllocatorTest, RecordsOfAnyWidthBackedAStretchAheadReadBack) {
    struct Record {
        std::uint32_t words[5];
    };
    static_assert(sizeof(Record) == 20);
    using Records = std::vector<Record, SmallPageAllocator<Record>>;
    constexpr std::size_t stretch = small_page_stretch<Record>;
    static_assert(stretch * sizeof(Record) % host::system_page_bytes == 0);
    const std::size_t count = host::large_page_bytes / sizeof(Record) + 3 * stretch + 1;
    Records records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        back_next_stretch(records);
        const auto value = static_cast<std::uint32_t>(i);
        records.push_back({{value, value + 1, value + 2, value + 3, value + 4}});
    }
    give_back_backed_room(records);
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(records[i].words[0], i) << i;
        ASSERT_EQ(records[i].words[4], i + 4) << i;
    }
}

}  // namespace
}  // namespace asm_core
