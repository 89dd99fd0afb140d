// The append-only chunked list: elements keep their addresses while the
// list grows, and reads by index and by iteration agree across chunk ends.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "asm-core/src/util/chunked_list.hpp"

namespace asm_core {
namespace {

// Four elements per chunk, so that a few dozen cross many chunk ends.
using SmallChunks = ChunkedList<std::string, 2>;

TEST(ChunkedListTest, ElementsStayInPlaceAndReadInOrderAcrossChunks) {
    SmallChunks list;
    std::vector<const std::string*> addresses;
    for (int i = 0; i < 37; ++i) {
        addresses.push_back(&list.emplace_back(std::to_string(i)));
    }
    ASSERT_EQ(list.size(), 37u);
    int expected = 0;
    for (const std::string& value : list) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(value, std::to_string(expected));
        EXPECT_EQ(&value, addresses[static_cast<std::size_t>(expected)]);
        EXPECT_EQ(&list[static_cast<std::size_t>(expected)], &value);
        ++expected;
    }
    EXPECT_EQ(expected, 37);
}

TEST(ChunkedListTest, MovedFromAndClearedListsStartAgainEmpty) {
    SmallChunks list;
    for (int i = 0; i < 9; ++i) {
        list.emplace_back(std::to_string(i));
    }
    SmallChunks taken = std::move(list);
    EXPECT_EQ(taken.size(), 9u);
    EXPECT_EQ(taken[8], "8");
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    list.emplace_back("again");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], "again");

    list = std::move(taken);
    EXPECT_EQ(list.size(), 9u);
    EXPECT_TRUE(taken.empty());
    list.clear();
    EXPECT_TRUE(list.empty());
    for (int i = 0; i < 5; ++i) {
        list.emplace_back(std::to_string(i * 2));
    }
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list[4], "8");
}

// A copy is independent of its original and, like it, keeps its elements
// in place as it grows: the copy of a part-filled chunk still has the
// chunk's full room.
TEST(ChunkedListTest, CopiesAreIndependentAndGrowInPlace) {
    for (const int count : {0, 3, 4, 6}) {
        SCOPED_TRACE(count);
        SmallChunks original;
        for (int i = 0; i < count; ++i) {
            original.emplace_back(std::to_string(i));
        }
        SmallChunks copy = original;
        ASSERT_EQ(copy.size(), original.size());
        std::vector<const std::string*> addresses;
        for (std::size_t i = 0; i < copy.size(); ++i) {
            EXPECT_EQ(copy[i], original[i]);
            EXPECT_NE(&copy[i], &original[i]);
            addresses.push_back(&copy[i]);
        }
        for (int i = 0; i < 9; ++i) {
            copy.emplace_back("more");
        }
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            EXPECT_EQ(&copy[i], addresses[i]);
        }
        EXPECT_EQ(original.size(), static_cast<std::size_t>(count));
        SmallChunks assigned;
        assigned.emplace_back("old");
        assigned = copy;
        EXPECT_EQ(assigned.size(), copy.size());
        EXPECT_EQ(assigned[copy.size() - 1], "more");
    }
}

} // namespace
} // namespace asm_core
