/*
 * Lays out small hand-made objects and compares section addresses, segment sizes and segment
 * starts with numbers worked out by hand. object_of wraps sections in an object, lay_out runs
 * compute_layout with nothing discarded, and addresses pulls out the placement addresses. Those
 * addresses count from the start of their own segment, so a first data section is at 0 even where
 * data_start is 16. Later tests build a placement index from a layout and pass both to the lookups
 * for symbols and relocation targets; the two have to belong together.
 */
#include "link-core/src/layout.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;

// A section's position in the list is the section number that SectionRef and the symbols refer to,
// so the order given here matters.
LinkObject object_of(std::vector<LinkSection> sections) {
    LinkObject object;
    object.name = "o";
    object.sections = std::move(sections);
    return object;
}

// The list follows the objects and their sections in input order. A section that the layout moves
// keeps its slot here; just its address changes.
std::vector<std::uint32_t> addresses(const SectionLayout& layout) {
    std::vector<std::uint32_t> out;
    for (const Placement& p : layout.placements) out.push_back(p.address);
    return out;
}

SectionLayout lay_out(const std::vector<LinkObject>& objects, LayoutConfig config = {}) {
    return compute_layout(objects, config, nullptr, {});
}

// An alignment of 0 or 1 leaves x alone, and an alignment need not be a power of two, so masking
// low bits would not do: 7 aligned to 6 is 12.
TEST(Alignment, AlignUp) {
    struct Case {
        std::uint32_t x, a, expected;
    };
    // The last two cases have no multiple below 2^32. 0xFFFFFFF1 aligned to 16 would be
    // 0x100000000; the result stays at 0xFFFFFFFF and does not wrap to a small address.
    const Case cases[] = {{5, 0, 5},   {5, 1, 5},           {5, 2, 6},
                          {8, 4, 8},   {7, 6, 12},          {12, 6, 12},
                          {0xFFFFFFF1u, 16, 0xFFFFFFFFu}, {0xFFFFFFFDu, 6, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.a);
        EXPECT_EQ(align_up(c.x, c.a), c.expected);
    }
}

