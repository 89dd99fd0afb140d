// The text arena: every view it hands out keeps reading its own text until
// the arena is cleared, whichever way the text was kept.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/util/text_arena.hpp"

namespace asm_core {
namespace {

// Distinct bytes for the text of each index, of the given size.
std::string text_of(std::size_t index, std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + (index + i) % 26);
    }
    return text;
}

TEST(TextArenaTest, ViewsKeepTheirTextsAcrossBlocksUntilCleared) {
    struct Case {
        const char* name;
        std::size_t size;
    };
    const Case sizes[] = {
        {"empty", 0},
        {"a short line", 37},
        {"the longest copied", TextArena::short_text_bytes},
        {"one past it", TextArena::short_text_bytes + 1},
        {"a whole block", TextArena::block_bytes},
    };
    TextArena arena;
    std::vector<std::string> expected;
    std::vector<std::string_view> views;
    // Enough rounds that the short texts fill many blocks, with the long
    // ones in between.
    for (std::size_t round = 0; round < 300; ++round) {
        for (const Case& c : sizes) {
            expected.push_back(text_of(round, c.size));
            views.push_back(arena.keep(expected.back()));
        }
    }
    for (std::size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(sizes[i % std::size(sizes)].name);
        SCOPED_TRACE(i / std::size(sizes));
        ASSERT_EQ(views[i], expected[i]);
        EXPECT_NE(views[i].data(), nullptr);
    }
    arena.clear();
    // Kept again after a clear, a text reads as it was given.
    const std::string again = text_of(7, 100);
    EXPECT_EQ(arena.keep(again), again);
}

}  // namespace
}  // namespace asm_core
