/*
 * Checks how symbols gathered object by object end up in a LinkSymbolTable, and what later steps
 * change in it. The tests build objects by hand, pass them to collect_object_symbols with an
 * object index, and then look at resolve_symbol and at the table's own lists. The order of
 * collection is part of the input: it decides which of two definitions stays and whether a local
 * may answer a reference. prune_undefined comes after the last object, since a later one may still
 * define a name.
 */
#include "link-core/src/link_symbol_table.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;

// Section 0 is text and section 1 is data, so a test's section argument of 0 or 1 picks the class.
// Symbol values are not tied to the size of 16 here; some tests use offsets such as 0x30.
LinkObject object_with(std::string_view name, std::vector<LinkSymbol> symbols) {
    LinkObject object;
    object.name = name;
    object.sections.push_back(make_section(SectionClass::Text, 16));
    object.sections.push_back(make_section(SectionClass::Data, 16));
    object.symbols = std::move(symbols);
    return object;
}

// Keeps entry order and repeats, so a test can see a superseded entry that is still in the list.
std::vector<std::string_view> names_of(const std::vector<SymbolEntry>& entries) {
    std::vector<std::string_view> names;
    for (const SymbolEntry& e : entries) names.push_back(e.name);
    return names;
}

// Symbol collection over a list of objects, each case with what `x`
// resolves to afterwards.
TEST(SymbolCollection, CompetingDefinitions) {
    // A case fixes the winner's object, section, value and binding together. In ordered, a weak x
    // replaced by another definition leaves its entry behind, hence two x there, while an ignored
    // or rejected definition adds none.
    struct Case {
        const char* what;
        std::vector<std::vector<LinkSymbol>> objects;
        std::optional<SymDef> resolved;  // of the name "x"
        std::vector<std::string> errors;  // origin: message
        std::vector<std::string_view> ordered;
    };
    const SymbolBinding G = SymbolBinding::Global;
    const SymbolBinding W = SymbolBinding::Weak;
    const SymbolBinding L = SymbolBinding::Local;
    // The section index goes in twice, since both section fields are expected to agree straight
    // after collection.
    auto sec = [](std::uint32_t object, std::uint16_t section, std::uint32_t value,
                  SymbolBinding binding) {
        return SymDef{LinkSymbolKind::Section, section, value, object, section, binding};
    };
    // For a common symbol the value field carries the alignment, and neither section field names a
    // section.
    auto com = [](std::uint32_t object, std::uint32_t align) {
        return SymDef{LinkSymbolKind::Common, no_section, align, object, no_section,
                      SymbolBinding::Global};
    };
    // A reference earns a local fallback only if it was collected first: undefined x in o0
    // followed by local x in o1 resolves to section 0, value 12, while the reverse leaves x
    // undefined. A second weak definition replaces the first, but a second strong one is an error
    // reported against the later object, o1.
    const Case cases[] = {
        {"duplicate definition: the first stays, the second object is named",
         {{defined("x", 0, 4)}, {defined("x", 1, 8)}},
         sec(0, 0, 4, G),
         {"o1: duplicate symbol 'x': already defined in another object"},
         {"x"}},
        {"common then definition",
         {{common("x", 4, 2)}, {defined("x", 1, 8)}},
         sec(1, 1, 8, G),
         {},
         {"x"}},
        {"definition then common",
         {{defined("x", 1, 8)}, {common("x", 4, 2)}},
         sec(0, 1, 8, G),
         {},
         {"x"}},
        {"two commons: the first stays",
         {{common("x", 4, 2)}, {common("x", 64, 16)}},
         com(0, 2),
         {},
         {"x"}},
        {"weak then global: the global replaces it",
         {{defined("x", 0, 4, W)}, {defined("x", 1, 8)}},
         sec(1, 1, 8, G),
         {},
         {"x", "x"}},
        {"global then weak: the weak is ignored",
         {{defined("x", 0, 4)}, {defined("x", 1, 8, W)}},
         sec(0, 0, 4, G),
         {},
         {"x"}},
        {"two weaks and a reference: the last weak wins",
         {{defined("x", 0, 4, W)}, {defined("x", 1, 8, W)}, {undefined("x")}},
         sec(1, 1, 8, W),
         {},
         {"x", "x"}},
        {"reference before a local: the local is the fallback",
         {{undefined("x")}, {defined("x", 0, 12, L)}},
         sec(1, 0, 12, L),
         {},
         {"x"}},
        {"reference after a local: no fallback",
         {{defined("x", 0, 12, L)}, {undefined("x")}},
         std::nullopt,
         {},
         {"x"}},
        {"undefined and common locals are ignored",
         {{LinkSymbol{"x", 0, 0, LinkSymbolKind::Undefined, no_section, L},
           LinkSymbol{"x", 2, 4, LinkSymbolKind::Common, no_section, L}}},
         std::nullopt,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        std::vector<LinkObject> objects;
        // All names are in place before the first object is built, so growth of this vector cannot
        // move a string that an object's name refers to.
        for (std::size_t i = 0; i < c.objects.size(); ++i) names.push_back("o" + std::to_string(i));
        for (std::size_t i = 0; i < c.objects.size(); ++i) objects.push_back(object_with(names[i], c.objects[i]));
        LinkSymbolTable table = new_link_symbol_table();
        LinkDiagnostics diagnostics;
        // The position in the list is the object index that the first argument of sec and com has
        // to match.
        for (std::uint32_t i = 0; i < objects.size(); ++i) {
            collect_object_symbols(table, objects[i], i, diagnostics);
        }
        prune_undefined(table);
        EXPECT_EQ(resolve_symbol(table, "x"), c.resolved);
        std::vector<std::string> errors;
        for (const LinkDiagnostic& d : diagnostics) errors.push_back(d.origin + ": " + d.message);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(names_of(table.ordered), c.ordered);
        // The case's title is part of the check: x must stay undefined only if nothing resolves it
        // and the title starts with "reference". The last case resolves to nothing either, but an
        // undefined local is no reference, so there the name must be absent. Mind this when
        // renaming a case.
        EXPECT_EQ(table.undefined.contains("x"), !c.resolved.has_value() &&
                                                     std::string_view(c.what).starts_with("reference"));
    }
}

// Size and alignment are maximised separately: object a gives the 256 and object b the 8, although
// neither asked for 256 bytes aligned to 8.
TEST(SymbolCollection, CommonsRememberTheirLargestExtent) {
    LinkSymbolTable table;
    LinkDiagnostics diagnostics;
    const LinkObject a = object_with("a", {common("buf", 256, 2)});
    const LinkObject b = object_with("b", {common("buf", 16, 8)});
    collect_object_symbols(table, a, 0, diagnostics);
    collect_object_symbols(table, b, 1, diagnostics);
    EXPECT_EQ(table.common_extents["buf"].size, 256u);
    EXPECT_EQ(table.common_extents["buf"].align, 8u);
}

// The reference to .Lfar is collected before its local definition, so the definition resolves as a
// fallback, yet stays out of locals and ordered. The names mid.bb.x and x.bt and the nameless
// default symbol are left out of both lists too. The absolute equ is kept like an ordinary local.
TEST(SymbolCollection, HiddenLocalsAreKeptOnlyAsFallbacks) {
    LinkSymbolTable table;
    LinkDiagnostics diagnostics;
    const LinkObject user = object_with("user", {undefined(".Lfar")});
    const LinkObject locals = object_with(
        "locals", {defined(".Lfar", 0, 2, SymbolBinding::Local),
                   defined("mid.bb.x", 0, 4, SymbolBinding::Local),
                   defined("x.bt", 0, 6, SymbolBinding::Local),
                   defined("kept", 0, 8, SymbolBinding::Local),
                   absolute("equ", 0x42, SymbolBinding::Local), LinkSymbol{}});
    collect_object_symbols(table, user, 0, diagnostics);
    collect_object_symbols(table, locals, 1, diagnostics);
    prune_undefined(table);
    EXPECT_EQ(names_of(table.locals), (std::vector<std::string_view>{"kept", "equ"}));
    EXPECT_EQ(names_of(table.ordered), (std::vector<std::string_view>{"kept", "equ"}));
    EXPECT_TRUE(resolve_symbol(table, ".Lfar").has_value());
    EXPECT_TRUE(table.undefined.empty());
}

// The names are collected as zeta, alpha, unused, but the errors come out sorted and only for
// names in the referenced set.
TEST(SymbolCollection, UndefinedSymbolsAreReportedByNameWhenUsed) {
    LinkSymbolTable table;
    LinkDiagnostics diagnostics;
    const LinkObject user =
        object_with("user", {undefined("zeta"), undefined("alpha"), undefined("unused")});
    collect_object_symbols(table, user, 0, diagnostics);
    const NameViewSet referenced = {"zeta", "alpha"};
    // With the flag true nothing is added, so the two errors counted below come from the second
    // call alone.
    report_undefined_symbols(table, true, referenced, diagnostics);
    EXPECT_TRUE(diagnostics.empty());
    report_undefined_symbols(table, false, referenced, diagnostics);
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(link_diagnostic_text(diagnostics[0]), "vi-redu: error: undefined symbol 'alpha'");
    EXPECT_EQ(link_diagnostic_text(diagnostics[1]), "vi-redu: error: undefined symbol 'zeta'");
}

// A definition can be seen through resolve_symbol, locals and ordered, so a change of value has to
// show in each. The reference in object 0 comes first to make loc resolvable as a fallback.
TEST(SymbolCollection, RemapAndShiftReachEveryView) {
    LinkSymbolTable table;
    LinkDiagnostics diagnostics;
    const LinkObject user = object_with("user", {undefined("loc")});
    const LinkObject a = object_with("a", {defined("g", 1, 0x10), defined("w", 1, 0x20, SymbolBinding::Weak),
                                           defined("loc", 1, 0x30, SymbolBinding::Local),
                                           defined("other", 0, 0x10)});
    collect_object_symbols(table, user, 0, diagnostics);
    collect_object_symbols(table, a, 1, diagnostics);
    // Only section 1 of object 1 is mapped: g goes from 0x10 to 0x110, while other, with the same
    // value in section 0, stays at 0x10.
    remap_merged_symbols(table, 1, 1, [](std::uint32_t v) { return v + 0x100; });
    EXPECT_EQ(resolve_symbol(table, "g")->value, 0x110u);
    EXPECT_EQ(resolve_symbol(table, "w")->value, 0x120u);
    EXPECT_EQ(resolve_symbol(table, "loc")->value, 0x130u);
    EXPECT_EQ(resolve_symbol(table, "other")->value, 0x10u);
    // Values from 0x120 on move by 2, the threshold included: w goes from 0x120 to 0x122 and loc
    // from 0x130 to 0x132, while g at 0x110 lies below and stays.
    shift_symbols_after(table, 1, 1, 0x120);
    EXPECT_EQ(resolve_symbol(table, "g")->value, 0x110u);
    EXPECT_EQ(resolve_symbol(table, "w")->value, 0x122u);
    EXPECT_EQ(table.locals[0].def.value, 0x132u);
    for (const SymbolEntry& e : table.ordered) {
        if (e.name == "loc") {
            EXPECT_EQ(e.def.value, 0x132u);
        }
    }
}

} // namespace
} // namespace link_core
