#include "asm-core/src/model/macro_table.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

MacroDef body(std::string text) {
    MacroDef definition;
    definition.body = std::move(text);
    return definition;
}

TEST(MacroTable, NameQueries) {
    MacroTable table;
    EXPECT_TRUE(is_macro_name(table, "MAKE_COM"));
    EXPECT_TRUE(is_macro_name(table, "make_com"));
    EXPECT_FALSE(find_macro(table, "MAKE_COM"));
    EXPECT_FALSE(is_macro_name(table, "make_co"));
    EXPECT_FALSE(is_macro_name(table, "make_comm"));

    define_macro(table, "Foo", MacroDef{});
    EXPECT_TRUE(find_macro(table, "Foo"));
    EXPECT_TRUE(find_macro(table, "foo"));
    EXPECT_TRUE(find_macro(table, "FOO"));
    EXPECT_FALSE(find_macro(table, "Fo"));
    EXPECT_FALSE(find_macro(table, "F\xC3\x96O"));  // only ASCII letters fold
    EXPECT_TRUE(is_macro_name(table, "fOO"));
}

// Case-insensitive answers come from the index by upper-cased name, for
// short and long names (the long ones are folded on the heap).
TEST(MacroTable, CaseInsensitiveLookups) {
    const std::string long_name = "Long_" + std::string(80, 'x') + "_\xC3\xA4nd";
    MacroTable table;
    define_macro(table, "Foo", MacroDef{});
    define_macro(table, "b\xC3\xA4r", MacroDef{});
    define_macro(table, long_name, MacroDef{});
    struct Case {
        std::string name;
        bool found;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"fOO", true, "Foo"},
        {"foo2", false, std::nullopt},
        {"B\xC3\xA4R", true, "b\xC3\xA4r"},
        {"B\xC3\x84R", false, std::nullopt},  // the UTF-8 letter does not fold
        {"LONG_" + std::string(80, 'X') + "_\xC3\xA4ND", true, long_name},
        {"LONG_" + std::string(79, 'X') + "_\xC3\xA4ND", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_macro(table, c.name), c.found);
        EXPECT_EQ(resolve_macro_name(table, c.name), c.key);
    }
}

// After every change, each stored name is found in any letter case and a
// name that only shares its length and its first and last letters with one
// is not, including names of one letter and names past the folding buffer.
TEST(MacroTable, LookupsFollowDefinitionsAndRemovals) {
    const std::string long_name = "q" + std::string(70, '_') + "z";
    struct Step {
        const char* define;  // or null
        const char* remove;  // or null
        std::vector<std::string> found;
        std::vector<std::string> absent;
    };
    const Step steps[] = {
        {"addm", nullptr, {"ADDM", "addm", "AdDm"}, {"addq", "axxm", "adm", "addmm", ""}},
        {"X", nullptr, {"x", "X", "addm"}, {"y", "xx"}},
        {long_name.c_str(), nullptr, {"Q" + std::string(70, '_') + "Z", "x"},
         {"q" + std::string(69, '_') + "z", "q" + std::string(70, '-') + "z"}},
        {nullptr, "ADDM", {"x", long_name}, {"addm"}},
        {"Copym", nullptr, {"COPYM", "x", long_name}, {"addm", "cOpYn"}},
        {nullptr, "x", {"copym", long_name}, {"x", "addm"}},
    };
    MacroTable table;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.define != nullptr ? step.define : step.remove);
        if (step.define != nullptr) {
            define_macro(table, step.define, MacroDef{});
        } else {
            remove_macro(table, step.remove);
        }
        for (const std::string& name : step.found) {
            EXPECT_TRUE(find_macro(table, name)) << name;
        }
        for (const std::string& name : step.absent) {
            EXPECT_FALSE(find_macro(table, name)) << name;
        }
    }
    clear_macros(table);
    EXPECT_FALSE(find_macro(table, "copym"));
    define_macro(table, "copym", MacroDef{});
    EXPECT_TRUE(find_macro(table, "COPYM"));
}

// A table of a few names answers by walking them, a larger one by hashing:
// both give the same answers, also for names whose bytes differ only in bit
// 0x20 without being letters ('@' and '`', '[' and '{', '_' and DEL), which
// share a filter bit but no letter case.
TEST(MacroTable, FewAndManyNamesAnswerAlike) {
    const std::vector<std::string> defined = {"addm", "@x", "[q]", "a_b", "Copym"};
    struct Query {
        std::string name;
        bool found;
    };
    const Query queries[] = {
        {"ADDM", true},   {"aDdM", true},  {"addn", false}, {"@X", true},   {"`x", false},
        {"`X", false},    {"[Q]", true},   {"{q}", false},  {"{q]", false}, {"A_B", true},
        {"a\x7F" "b", false}, {"copyM", true}, {"copy", false}, {"", false},
    };
    for (const std::size_t padding : {std::size_t{0}, std::size_t{12}}) {
        SCOPED_TRACE(padding);
        MacroTable table;
        for (std::size_t index = 0; index < padding; ++index) {
            define_macro(table, "pad" + std::to_string(index), MacroDef{});
        }
        for (const std::string& name : defined) {
            define_macro(table, name, MacroDef{});
        }
        for (const Query& query : queries) {
            SCOPED_TRACE(query.name);
            EXPECT_EQ(find_macro(table, query.name), query.found);
            EXPECT_EQ(resolve_macro_name(table, query.name).has_value(), query.found);
        }
    }
}