TEST(Layout, SegmentsAndAlignments) {
    struct Case {
        const char* what;
        std::vector<LinkSection> sections;
        std::vector<std::uint32_t> addresses;
        // A size counts the padding between the sections of a segment but not the gap behind the
        // last one, which shows in the next segment's start.
        std::uint32_t text_size, data_size, bss_size, data_start, bss_start;
    };
    // In the first case the text ends at 3, the second section goes to 4 and ends at 7, and
    // data_start becomes 8. In the bss case data runs from 2 to 5 and the alignment of 8 puts bss
    // at 8; with no bss section, as with alignment 6, bss_start is simply the end of data, 13.
    const Case cases[] = {
        {"alignments 0 and 1 still give even addresses",
         {make_section(SectionClass::Text, 3, 0), make_section(SectionClass::Text, 3, 1)},
         {0, 4}, 7, 0, 0, 8, 8},
        {"texts of 3 and 4 bytes",
         {make_section(SectionClass::Text, 3), make_section(SectionClass::Text, 4)},
         {0, 4}, 8, 0, 0, 8, 8},
        {"data aligned 16 after 6 bytes of text",
         {make_section(SectionClass::Text, 6), make_section(SectionClass::Data, 4, 16)},
         {0, 0}, 6, 4, 0, 16, 20},
        {"alignment 6 places at the next multiple of 6",
         {make_section(SectionClass::Data, 7), make_section(SectionClass::Data, 1, 6)},
         {0, 12}, 0, 13, 0, 0, 13},
        {"bss start aligned only when there is bss",
         {make_section(SectionClass::Text, 2), make_section(SectionClass::Data, 3),
          make_section(SectionClass::Bss, 10, 8)},
         {0, 0, 0}, 2, 3, 10, 2, 8},
        {"other sections go with the text",
         {make_section(SectionClass::Other, 2), make_section(SectionClass::Text, 2)},
         {0, 2}, 4, 0, 0, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SectionLayout layout = lay_out({object_of(c.sections)});
        EXPECT_EQ(addresses(layout), c.addresses);
        EXPECT_EQ(layout.text_size, c.text_size);
        EXPECT_EQ(layout.data_size, c.data_size);
        EXPECT_EQ(layout.bss_size, c.bss_size);
        EXPECT_EQ(layout.data_start, c.data_start);
        EXPECT_EQ(layout.bss_start, c.bss_start);
    }
}

// The tag takes 6 bytes ahead of the text, so the 4 bytes of text end at 10. Data then ends at 13,
// which the bss alignment of 16 raises to 16.
TEST(Layout, ProvenanceTagShiftsTheText) {
    LayoutConfig config;
    config.tag = true;
    const SectionLayout layout =
        lay_out({object_of({make_section(SectionClass::Text, 4), make_section(SectionClass::Data, 3),
                            make_section(SectionClass::Bss, 0, 16)})},
                config);
    EXPECT_EQ(addresses(layout), (std::vector<std::uint32_t>{6, 0, 0}));
    EXPECT_EQ(layout.text_size, 10u);
    EXPECT_EQ(layout.data_start, 10u);
    // Aligned to the bss alignment although there is no bss content.
    EXPECT_EQ(layout.bss_start, 16u);
}

// The second text section is the entry. Placed at 0 with 9 bytes, it sends the 6-byte section to
// 10, the next even address, and the text ends at 16.
TEST(Layout, EntrySectionMovesToTheFront) {
    struct Case {
        std::uint32_t entry_size;
        std::vector<std::uint32_t> addresses;
        std::uint32_t text_size, data_start;
    };
    const Case cases[] = {{10, {10, 0, 0}, 16, 16}, {9, {10, 0, 0}, 16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry_size);
        LayoutConfig config;
        config.entry_section = SectionRef{0, 1};
        const std::vector<LinkObject> objects = {
            object_of({make_section(SectionClass::Text, 6), make_section(SectionClass::Text, c.entry_size),
                       make_section(SectionClass::Data, 2)})};
        // Moving a section can change the total size: in input order 6 + 9 bytes end at 15, but
        // with the entry first a padding byte is needed and the text ends at 16. Sizes from before
        // the move cannot be reused.
        const SectionLayout before = lay_out(objects);
        const SectionLayout layout = lay_out(objects, config);
        EXPECT_EQ(addresses(layout), c.addresses);
        EXPECT_EQ(layout.text_size, c.text_size);
        EXPECT_EQ(layout.data_start, c.data_start);
        EXPECT_EQ(before.text_size, c.entry_size == 9 ? 15u : 16u);
    }
    // Already first, or not a text section: nothing moves.
    const std::vector<LinkObject> objects = {
        object_of({make_section(SectionClass::Text, 6), make_section(SectionClass::Data, 2)})};
    for (SectionRef entry : {SectionRef{0, 0}, SectionRef{0, 1}}) {
        LayoutConfig config;
        config.entry_section = entry;
        EXPECT_EQ(addresses(lay_out(objects, config)), addresses(lay_out(objects)));
    }
}

// Small data goes to the end of data and small bss to the start of bss, so that the two touch.
// Here .sdata moves behind the three ordinary data sections to 12, and .sbss.y takes 0 and pushes
// .bss to 4.
TEST(Layout, SmallDataGathersAtTheDataBssBoundary) {
    LayoutConfig config;
    config.small_data = true;
    const std::vector<LinkObject> objects = {object_of({
        make_section(SectionClass::Data, 4, 2, ".data"),
        make_section(SectionClass::Data, 4, 2, ".sdata"),
        make_section(SectionClass::Data, 4, 2, ".data.x"),
        make_section(SectionClass::Data, 4, 2, ".sdatax"),
        make_section(SectionClass::Bss, 4, 2, ".bss"),
        make_section(SectionClass::Bss, 4, 2, ".sbss.y"),
    })};
    const SectionLayout layout = lay_out(objects, config);
    EXPECT_EQ(addresses(layout), (std::vector<std::uint32_t>{0, 12, 4, 8, 4, 0}));
    // A suffix counts only after a dot; further letters directly behind the name make it an
    // ordinary section.
    EXPECT_TRUE(is_small_data_section(".sdata.x"));
    EXPECT_FALSE(is_small_data_section(".sdatax"));
    // Data is 16 bytes with no text before it, so bss_start is 16 and the span runs from 12 to 20,
    // leaving out the ordinary .bss behind it.
    EXPECT_EQ(small_data_span(layout, objects),
              (std::pair<std::uint32_t, std::uint32_t>{12, layout.bss_start + 4}));
}

// The arguments are the start and end of the window and the placed extents as start and size. The
// middle is preferred, since signed 16-bit displacements reach about equally far to both sides,
// but the base must be even and lie inside an extent.
TEST(Layout, SmallDataBase) {
    using Extents = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    auto wide = choose_sda_base(0x1000, 0x11000, Extents{{0, 0x20000}});
    ASSERT_FALSE(wide.has_value());
    EXPECT_EQ(wide.error().kind, SdaBaseError::Kind::WindowTooWide);
    // The middle of 0x1000 and 0x2000 is 0x1800. In the check after this one, 0x1100 is the last
    // even address of the first extent and 0x1F00 the first of the second; both are 0x700 away
    // from the middle, and the lower one is taken.
    EXPECT_EQ(choose_sda_base(0x1000, 0x2000, Extents{{0, 0x3000}}), 0x1800u);
    // The middle lies outside every span: the closest even address wins.
    EXPECT_EQ(choose_sda_base(0x1000, 0x2000, Extents{{0x1000, 0x101}, {0x1F00, 0x100}}),
              0x1100u);
    auto none = choose_sda_base(0x1000, 0x2000, Extents{{0x1001, 1}});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), (SdaBaseError{SdaBaseError::Kind::NoEvenAddress, 0x1000, 0x2000, 0,
                                          0x9000}));
}

