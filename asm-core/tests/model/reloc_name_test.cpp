// The name a relocation refers to: absent, present but empty, and present
// names stay apart, and copies keep the text after the original is gone.

#include "asm-core/src/model/reloc_name.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

TEST(RelocNameTest, AbsentEmptyAndNamedStayApart) {
    struct Case {
        const char* label;
        RelocName name;
        bool present;
        std::string_view text;
    };
    const std::string long_name(300, 'q');
    const Case cases[] = {
        {"default", RelocName(), false, ""},
        {"nullopt", RelocName(std::nullopt), false, ""},
        {"empty optional", RelocName(std::optional<std::string>()), false, ""},
        {"empty name", RelocName(""), true, ""},
        {"empty name from an optional", RelocName(std::optional<std::string>("")), true, ""},
        {"short name", RelocName("ext"), true, "ext"},
        {"name with a zero byte", RelocName(std::string_view("a\0b", 3)), true,
         std::string_view("a\0b", 3)},
        {"long name", RelocName(long_name), true, long_name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.name.has_value(), c.present);
        EXPECT_EQ(static_cast<bool>(c.name), c.present);
        EXPECT_EQ(c.name.view(), c.text);
        EXPECT_EQ(c.name == std::nullopt, !c.present);
        // An empty name is no absent one: object writers tell them apart.
        EXPECT_EQ(c.name == std::string_view(c.text), c.present);
        for (const Case& other : cases) {
            const bool same = c.present == other.present && c.text == other.text;
            EXPECT_EQ(c.name == other.name, same) << other.label;
        }
    }
}

TEST(RelocNameTest, CopiesAndMovesKeepTheTextAfterTheOriginalGoes) {
    std::vector<RelocName> names;
    {
        RelocName original(std::string(40, 'n'));
        names.push_back(original);
        names.push_back(original);
        RelocName moved = std::move(original);
        EXPECT_FALSE(original.has_value());
        names.push_back(std::move(moved));
        RelocName assigned("other");
        assigned = names[0];
        names.push_back(assigned);
        assigned = RelocName("replaced");
        EXPECT_EQ(assigned, "replaced");
        const RelocName& itself = assigned;
        assigned = itself;
        EXPECT_EQ(assigned, "replaced");
    }
    // The list grows and moves its names; each still reads the text.
    for (int i = 0; i < 100; ++i) {
        names.push_back(names[static_cast<std::size_t>(i) % 4]);
    }
    for (const RelocName& name : names) {
        EXPECT_EQ(name.view(), std::string(40, 'n'));
    }
    names.erase(names.begin(), names.begin() + 50);
    names[0] = std::nullopt;
    EXPECT_FALSE(names[0].has_value());
    EXPECT_EQ(names.back(), std::string(40, 'n'));
}

} // namespace
} // namespace asm_core