TEST(MacroTable, DefineStoresUnderTheNameWithoutSizeSuffix) {
    struct Case {
        std::string_view name;
        std::string_view key;
    };
    const Case cases[] = {
        {"wait.SIZE", "wait"}, {"wait.size", "wait"}, {".size", ""},
        {"size", "size"},      {"wait.siz", "wait.siz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_size_suffix(c.name), c.key);
        MacroTable table;
        define_macro(table, c.name, body("x\n"));
        ASSERT_NE(get_macro(table, c.key), nullptr);
        EXPECT_EQ(macro_count(table), 1u);
    }
}

// A call's definition: the exact key first, else the first key stored that
// equals the name ignoring case.
TEST(MacroTable, CallsFindTheDefinitionOfTheirKey) {
    MacroTable table;
    define_macro(table, "Foo", body("one\n"));
    define_macro(table, "FOO", body("two\n"));
    define_macro(table, "bar.size", body("three\n"));
    struct Case {
        std::string_view name;
        const char* body;  // null: no definition
    };
    const Case cases[] = {
        {"Foo", "one\n"}, {"FOO", "two\n"}, {"foo", "one\n"}, {"fOO", "one\n"},
        {"BAR", "three\n"}, {"bar.size", nullptr}, {"fo", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MacroDef* found = find_macro_definition(table, c.name);
        if (c.body == nullptr) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->body, c.body);
        const std::optional<std::string> key = resolve_macro_name(table, c.name);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(found, get_macro(table, *key));
    }
}

// The facts of a body are those `define_macro` found in it, whatever the
// definition handed in carried, and a redefinition brings its own.
TEST(MacroTable, BodyFactsFollowEveryDefinition) {
    struct Case {
        std::string_view body;
        MacroBodyFacts facts;
    };
    const Case cases[] = {
        {" nop\n", {false, false, false}},
        {" dc.w \\1\n", {true, false, false}},
        {" dc.w \\{x}\r\n", {true, true, false}},
        {" dc.w '\\1' ; \\2\n", {false, false, false}},  // quoted, then a comment
        {"* \\1\n move.SiZe d0,d1\n", {false, false, true}},
        {" move.siz d0,d1\r\n", {false, true, false}},
    };
    MacroTable table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        MacroDef stale = body(std::string(c.body));
        stale.facts = {!c.facts.backslash_references, !c.facts.crlf_lines,
                       !c.facts.size_placeholder};
        define_macro(table, "m", std::move(stale));
        const MacroBodyFacts& facts = get_macro(table, "m")->facts;
        EXPECT_EQ(facts.backslash_references, c.facts.backslash_references);
        EXPECT_EQ(facts.crlf_lines, c.facts.crlf_lines);
        EXPECT_EQ(facts.size_placeholder, c.facts.size_placeholder);
    }
}

TEST(MacroTable, NamesDifferingInCaseAreSeparateDefinitions) {
    MacroTable table;
    define_macro(table, "Foo", body("one\n"));
    define_macro(table, "FOO", body("two\n"));
    EXPECT_EQ(macro_count(table), 2u);
    EXPECT_TRUE(find_macro(table, "foo"));
    EXPECT_EQ(get_macro(table, "foo"), nullptr);
    EXPECT_EQ(*macro_name_snapshot(table), NameSet{"FOO"});

    // Redefining replaces the body; the name stays once.
    define_macro(table, "Foo", body("three\n"));
    EXPECT_EQ(get_macro(table, "Foo")->body, "three\n");
    EXPECT_EQ(macro_count(table), 2u);

    // Removal of an exact key leaves the other spelling reachable; removal
    // by a spelling that is no key takes the other one.
    remove_macro(table, "FOO");
    EXPECT_EQ(get_macro(table, "FOO"), nullptr);
    EXPECT_TRUE(find_macro(table, "FOO"));
    remove_macro(table, "fOo");
    EXPECT_FALSE(find_macro(table, "foo"));
    EXPECT_EQ(macro_count(table), 0u);
    EXPECT_TRUE(macro_name_snapshot(table)->empty());
}

// A snapshot handed out never changes, and a lookup never answers from one
// that is out of step with the definitions, whichever change came last.
TEST(MacroTable, SnapshotsFollowEveryChange) {
    MacroTable table;
    const MacroNameSnapshot empty = macro_name_snapshot(table);
    define_macro(table, "alpha", MacroDef{});
    EXPECT_TRUE(empty->empty());
    const MacroNameSnapshot with_alpha = macro_name_snapshot(table);
    EXPECT_EQ(*with_alpha, NameSet{"ALPHA"});
    EXPECT_EQ(macro_name_snapshot(table), with_alpha);  // built once between changes

    remove_macro(table, "nothing");  // drops the cached set even so
    EXPECT_NE(macro_name_snapshot(table), with_alpha);

    macro_name_snapshot(table);
    remove_macro(table, "ALPHA");
    EXPECT_FALSE(find_macro(table, "alpha"));
    EXPECT_EQ(*with_alpha, NameSet{"ALPHA"});

    define_macro(table, "beta", MacroDef{});
    macro_name_snapshot(table);
    clear_macros(table);
    EXPECT_FALSE(find_macro(table, "BETA"));
    EXPECT_TRUE(macro_name_snapshot(table)->empty());
    define_macro(table, "gamma", MacroDef{});
    EXPECT_TRUE(find_macro(table, "GAMMA"));
    EXPECT_EQ(*macro_name_snapshot(table), NameSet{"GAMMA"});
}

} // namespace
} // namespace asm_core
