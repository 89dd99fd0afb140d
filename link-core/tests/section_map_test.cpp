/*
 * Checks the rendered section map as exact text, covering column widths, sort order and the
 * symbols left out. One helper lays out the given objects and renders the map; another makes table
 * entries directly, so the cases need no symbol collection. Addresses in the expected text
 * therefore follow from the section sizes and the offsets in those entries.
 */
#include "link-core/src/output/section_map.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;

std::string map_of(const std::vector<LinkObject>& objects, const LinkSymbolTable& table,
                   bool include_locals = false) {
    const SectionLayout layout = compute_layout(objects, LayoutConfig{}, nullptr, {});
    const PlacementIndex index =
        build_placement_index(layout.placements, static_cast<std::uint32_t>(objects.size()));
    return render_section_map(objects, layout, table, index, include_locals);
}

// Only a Section definition keeps the section argument; other kinds get no_section, so the 0
// passed for them is a placeholder.
SymDef map_def(LinkSymbolKind kind, std::uint32_t object, std::uint16_t section,
               std::uint32_t value, SymbolBinding binding = SymbolBinding::Global) {
    SymDef def;
    def.kind = kind;
    def.object = object;
    def.section = kind == LinkSymbolKind::Section ? section : no_section;
    def.home_section = def.section;
    def.value = value;
    def.binding = binding;
    return def;
}

// Both headings appear even with nothing to list under them.
TEST(SectionMap, Empty) {
    EXPECT_EQ(map_of({}, new_link_symbol_table()), "Section mapping:\n\nSymbol values:\n");
}

TEST(SectionMap, SectionsAndSymbols) {
    LinkObject crt0;
    crt0.name = "crt0.o";
    // Text takes 0x24 bytes, so data starts at 0x24 and the storage object's bss at 0x28. The
    // 12-character section name overruns the padded column and must be printed whole.
    crt0.sections = {make_section(SectionClass::Text, 0x24, 2, ".text"),
                     make_section(SectionClass::Data, 4, 2, ".data.twelve")};
    LinkObject storage;
    storage.name = common_storage_object_name;
    storage.sections = {make_section(SectionClass::Bss, 4, 2, ".bss")};
    LinkSymbolTable table;
    // zeta goes in before beta at the same address, so the expected output shows that ties are
    // ordered by name.
    table.globals.emplace("zeta", map_def(LinkSymbolKind::Section, 0, 0, 4));
    table.globals.emplace("alpha", map_def(LinkSymbolKind::Section, 0, 1, 0));
    table.globals.emplace("beta", map_def(LinkSymbolKind::Section, 0, 0, 4));
    table.globals.emplace("equ", map_def(LinkSymbolKind::Absolute, 0, 0, 0x4000));
    table.globals.emplace("undef", map_def(LinkSymbolKind::Undefined, 0, 0, 0));
    table.globals.emplace("comm", map_def(LinkSymbolKind::Common, 0, 0, 4));
    // This one lies in the common storage object and is expected in neither listing, as are the
    // undefined and common entries above.
    table.globals.emplace("allocated", map_def(LinkSymbolKind::Section, 1, 0, 0));
    table.weaks.emplace("soft", map_def(LinkSymbolKind::Section, 0, 0, 2, SymbolBinding::Weak));
    table.locals.push_back({"here", map_def(LinkSymbolKind::Section, 0, 1, 2, SymbolBinding::Local)});

    const std::string sections =
        "Section mapping:\n"
        "  .text     0x00000000  0x00000024  [crt0.o]\n"
        "  .data.twelve  0x00000024  0x00000004  [crt0.o]\n"
        "  .bss      0x00000028  0x00000004  [<common>]\n"
        "\nSymbol values:\n";
    // Values are final addresses: alpha is 0x24 + 0, while equ keeps 0x4000. The weak symbol gets
    // a lowercase letter although it is not local.
    EXPECT_EQ(map_of({crt0, storage}, table),
              sections +
                  "  00000002  t  soft\n"
                  "  00000004  T  beta\n"
                  "  00000004  T  zeta\n"
                  "  00000024  D  alpha\n"
                  "  00004000  A  equ\n");
    // Asking for locals adds only here, at 0x24 + 2 = 0x26, sorted in among the globals.
    EXPECT_EQ(map_of({crt0, storage}, table, true),
              sections +
                  "  00000002  t  soft\n"
                  "  00000004  T  beta\n"
                  "  00000004  T  zeta\n"
                  "  00000024  D  alpha\n"
                  "  00000026  d  here\n"
                  "  00004000  A  equ\n");
}

} // namespace
} // namespace link_core