// Without the discarded data section, the texts cover 0 to 6 and 6 to 8, and the bss covers 8 to
// 16.
TEST(Layout, SymbolAddressesAndPlacedSymbols) {
    const std::vector<LinkObject> objects = {
        object_of({make_section(SectionClass::Text, 6), make_section(SectionClass::Data, 4)}),
        object_of({}),
        object_of({make_section(SectionClass::Bss, 8), make_section(SectionClass::Text, 2)}),
    };
    SectionSet discarded = {SectionRef{0, 1}};
    const SectionLayout layout = compute_layout(objects, {}, &discarded, {});
    const PlacementIndex index = build_placement_index(layout.placements, 3);
    // The placements of object k run from starts[k] up to starts[k + 1], so there is one entry
    // more than there are objects. Object 1 has no sections and gets the empty run 1 to 1.
    EXPECT_EQ(index.starts, (std::vector<std::uint32_t>{0, 1, 1, 3}));
    auto def = [](LinkSymbolKind kind, std::uint32_t object, std::uint16_t section, std::uint32_t value) {
        return SymDef{kind, section, value, object, section, SymbolBinding::Global};
    };
    struct Case {
        SymDef def;
        std::uint32_t address;
        SymbolClass symbol_class;
    };
    // A symbol in a placed section gets the section's address plus its value: the text of object 2
    // is at 6, so value 1 gives 7. With no placement to add, the value comes back unchanged and is
    // classed as absolute.
    const Case cases[] = {
        {def(LinkSymbolKind::Section, 0, 0, 2), 2, SymbolClass::Text},
        {def(LinkSymbolKind::Section, 2, 1, 1), 7, SymbolClass::Text},
        {def(LinkSymbolKind::Section, 2, 0, 4), 12, SymbolClass::Bss},
        {def(LinkSymbolKind::Section, 0, 1, 4), 4, SymbolClass::Absolute},  // discarded
        {def(LinkSymbolKind::Section, 9, 0, 5), 5, SymbolClass::Absolute},  // no such object
        {def(LinkSymbolKind::Absolute, 0, no_section, 0x1234), 0x1234, SymbolClass::Absolute},
        {def(LinkSymbolKind::AbsoluteData, 0, no_section, 0x10), 0x10, SymbolClass::AbsoluteData},
        {def(LinkSymbolKind::Common, 0, no_section, 4), 4, SymbolClass::Absolute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const auto [address, symbol_class] = symbol_address(c.def, layout, index);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(symbol_class, c.symbol_class);
    }
    // Identical entries collapse to one, while a second address for the same name is kept. "gone"
    // is left out because its section was discarded, although symbol_address alone would return an
    // absolute value for it.
    const std::vector<SymbolEntry> entries = {{"a", cases[0].def},
                                              {"gone", cases[3].def},
                                              {"a", cases[0].def},
                                              {"a", cases[1].def},
                                              {"equ", cases[5].def}};
    EXPECT_EQ(placed_symbols(entries, layout, index),
              (std::vector<PlacedSymbol>{{"a", 2, SymbolClass::Text},
                                         {"a", 7, SymbolClass::Text},
                                         {"equ", 0x1234, SymbolClass::Absolute}}));
    // Section ends are exclusive: 8 ends the second text and starts the bss, so the bss is found,
    // and 16 lies in no section.
    auto hit = section_containing(layout, 8);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->object, 2u);
    EXPECT_EQ(hit->section, 0u);
    EXPECT_EQ(hit->start, 8u);
    EXPECT_FALSE(section_containing(layout, 16).has_value());
    EXPECT_EQ(placed_extents(layout),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 6}, {8, 8}, {6, 2}}));
}

