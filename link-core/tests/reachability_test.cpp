#include "link-core/src/reachability.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;
using LiveList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

LiveList live_list(const SectionSet& live) {
    LiveList out;
    for (const SectionRef& ref : live) out.emplace_back(ref.object, ref.section);
    std::sort(out.begin(), out.end());
    return out;
}

// Object 0: data 0, text 1 (refers to text 2 and data 0 by section symbol),
// text 2 (refers to itself), text 3 (refers to f). Object 1: text 0
// defining f, text 1 defining weak w, text 2 refers to w and to "fb",
// which a local of object 1's section 3 supplies.
struct ReachFixture {
    std::vector<LinkObject> objects;
    LinkSymbolTable table;

    ReachFixture() {
        LinkObject a;
        a.sections = {make_section(SectionClass::Data, 4), make_section(SectionClass::Text, 4),
                      make_section(SectionClass::Text, 4), make_section(SectionClass::Text, 4)};
        a.symbols = {section_symbol(2), section_symbol(0), undefined("f"), undefined("fb")};
        a.relocs = {reloc(RelocType::Abs32, 1, 0, 0), reloc(RelocType::Abs32, 1, 0, 1),
                    reloc(RelocType::Abs32, 2, 0, 0), reloc(RelocType::Abs32, 3, 0, 2),
                    reloc(RelocType::Abs32, 1, 0, 99)};
        LinkObject b;
        b.sections = {make_section(SectionClass::Text, 4), make_section(SectionClass::Text, 4),
                      make_section(SectionClass::Text, 4), make_section(SectionClass::Text, 4),
                      make_section(SectionClass::Text, 4)};
        b.symbols = {defined("f", 0, 0), defined("w", 1, 0, SymbolBinding::Weak),
                     undefined("w"), defined("fb", 3, 0, SymbolBinding::Local),
                     defined("__INIT_5_c", 4, 0)};
        b.relocs = {reloc(RelocType::Abs32, 0, 0, 2), reloc(RelocType::Abs32, 2, 0, 2)};
        objects = {a, b};
        LinkDiagnostics diagnostics;
        table.undefined.insert("fb");  // collected while still undefined
        for (std::uint32_t k = 0; k < objects.size(); ++k) {
            collect_object_symbols(table, objects[k], k, diagnostics);
        }
        prune_undefined(table);
    }
    void define(std::string_view name, SymDef def) { table.globals[name] = def; }
};

SymDef in_section(std::uint32_t object, std::uint16_t section) {
    SymDef def;
    def.kind = LinkSymbolKind::Section;
    def.object = object;
    def.section = section;
    def.home_section = section;
    def.binding = SymbolBinding::Global;
    return def;
}

TEST(Reachability, FirstTextSectionWithoutStart) {
    ReachFixture f;
    EXPECT_EQ(live_list(mark_live_sections(f.objects, f.table, std::nullopt, false)),
              (LiveList{{0, 0}, {0, 1}, {0, 2}}));
}

TEST(Reachability, EntryRoots) {
    {
        ReachFixture f;  // _start in text 3 reaches f, then w through the weak
        f.define("_start", in_section(0, 3));
        EXPECT_EQ(live_list(mark_live_sections(f.objects, f.table, std::nullopt, false)),
                  (LiveList{{0, 3}, {1, 0}, {1, 1}}));
    }
    {
        ReachFixture f;  // a missing entry name does not fall back to _start
        f.define("_start", in_section(0, 3));
        EXPECT_EQ(live_list(mark_live_sections(f.objects, f.table, "missing", false)),
                  (LiveList{{0, 0}, {0, 1}, {0, 2}}));
    }
    {
        ReachFixture f;  // an equate _start roots nothing, and __start is not tried
        SymDef equate;
        equate.kind = LinkSymbolKind::Absolute;
        equate.binding = SymbolBinding::Global;
        f.define("_start", equate);
        f.define("__start", in_section(0, 3));
        EXPECT_EQ(live_list(mark_live_sections(f.objects, f.table, std::nullopt, false)),
                  (LiveList{{0, 0}, {0, 1}, {0, 2}}));
    }
    {
        ReachFixture f;  // __start when there is no _start
        f.define("__start", in_section(1, 2));
        EXPECT_EQ(live_list(mark_live_sections(f.objects, f.table, std::nullopt, false)),
                  (LiveList{{1, 1}, {1, 2}}));
    }
    {
        ReachFixture f;  // a reference resolving to a local fallback counts
        f.define("_start", in_section(1, 0));
        f.objects[1].relocs.push_back(reloc(RelocType::Abs32, 0, 0, 3));
        f.objects[0].relocs.push_back(reloc(RelocType::Abs32, 0, 0, 3));
        f.define("main", in_section(0, 0));
        EXPECT_EQ(live_list(mark_live_sections(f.objects, f.table, "main", false)),
                  (LiveList{{0, 0}, {1, 3}}));
    }
}

TEST(Reachability, ConstructorRootsAndEmptyInputs) {
    ReachFixture f;
    f.define("_start", in_section(0, 3));
    EXPECT_EQ(live_list(mark_live_sections(f.objects, f.table, std::nullopt, true)),
              (LiveList{{0, 3}, {1, 0}, {1, 1}, {1, 4}}));
    EXPECT_TRUE(mark_live_sections({}, f.table, std::nullopt, false).empty());
    std::vector<LinkObject> data_only(1);
    data_only[0].sections = {make_section(SectionClass::Data, 4)};
    EXPECT_TRUE(mark_live_sections(data_only, new_link_symbol_table(), std::nullopt, false).empty());
}

} // namespace
} // namespace link_core
