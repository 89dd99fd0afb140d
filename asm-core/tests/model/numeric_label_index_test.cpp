#include "asm-core/src/model/numeric_label_index.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

// Numbers 1, 2 and 3 in text, data and a named section; 1 of text is
// redefined several times and one definition is moved back below an
// earlier one (as an ORG does), so that run no longer rises.
const std::vector<NumericLabelEntry> fixture_labels = {
    {SymSection::text(), 1, 0x10},     {SymSection::data(), 1, 0x04},
    {SymSection::text(), 2, 0x14},     {SymSection::text(), 1, 0x20},
    {SymSection::named(0), 1, 0x08},   {SymSection::data(), 2, 0x10},
    {SymSection::text(), 1, 0x30},     {SymSection::named(0), 3, 0x0C},
    {SymSection::text(), 3, 0x34},     {SymSection::data(), 1, 0x18},
    {SymSection::text(), 1, 0x30},     {SymSection::text(), 2, 0x40},
    {SymSection::named(0), 1, 0x20},   {SymSection::text(), 1, 0x18},
    {SymSection::text(), 1, 0x44},     {SymSection::external(3), 1, 0x00},
};

// The search every reference made before the index: walk the window from
// the end (backward) or the start (forward).
std::optional<std::size_t> scanned(std::span<const NumericLabelEntry> window,
                                   std::uint32_t number, std::uint16_t section_id,
                                   bool backward, std::uint32_t pc, bool any_position) {
    auto matches = [&](const NumericLabelEntry& entry) {
        if (entry.number != number || context_id_of(entry.section) != section_id) {
            return false;
        }
        return any_position || (backward ? entry.address <= pc : entry.address > pc);
    };
    for (std::size_t i = 0; i < window.size(); ++i) {
        std::size_t at = backward ? window.size() - 1 - i : i;
        if (matches(window[at])) {
            return at;
        }
    }
    return std::nullopt;
}

TEST(NumericLabelIndexTest, FindsWhatTheScanFinds) {
    NumericLabelIndex built;
    built.rebuild(fixture_labels);
    // The same list filed one definition at a time, as a pass does.
    std::vector<NumericLabelEntry> grown;
    grown.reserve(fixture_labels.size());
    NumericLabelIndex added;
    for (const NumericLabelEntry& entry : fixture_labels) {
        grown.push_back(entry);
        added.add(grown);
    }
    const std::span<const NumericLabelEntry> all(fixture_labels);
    for (const auto* index : {&built, &added}) {
        const std::span<const NumericLabelEntry> list =
            index == &built ? all : std::span<const NumericLabelEntry>(grown);
        // The whole list, a prefix (the definitions before a replayed
        // statement) and the suffix after it.
        for (std::size_t split : {std::size_t{0}, std::size_t{5}, std::size_t{11}, list.size()}) {
            for (auto window : {list.first(split), list.subspan(split)}) {
                for (std::uint32_t number : {1u, 2u, 3u, 4u}) {
                    for (std::uint16_t section : {std::uint16_t{1}, std::uint16_t{2},
                                                  std::uint16_t{3}, std::uint16_t{4}}) {
                        for (std::uint32_t pc = 0; pc <= 0x48; pc += 4) {
                            for (bool backward : {true, false}) {
                                for (bool any : {false, true}) {
                                    SCOPED_TRACE(::testing::Message()
                                                 << "split " << split << " window "
                                                 << window.size() << " number " << number
                                                 << " section " << section << " pc " << pc
                                                 << (backward ? " b" : " f")
                                                 << (any ? " any" : ""));
                                    auto found =
                                        index->find(window, number, section, backward, pc, any);
                                    ASSERT_TRUE(found.covered);
                                    EXPECT_EQ(found.position,
                                              scanned(window, number, section, backward, pc, any));
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(NumericLabelIndexTest, PicksTheNearestDefinitionOfItsOwnSection) {
    NumericLabelIndex index;
    index.rebuild(fixture_labels);
    struct Case {
        std::uint32_t number;
        std::uint16_t section;
        bool backward;
        std::uint32_t pc;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {1, 1, true, 0x24, 13},            // the moved-back 1 at 0x18 is the latest at or before
        {1, 1, true, 0x30, 13},            // still the latest definition not after pc
        {1, 1, false, 0x20, 6},            // the first later 1 of text, skipping data and named
        {1, 1, false, 0x30, 14},           // a redefinition at the same address is not after pc
        {1, 2, true, 0x10, 1},             // data's own 1
        {1, 4, false, 0x08, 12},           // the named section's later 1
        {2, 1, true, 0x3C, 2},             // 2 of text, not 2 of data
        {3, 2, true, 0x40, std::nullopt},  // no 3 in data
        {1, 1, true, 0x0C, std::nullopt},  // nothing of text at or before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.number << (c.backward ? "b" : "f") << " section "
                                          << c.section << " pc " << c.pc);
        auto found = index.find(fixture_labels, c.number, c.section, c.backward, c.pc, false);
        ASSERT_TRUE(found.covered);
        EXPECT_EQ(found.position, c.expected);
    }
}

TEST(NumericLabelIndexTest, LeavesAWindowOfAnotherListToTheCaller) {
    NumericLabelIndex index;
    index.rebuild(fixture_labels);
    const std::vector<NumericLabelEntry> other = fixture_labels;
    EXPECT_FALSE(index.find(other, 1, 1, true, 0x40, false).covered);
    NumericLabelIndex empty;
    EXPECT_FALSE(empty.find(other, 1, 1, true, 0x40, false).covered);
}

} // namespace
} // namespace asm_core
