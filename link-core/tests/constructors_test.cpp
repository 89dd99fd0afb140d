/*
 * Checks how priorities are read from constructor and destructor names and how the two pointer
 * tables are built from a map of globals. The tests feed bare names through globals_named, since
 * the names alone decide the tables here, and read the outcome back from the generated object's
 * size, symbols and relocations. Each table is a run of longwords filled by relocations and closed
 * by a zero longword.
 */
#include "link-core/src/constructors.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace link_core {
namespace {

SymDefMap globals_named(const std::vector<std::string_view>& names) {
    SymDefMap globals;
    for (std::string_view name : names) {
        SymDef def;
        def.kind = LinkSymbolKind::Section;
        def.section = 0;
        def.home_section = 0;
        def.binding = SymbolBinding::Global;
        globals.emplace(name, def);
    }
    return globals;
}

// Names come in relocation order, which the ordering test compares with the expected table order.
std::vector<std::string_view> referenced(const LinkObject& object) {
    std::vector<std::string_view> names;
    for (const LinkReloc& reloc : object.relocs) names.push_back(object.symbols[reloc.symbol].name);
    return names;
}

TEST(Constructors, Priorities) {
    struct InitPriorityCase {
        std::string_view name;
        std::uint32_t priority;
    };
    // The digits may carry a plus sign and leading zeros, and must end at the end of the name or
    // at an underscore. The highest priority that counts is 4294967294; one more already reads as
    // none.
    const InitPriorityCase cases[] = {
        {"__INIT_7", 7},
        {"__INIT_007_f", 7},
        {"__INIT_+5_f", 5},
        {"__INIT_4294967295_f", no_init_priority},
        {"__INIT_4294967294", 4294967294u},
        {"__INIT__f", no_init_priority},
        {"__INIT_-5_f", no_init_priority},
        {"__INIT_5a_f", no_init_priority},
        {"__INIT_+_f", no_init_priority},
        {"__INIT_4294967296_f", no_init_priority},
        {"__INIT_", no_init_priority},
        {"__INIT", no_init_priority},
        {"__init_5_f", no_init_priority},
    };
    for (const InitPriorityCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_init_priority(c.name, "__INIT_"), c.priority);
    }
    EXPECT_EQ(parse_init_priority("__EXIT_3_g", "__EXIT_"), 3u);
    EXPECT_EQ(parse_init_priority("__EXIT_3_g", "__INIT_"), no_init_priority);
}

TEST(Constructors, NoNamesStillGiveBothTables) {
    // Neither name has the full prefix, so each table shrinks to its closing zero: 4 + 4 bytes,
    // with the second table at offset 4.
    const ConstructorTables tables = build_constructor_tables(globals_named({"main", "__INIT"}));
    const LinkObject& object = tables.object;
    EXPECT_EQ(object.name, "<-Cvbcc>");
    ASSERT_EQ(object.sections.size(), 1u);
    EXPECT_EQ(object.sections[0].name, ".data");
    EXPECT_EQ(object.sections[0].size, 8u);
    EXPECT_EQ(object.sections[0].align, 4u);
    EXPECT_EQ(object.sections[0].section_class, SectionClass::Data);
    EXPECT_EQ(std::vector<std::uint8_t>(object.sections[0].data.begin(),
                                        object.sections[0].data.end()),
              std::vector<std::uint8_t>(8, 0));
    ASSERT_EQ(object.symbols.size(), 2u);
    EXPECT_EQ(object.symbols[0].name, "___CTOR_LIST__");
    EXPECT_EQ(object.symbols[0].value, 0u);
    EXPECT_EQ(object.symbols[1].name, "___DTOR_LIST__");
    EXPECT_EQ(object.symbols[1].value, 4u);
    EXPECT_TRUE(object.relocs.empty());
}

TEST(Constructors, TablesInPriorityOrder) {
    // Lower-case and six-byte prefixes are no entries; names of equal
    // priority come in name order; the ones without priority last.
    const ConstructorTables tables = build_constructor_tables(globals_named(
        {"__INIT_20_b", "__INIT_10_a", "__INIT_30_c", "__EXIT_1_d", "__init_1_x", "__INIT",
         "__INIT_5a_z", "__INIT__y", "__INIT_30_a"}));
    const LinkObject& object = tables.object;
    // Six constructor names and a closing zero take 28 bytes, one destructor and its zero take 8.
    // The names without a priority still get an entry.
    EXPECT_EQ(object.sections[0].size, 4u * 7 + 4u * 2);
    EXPECT_EQ(object.symbols[1].value, 28u);
    // Among the names without priority, 5a_z precedes _y because the digit 5 sorts before the
    // underscore.
    EXPECT_EQ(referenced(object),
              (std::vector<std::string_view>{"__INIT_10_a", "__INIT_20_b", "__INIT_30_a",
                                             "__INIT_30_c", "__INIT_5a_z", "__INIT__y",
                                             "__EXIT_1_d"}));
    std::vector<std::uint32_t> offsets;
    for (const LinkReloc& reloc : object.relocs) {
        EXPECT_EQ(reloc.kind, RelocType::Abs32);
        EXPECT_EQ(reloc.addend, 0);
        EXPECT_EQ(object.symbols[reloc.symbol].kind, LinkSymbolKind::Undefined);
        offsets.push_back(reloc.offset);
    }
    // Offset 24 is missing because the closing zero of the first table lies there and needs no
    // relocation.
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 4, 8, 12, 16, 20, 28}));
}

} // namespace
} // namespace link_core