// With base 0x1000 and 8 bytes of text, the data of object 1 starts at 0x1008, so "there" at
// offset 2 is 0x100A.
TEST(Layout, RelocationTargets) {
    LinkObject a = object_of({make_section(SectionClass::Text, 8)});
    a.symbols = {LinkSymbol{}, defined("here", 0, 4, SymbolBinding::Local), undefined("there"),
                 undefined("equ"), undefined("missing"), absolute("abs", 0x99)};
    LinkObject b = object_of({make_section(SectionClass::Data, 4)});
    b.symbols = {defined("there", 0, 2), absolute("equ", 0x77)};
    const std::vector<LinkObject> objects = {a, b};
    LinkSymbolTable table;
    LinkDiagnostics diagnostics;
    // Both objects must be collected before a lookup, since the undefined entries of object 0 get
    // their address by name from the table.
    collect_object_symbols(table, objects[0], 0, diagnostics);
    collect_object_symbols(table, objects[1], 1, diagnostics);
    LayoutConfig config;
    config.base = 0x1000;
    const SectionLayout layout = lay_out(objects, config);
    const PlacementIndex index = build_placement_index(layout.placements, 2);
    struct Case {
        std::size_t symbol;
        std::uint32_t address;
        bool absolute;
    };
    // Symbol 0 is the null entry. Equates keep their value without the base and are marked
    // absolute. A missing name gives 0 and is not marked, so the result alone does not tell the
    // caller that the name was undefined.
    const Case cases[] = {{1, 0x1004, false}, {2, 0x100A, false}, {3, 0x77, true},
                          {4, 0, false},      {5, 0x99, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(objects[0].symbols[c.symbol].name);
        const TargetAddress t =
            relocation_target_address(objects[0].symbols[c.symbol], table, layout, index, 0);
        EXPECT_EQ(t.address, c.address);
        EXPECT_EQ(t.absolute, c.absolute);
    }
}


TEST(Layout, PlacementWithoutOverridesOrSmallData) {
    // Two objects: a small-data name that the plain placement keeps in
    // object order, a bss section of alignment 2 that the default floor
    // raises to 4, and one section left out by the kept form.
    const std::vector<LinkObject> objects = {
        object_of({make_section(SectionClass::Text, 6), make_section(SectionClass::Data, 3, 1, ".sdata"),
                   make_section(SectionClass::Bss, 2, 2)}),
        object_of({make_section(SectionClass::Text, 2), make_section(SectionClass::Data, 5, 8),
                   make_section(SectionClass::Bss, 4, 1, ".sbss")}),
    };
    const SectionSet discarded = {SectionRef{0, 0}, SectionRef{1, 1}};
    struct Case {
        const char* what;
        SectionLayout layout;
        std::vector<std::uint32_t> addresses;
        std::uint32_t text_size, data_size, bss_size, data_start, bss_start;
    };
    // The second argument is the least section alignment, the third the least alignment of the bss
    // start. With floor 2, data runs from 8 to 21 and bss starts at 22; the default floor of 4
    // makes that 24. With a least alignment of 4 the second text moves to 8 and ends at 10, data
    // goes to 16 for its alignment of 8, and its end at 29 becomes 32.
    const Case cases[] = {
        {"all, floor 2", layout_all_sections(objects, 1, 2), {0, 0, 0, 6, 8, 2}, 8, 13, 6, 8, 22},
        {"all, default floor", layout_all_sections_default(objects, 1), {0, 0, 0, 6, 8, 2}, 8,
         13, 6, 8, 24},
        {"all, minimum alignment 4", layout_all_sections(objects, 4, 2), {0, 0, 0, 8, 8, 4}, 10,
         13, 8, 16, 32},
        {"kept, floor 2", layout_kept_sections(objects, 1, 2, &discarded), {0, 0, 0, 2}, 2, 3, 6,
         2, 6},
        {"kept, default floor", layout_kept_sections_default(objects, 1, &discarded),
         {0, 0, 0, 2}, 2, 3, 6, 2, 8},
        {"kept, nothing discarded", layout_kept_sections_default(objects, 1, nullptr),
         {0, 0, 0, 6, 8, 2}, 8, 13, 6, 8, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(addresses(c.layout), c.addresses);
        EXPECT_EQ(c.layout.text_size, c.text_size);
        EXPECT_EQ(c.layout.data_size, c.data_size);
        EXPECT_EQ(c.layout.bss_size, c.bss_size);
        EXPECT_EQ(c.layout.data_start, c.data_start);
        EXPECT_EQ(c.layout.bss_start, c.bss_start);
        EXPECT_EQ(c.layout.base, 0u);
    }
}

// A result of 0 means there is no section of that kind. The floor on the bss start is not part of
// the answer: a bss alignment of 2 is reported as 2.
TEST(Layout, LargestDataAndBssAlignment) {
    struct Case {
        const char* what;
        std::vector<LinkSection> sections;
        std::uint32_t data, bss;
    };
    const Case cases[] = {
        {"no data, no bss", {make_section(SectionClass::Text, 4, 64)}, 0, 0},
        {"largest of each kind",
         {make_section(SectionClass::Data, 1, 4), make_section(SectionClass::Data, 1, 16),
          make_section(SectionClass::Bss, 1, 2), make_section(SectionClass::Data, 1, 8)},
         16, 2},
        {"alignment 6 kept as written", {make_section(SectionClass::Bss, 1, 6)}, 0, 6},
        {"alignment 0 placed as 1", {make_section(SectionClass::Data, 1, 0)}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<LinkObject> objects = {object_of(c.sections)};
        const SectionLayout layout = layout_all_sections_default(objects, 1);
        EXPECT_EQ(largest_data_align(layout), c.data);
        EXPECT_EQ(largest_bss_align(layout), c.bss);
    }
    // The span forms answer for one object's run of placements.
    const std::vector<LinkObject> objects = {object_of({make_section(SectionClass::Data, 1, 32)}),
                                             object_of({make_section(SectionClass::Data, 1, 4),
                                                        make_section(SectionClass::Bss, 1, 8)})};
    const SectionLayout layout = layout_all_sections_default(objects, 1);
    const PlacementIndex index = build_placement_index(layout.placements, 2);
    // The starts are 0, 1 and 3 here, so the second object's run is placements 1 and 2. The run is
    // a view and owns nothing; the alignment of 32 in the first object is outside it.
    const std::span<const Placement> second =
        index.placements.subspan(index.starts[1], index.starts[2] - index.starts[1]);
    EXPECT_EQ(largest_data_align(second), 4u);
    EXPECT_EQ(largest_bss_align(second), 8u);
    EXPECT_EQ(largest_data_align(layout), 32u);
}
} // namespace
} // namespace link_core
