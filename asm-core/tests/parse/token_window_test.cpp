#include "asm-core/src/parse/token_window.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

// Token number n spans [n, n + 1), so a token tells which one it is.
Token window_test_token(std::uint32_t n) {
    return Token{TokenKind(TokenTag::Comma), n, n + 1};
}

// Checks that the window holds tokens first .. first + size - 1 in order.
void expect_window_holds(const TokenWindow& window, std::uint32_t first, std::size_t size) {
    ASSERT_EQ(window.size(), size);
    for (std::size_t i = 0; i < size; ++i) {
        ASSERT_EQ(window[i].start, first + i) << "index " << i;
    }
    std::uint32_t expected = first;
    for (const Token& token : window) {
        ASSERT_EQ(token.start, expected++);
    }
}

struct TokenWindowStepsCase {
    std::string name;
    // Appends of `push` tokens, each followed by a drop of `drop` tokens.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
};

TEST(TokenWindow, LinesAppendedAndDroppedAcrossBlocks) {
    const std::vector<TokenWindowStepsCase> cases = {
        {"one block", {{5, 0}, {5, 3}, {4, 6}}},
        {"block boundary exactly", {{128, 0}, {1, 128}, {127, 0}}},
        {"drop to the end of a block", {{200, 127}, {10, 1}, {300, 0}}},
        {"drop several blocks at once", {{1000, 0}, {3, 900}, {500, 103}}},
        {"window emptied and refilled", {{130, 130}, {7, 7}, {129, 0}}},
        {"many short lines", {{6, 5}, {6, 6}, {6, 6}, {6, 6}, {130, 130}, {6, 0}}},
    };
    for (const TokenWindowStepsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TokenWindow window;
        std::uint32_t next = 0;
        std::uint32_t first = 0;
        for (const auto& [push, drop] : c.steps) {
            // A reference taken before the appends still reads its token.
            const Token* kept = window.empty() ? nullptr : &window[window.size() - 1];
            const std::uint32_t kept_number = kept == nullptr ? 0 : kept->start;
            for (std::uint32_t i = 0; i < push; ++i) {
                window.push_back(window_test_token(next++));
            }
            if (kept != nullptr) {
                EXPECT_EQ(kept->start, kept_number);
                EXPECT_EQ(kept, &window[kept_number - first]);
            }
            window.drop_front(drop);
            first += drop;
            expect_window_holds(window, first, next - first);
        }
    }
}

// Lines read straight into the free slots: a line longer than the room left
// in a block goes on in the next block, tokens keep their addresses, and
// drops between lines work as for appended tokens.
TEST(TokenWindow, LinesReadIntoFreeRunsAcrossBlocks) {
    struct FreeRunCase {
        std::string name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;  // (line length, drop after)
    };
    const std::vector<FreeRunCase> cases = {
        {"lines inside one block", {{5, 0}, {7, 4}, {3, 8}}},
        {"a line ending on the block's last slot", {{120, 0}, {8, 100}, {1, 0}}},
        {"a line over the block boundary", {{125, 0}, {10, 125}, {4, 0}}},
        {"a line longer than a block", {{300, 0}, {2, 290}, {129, 5}}},
        {"window emptied between lines", {{130, 130}, {128, 128}, {6, 0}}},
    };
    for (const FreeRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        TokenWindow window;
        std::uint32_t next = 0;
        std::uint32_t first = 0;
        for (const auto& [length, drop] : c.steps) {
            const Token* kept = window.empty() ? nullptr : &window[window.size() - 1];
            const std::uint32_t kept_number = kept == nullptr ? 0 : kept->start;
            std::uint32_t left = length;
            while (left > 0) {
                std::size_t room = 0;
                Token* run = window.free_run(room);
                ASSERT_GE(room, 1u);
                const std::uint32_t count = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(room));
                for (std::uint32_t i = 0; i < count; ++i) {
                    run[i] = window_test_token(next++);
                }
                window.commit(count);
                left -= count;
            }
            if (kept != nullptr) {
                EXPECT_EQ(kept, &window[kept_number - first]);
            }
            expect_window_holds(window, first, next - first);
            window.drop_front(drop);
            first += drop;
            expect_window_holds(window, first, next - first);
        }
    }
}

// Holding one token in place of all: the window keeps that token alone,
// wherever its tokens lay, and grows on from it as before.
TEST(TokenWindow, HoldOnlyKeepsOneTokenAndGrowsOnFromIt) {
    struct HoldCase {
        std::string name;
        std::uint32_t pushed;   // tokens appended first
        std::uint32_t dropped;  // then dropped from the front
    };
    const std::vector<HoldCase> cases = {
        {"one token", 1, 0},
        {"a line of tokens", 6, 0},
        {"the last slot of a block", 512, 511},
        {"several blocks", 1500, 3},
        {"past a dropped block", 700, 600},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TokenWindow window;
        std::uint32_t next = 0;
        for (std::uint32_t i = 0; i < c.pushed; ++i) {
            window.push_back(window_test_token(next++));
        }
        window.drop_front(c.dropped);
        for (std::uint32_t round = 0; round < 3; ++round) {
            window.hold_only(window_test_token(next));
            expect_window_holds(window, next, 1);
            EXPECT_TRUE(window.in_run(0));
            ++next;
        }
        for (std::uint32_t i = 0; i < 600; ++i) {
            window.push_back(window_test_token(next++));
        }
        expect_window_holds(window, next - 601, 601);
    }
}

TEST(TokenWindow, HandedOverListIsKeptAndMovesWithItsTokens) {
    std::vector<Token> tokens;
    for (std::uint32_t n = 0; n < 300; ++n) {
        tokens.push_back(window_test_token(n));
    }
    const Token* storage = tokens.data();
    TokenWindow window;
    window.assign(std::move(tokens));
    ASSERT_EQ(&window[0], storage);  // not copied
    window.drop_front(2);
    expect_window_holds(window, 2, 298);

    const Token* held = &window[10];
    TokenWindow moved(std::move(window));
    EXPECT_EQ(&moved[10], held);
    EXPECT_TRUE(window.empty());
    expect_window_holds(moved, 2, 298);

    // A window of lines keeps its blocks, and so its token addresses, too.
    TokenWindow lines;
    for (std::uint32_t n = 0; n < 200; ++n) {
        lines.push_back(window_test_token(n));
    }
    lines.drop_front(150);
    const Token* line_token = &lines[20];
    TokenWindow taken;
    taken = std::move(lines);
    EXPECT_EQ(&taken[20], line_token);
    expect_window_holds(taken, 150, 50);
    taken.push_back(window_test_token(200));
    expect_window_holds(taken, 150, 51);
}

} // namespace
} // namespace asm_core
