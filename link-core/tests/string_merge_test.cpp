/*
 * Checks how merge_strings pools the contents of string sections and then moves symbols,
 * relocation addends and layout placements to match. Strings builds the input sections and keeps
 * their bytes, object_with wraps them in an object, and merge registers the symbols, runs the
 * merge and hands back objects, table and result together. The expectations share one picture: the
 * first member of a pool holds the pooled bytes, and later members shrink to size zero and are
 * redirected to it.
 */
#include "link-core/src/string_merge.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;

constexpr std::uint32_t string_flags = shf_alloc | shf_merge | shf_strings;

// The contents of every object's string section outlive the objects.
struct Strings {
    std::vector<Bytes> contents;

    // The defaults describe a section that can be pooled; a test that wants one kept apart changes
    // the alignment, flags or class.
    LinkSection section(std::string_view text, std::uint32_t entsize = 1, std::uint32_t align = 1,
                        std::uint32_t flags = string_flags,
                        SectionClass section_class = SectionClass::Data) {
        contents.emplace_back(text.begin(), text.end());
        LinkSection s = make_section(section_class, static_cast<std::uint32_t>(text.size()), align);
        // Taken from the stored copy because text often views a temporary std::string that is gone
        // once the caller's statement ends, while the tests read data after that.
        s.data = contents.back();
        s.entsize = entsize;
        s.flags = flags;
        return s;
    }
};

LinkObject object_with(std::string_view name, std::vector<LinkSection> sections,
                       std::vector<LinkSymbol> symbols = {}) {
    LinkObject o;
    o.name = name;
    o.sections = std::move(sections);
    o.symbols = std::move(symbols);
    return o;
}

std::string text_of(const LinkSection& s) {
    return std::string(s.data.begin(), s.data.end());
}

struct Merged {
    std::vector<LinkObject> objects;
    LinkSymbolTable table;
    MergeResult result;
};

// The loop index is the object number under which symbols are registered, so it must match the
// position in objects: SectionRef{1, 0} is section 0 of the second object. Symbols are collected
// before the merge because merge_strings also updates values in the table. removed names sections
// to leave alone and receives those the merge empties.
Merged merge(std::vector<LinkObject> objects, SectionSet* removed = nullptr) {
    Merged m;
    m.objects = std::move(objects);
    m.objects.reserve(m.objects.size());
    LinkDiagnostics diagnostics;
    for (std::uint32_t k = 0; k < m.objects.size(); ++k) {
        collect_object_symbols(m.table, m.objects[k], k, diagnostics);
    }
    m.result = merge_strings(m.objects, m.table, removed);
    return m;
}

// The bytes of "lo" and its terminator are the last three of the six in the first section, so they
// need no room of their own. The symbol moves to 6 - 3 = 3, both in its object and in the global
// table.
TEST(StringMerging, TailSharingAcrossObjects) {
    Strings s;
    // The explicit length keeps the terminator; without it the std::string constructor would stop
    // before the first zero byte.
    Merged m = merge({object_with("a", {s.section(std::string("hello\0", 6))},
                                  {defined("hello", 0, 0)}),
                      object_with("b", {s.section(std::string("lo\0", 3))}, {defined("lo", 0, 0)})});
    const LinkSection& first = m.objects[0].sections[0];
    const LinkSection& second = m.objects[1].sections[0];
    EXPECT_EQ(text_of(first), std::string("hello\0", 6));
    EXPECT_EQ(first.size, 6u);
    // The pooled section keeps alloc but loses the merge and strings flags.
    EXPECT_EQ(first.flags, shf_alloc);
    EXPECT_TRUE(second.data.empty());
    EXPECT_EQ(second.size, 0u);
    EXPECT_EQ(m.objects[1].symbols[0].value, 3u);
    EXPECT_EQ(m.table.globals.at("lo").value, 3u);
    EXPECT_EQ(m.result.redirects.at(SectionRef{1, 0}), (SectionRef{0, 0}));

    // After layout the emptied section takes the first one's address.
    LayoutConfig config;
    SectionLayout layout = compute_layout(m.objects, config, nullptr, {});
    // The redirects go in before the index is built, so that the index describes the final
    // placements.
    apply_merge_redirects(layout.placements, m.result.redirects);
    const PlacementIndex index = build_placement_index(layout.placements, 2);
    EXPECT_EQ(symbol_address(m.table.globals.at("lo"), layout, index).first,
              symbol_address(m.table.globals.at("hello"), layout, index).first + 3);
}

