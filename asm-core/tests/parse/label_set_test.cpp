#include "asm-core/src/parse/label_set.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

TEST(LabelSet, NamesMatchIgnoringAsciiCaseAndScopeOnlyForLocals) {
    struct Case {
        ScopedName stored;
        ScopedName asked;
        bool found;
    };
    const Case cases[] = {
        {{"", "Loop", 0}, {"", "LOOP", 0}, true},
        {{"main", "x", 1}, {"MAIN", "X", 1}, true},
        {{"main", "x", 1}, {"other", "x", 1}, false},
        {{"main", "x", 0}, {"other", "x", 0}, true},  // scopes count only for local names
        {{"", "x", 0}, {"", "x", 1}, false},
        {{"", "x", 0}, {"", "xy", 0}, false},
        {{"", "long_label_name_Z", 0}, {"", "LONG_LABEL_NAME_z", 0}, true},
        {{"", "long_label_name_1", 0}, {"", "long_label_name_2", 0}, false},
        // Only A-Z fold: bytes above 0x7F, '@' and '[' are themselves.
        {{"", "\xC3\xA9", 0}, {"", "\xC3\x89", 0}, false},
        {{"", "a@", 0}, {"", "A`", 0}, false},
        {{"", "z[", 0}, {"", "Z{", 0}, false},
        {{"", "", 0}, {"", "", 0}, true},
        {{"sc", "", 1}, {"SC", "", 1}, true},
        {{"", "ab", 1}, {"a", "b", 1}, false},  // the split between scope and name counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored.scope) + "/" + std::string(c.stored.name) + " vs " +
                     std::string(c.asked.scope) + "/" + std::string(c.asked.name));
        EXPECT_EQ(scoped_name_eq(c.stored, c.asked), c.found);
        if (c.found) {
            EXPECT_EQ(ScopedNameHash{}(c.stored), ScopedNameHash{}(c.asked));
        }
        LabelSet set{c.stored};
        EXPECT_EQ(set.contains(c.asked), c.found);
        EXPECT_EQ(set.insert(c.asked), !c.found);
        EXPECT_EQ(set.size(), c.found ? 1u : 2u);
    }
}

TEST(LabelSet, EmptySetHasNothingToRemove) {
    LabelSet set;
    EXPECT_FALSE(set.contains({"", "x", 0}));
    EXPECT_FALSE(set.erase({"", "x", 0}));
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.begin(), set.end());
}

// Thousands of names put in, taken out in a scattered order and put in
// again, checked against an ordinary set after every step: removal must
// keep every run of the index reachable, wherever it wraps.
TEST(LabelSet, InsertsAndRemovalsAgreeWithAnOrdinarySet) {
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        texts.push_back("L" + std::to_string(i * 7919 % 3001));
    }
    const auto key = [&](std::size_t i) {
        return ScopedName{i % 3 == 0 ? std::string_view("scope") : std::string_view(), texts[i],
                          static_cast<std::uint8_t>(i % 3 == 0)};
    };
    LabelSet set;
    std::set<std::size_t> expected;
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % texts.size();
    };
    for (int step = 0; step < 20000; ++step) {
        const std::size_t i = next();
        if (step % 3 == 2) {
            ASSERT_EQ(set.erase(key(i)), expected.erase(i) == 1) << step;
        } else {
            ASSERT_EQ(set.insert(key(i)), expected.insert(i).second) << step;
        }
        if (step % 997 == 0) {
            for (std::size_t k = 0; k < texts.size(); ++k) {
                ASSERT_EQ(set.contains(key(k)), expected.contains(k)) << step << " " << k;
            }
        }
    }
    ASSERT_EQ(set.size(), expected.size());
    std::set<std::pair<std::string, bool>> walked;
    for (const ScopedName& name : set) {
        walked.insert({std::string(name.name), name.has_scope != 0});
    }
    std::set<std::pair<std::string, bool>> wanted;
    for (std::size_t i : expected) {
        wanted.insert({texts[i], i % 3 == 0});
    }
    EXPECT_EQ(walked, wanted);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        set.erase(key(i));
    }
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(key(0)));
}

// Names put in without a question (add) and names put in one by one
// (insert) make the same set: repeats count once, whatever the case, and a
// name or scope too long for the packed record reads back whole.
TEST(LabelSet, AddedNamesAnswerAsInsertedOnes) {
    const std::string long_name(0x7FFF, 'n');
    const std::string longer_name(0x9000, 'm');
    const std::string long_scope(0x10000, 's');
    const std::vector<ScopedName> names = {
        {"", "start", 0},
        {"", "START", 0},  // a repeat of the one before
        {"start", "loop", 1},
        {"START", "LOOP", 1},  // a repeat
        {"other", "loop", 1},
        {"", "loop", 0},
        {"", long_name, 0},
        {"", longer_name, 0},
        {long_scope, "x", 1},
        {long_scope, "X", 1},  // a repeat under a long scope
        {"", std::string_view(long_name).substr(1), 0},
        {"", "", 0},
        {"", "start", 0},  // a repeat after long names
    };
    const std::vector<ScopedName> absent = {
        {"", std::string_view(longer_name).substr(1), 0},
        {"x", "loop", 1},
        {std::string_view(long_scope).substr(1), "x", 1},
        {"", "x", 0},
    };
    const auto walk = [](const LabelSet& set) {
        std::multiset<std::tuple<std::string, std::string, bool>> walked;
        for (const ScopedName& name : set) {
            walked.insert({std::string(name.scope), std::string(name.name), name.has_scope != 0});
        }
        return walked;
    };
    LabelSet inserted;
    for (const ScopedName& name : names) {
        inserted.insert(name);
    }
    // Questions asked after every name, after some, or only at the end.
    for (const std::size_t ask_every : {std::size_t{1}, std::size_t{4}, names.size()}) {
        SCOPED_TRACE(ask_every);
        LabelSet added;
        for (std::size_t i = 0; i < names.size(); ++i) {
            added.add(names[i]);
            EXPECT_FALSE(added.empty());
            if ((i + 1) % ask_every == 0) {
                EXPECT_TRUE(added.contains(names[i]));
            }
        }
        EXPECT_EQ(added.size(), 9u);
        EXPECT_EQ(added.size(), inserted.size());
        for (const ScopedName& name : names) {
            EXPECT_TRUE(added.contains(name)) << name.name.size();
        }
        for (const ScopedName& name : absent) {
            EXPECT_FALSE(added.contains(name)) << name.name.size();
        }
        EXPECT_EQ(walk(added), walk(inserted));
        // A name added again after the set was asked is still no new name.
        EXPECT_FALSE(added.insert({"", "Start", 0}));
        added.add({"", longer_name, 0});
        EXPECT_TRUE(added.erase({"", longer_name, 0}));
        EXPECT_FALSE(added.contains({"", longer_name, 0}));
        EXPECT_EQ(added.size(), 8u);
    }
}

} // namespace
} // namespace asm_core