TEST(StringMerging, PoolsAndPieces) {
    struct Case {
        const char* what;
        std::vector<std::string> contents;
        std::uint32_t entsize;
        std::string pooled;
    };
    // In the unterminated case "lo" does not end in a zero byte, so it is no tail of "hello" with
    // its terminator, and 6 + 2 bytes remain. With entsize 2, the three bytes starting with b
    // match the end of the first string at distance 4 - 3 = 1, inside a two-byte unit, so both are
    // stored: 4 + 3 = 7. In the last case the distance is 6 - 4 = 2, a unit boundary, so the third
    // string is shared and 6 + 6 = 12 bytes are left.
    const Case cases[] = {
        {"identical strings are stored once", {std::string("abc\0", 4), std::string("abc\0", 4)}, 1,
         std::string("abc\0", 4)},
        {"longer first, then by bytes",
         {std::string("b\0a\0", 4), std::string("xyz\0", 4)}, 1, std::string("xyz\0a\0b\0", 8)},
        {"an unterminated rest is a piece of its own and may be a tail",
         {std::string("hello\0lo", 8)}, 1, std::string("hello\0lo", 8)},
        {"wide strings: no tail at an odd distance",
         {std::string("ab\0\0", 4), std::string("b\0\0", 3)}, 2, std::string("ab\0\0b\0\0", 7)},
        {"wide strings: a tail at an even distance",
         {std::string("\0a\0b\0\0", 6), std::string("a\0b\0\0\0", 6), std::string("\0b\0\0", 4)}, 2,
         std::string("\0a\0b\0\0a\0b\0\0\0", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Strings s;
        std::vector<LinkObject> objects;
        for (const std::string& text : c.contents) {
            // Each content gets an object of its own, so a case with several contents pools across
            // objects.
            objects.push_back(object_with("o", {s.section(text, c.entsize)}));
        }
        Merged m = merge(std::move(objects));
        EXPECT_EQ(text_of(m.objects[0].sections[0]), c.pooled);
    }
}

// Section 5 is the one that merges: "ne" is a tail of "one" at offset 1 and goes into section 0.
// Sections 1 to 4 hold the same bytes as section 0, so joining its pool by mistake would show as a
// size of zero.
TEST(StringMerging, SeparatePoolsAndSkippedSections) {
    Strings s;
    SectionSet removed = {SectionRef{0, 4}};
    Merged m = merge({object_with("o", {
                                           s.section(std::string("one\0", 4)),
                                           s.section(std::string("one\0", 4), 1, 2),
                                           s.section(std::string("one\0", 4), 1, 1, shf_alloc | shf_merge),
                                           s.section(std::string("one\0", 4), 1, 1, string_flags,
                                                     SectionClass::Text),
                                           s.section(std::string("one\0", 4)),
                                           s.section(std::string("ne\0", 3)),
                                       })},
                     &removed);
    const auto& sections = m.objects[0].sections;
    // Alignment 2, no strings flag, class Text and the removed one stay apart.
    for (std::size_t i : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sections[i].size, 4u);
    }
    EXPECT_EQ(sections[5].size, 0u);
    // The set is also an output: the emptied section is added to the entry put in beforehand.
    EXPECT_TRUE(removed.contains(SectionRef{0, 5}));
    EXPECT_EQ(m.result.redirects.size(), 1u);
}

TEST(StringMerging, SymbolsAndRelocationsFollowTheirStrings) {
    Strings s;
    LinkSymbol nameless;
    nameless.kind = LinkSymbolKind::Section;
    nameless.section = 1;
    LinkObject a = object_with("a",
                               {make_section(SectionClass::Text, 16), s.section(std::string("xx\0", 3)),
                                s.section(std::string("say hi\0hi\0", 10))},
                               {nameless, defined("end", 1, 3, SymbolBinding::Local)});
    // Changes the object's copy of the symbol, so that symbol 0 stands for the section with "say
    // hi" and addends on it count from that section's start.
    a.symbols[0].section = 2;
    // Addend 7 skips "say hi" and its terminator and lands on the second string, which is pooled
    // as a tail of the first at 7 - 3 = 4. Addend 4 already points into "say hi", which sits at 0
    // in the pool, so it stays 4. The third gives 3 - 5 = -2, before the start of "xx".
    a.relocs = {reloc(RelocType::Abs32, 0, 0, 0, 7),   // "hi" in the second member
                reloc(RelocType::Abs32, 0, 4, 0, 4),   // "hi" inside "say hi"
                reloc(RelocType::Abs32, 0, 8, 1, -5)};  // negative: taken as offset 0
    Merged m = merge({a});
    const auto& sections = m.objects[0].sections;
    EXPECT_EQ(text_of(sections[1]), std::string("say hi\0xx\0", 10));
    // The symbol at the end of a member keeps its value; relocations point
    // at their strings in the pool.
    EXPECT_EQ(m.objects[0].symbols[1].value, 3u);
    const auto& relocs = m.objects[0].relocs;
    EXPECT_EQ(relocs[0].addend, 4);
    EXPECT_EQ(relocs[1].addend, 4);
    // "xx" sits at 7 in the pool and its symbol still has the value 3, so the addend must make up
    // the difference.
    EXPECT_EQ(relocs[2].addend, 7 - 3);
}

} // namespace
} // namespace link_core
