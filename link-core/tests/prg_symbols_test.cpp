/*
 * Checks the symbol records and text listings written for a linked program. SymbolFixture takes
 * symbols through collection, layout and the placement index; the tests then vary LinkOptions and
 * compare what the writers give. Binary tables are decoded by records, so expectations read as
 * name, type and address. Both the sorted and the discovery order are covered, along with options
 * that filter, rename or strip symbols.
 */
#include "link-core/src/output/prg_symbols.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;

// One DRI record as (name, type, value).
struct Record {
    // At most 8 bytes, the width of the field, with the zero padding taken off.
    std::string name;
    std::uint16_t type;
    std::uint32_t value;
    friend bool operator==(const Record&, const Record&) = default;
    // Lets a failed comparison print the record, with type and value in hex.
    friend std::ostream& operator<<(std::ostream& os, const Record& r) {
        return os << r.name << "/" << std::hex << r.type << "/" << r.value;
    }
};

std::vector<Record> records(const Bytes& table) {
    std::vector<Record> out;
    // A record is 14 bytes: 8 of name, 2 of type and 4 of value, the numbers with the high byte
    // first. A shorter tail is left out. A continuation of a long name would be decoded as a
    // record of its own.
    for (std::size_t at = 0; at + 14 <= table.size(); at += 14) {
        std::string name(table.begin() + at, table.begin() + at + 8);
        // For a name of nothing but zeros find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the whole string is erased.
        name.erase(name.find_last_not_of('\0') + 1);
        out.push_back({name, static_cast<std::uint16_t>(table[at + 8] << 8 | table[at + 9]),
                       static_cast<std::uint32_t>(table[at + 10] << 24 | table[at + 11] << 16 |
                                                  table[at + 12] << 8 | table[at + 13])});
    }
    return out;
}

// Text of 0x20 bytes at 0, data of 0x10 at 0x20, bss of 0x10 at 0x30.
struct SymbolFixture {
    std::vector<LinkObject> objects;
    LinkSymbolTable table;
    SectionLayout layout;
    PlacementIndex index;

    // Each list becomes one object with text as section 0, data as 1 and bss as 2. The addresses
    // given above hold for a single object, which is what the tests here pass.
    explicit SymbolFixture(std::vector<std::vector<LinkSymbol>> symbols) {
        for (auto& list : symbols) {
            LinkObject o;
            o.name = "o";
            o.sections = {make_section(SectionClass::Text, 0x20), make_section(SectionClass::Data, 0x10),
                          make_section(SectionClass::Bss, 0x10)};
            o.symbols = std::move(list);
            objects.push_back(std::move(o));
        }
        LinkDiagnostics diagnostics;
        // All objects are stored by now, so the vector does not grow while the table is filled.
        // The index k is the object's position in the list that compute_layout gets.
        for (std::uint32_t k = 0; k < objects.size(); ++k) {
            collect_object_symbols(table, objects[k], k, diagnostics);
        }
        layout = compute_layout(objects, {}, nullptr, {});
        // Built from the placements, so it has to follow compute_layout.
        index = build_placement_index(layout.placements, static_cast<std::uint32_t>(objects.size()));
    }

    std::vector<Record> table_records(const LinkOptions& options) const {
        return records(write_prg_symbols(table, layout, index, options));
    }
};

TEST(GstLongNames, ContinuationRecords) {
    struct Case {
        std::size_t length;
        std::optional<std::size_t> max;
        std::size_t bytes;
    };
    // The first record holds 8 letters and each continuation 14 more. 22 letters leave 14, which
    // fill one continuation, and a further record ends the name: 3 * 14 = 42 bytes. With a cap of
    // 22 that extra record is not written, giving 28. 23 letters leave 15, which take two
    // continuations, 42 again. A cap of 10 cuts 30 letters to 8 + 2, hence 28.
    const Case cases[] = {{22, std::nullopt, 42}, {23, std::nullopt, 42}, {22, 22, 28},
                          {8, std::nullopt, 14},  {30, 10, 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string name;
        for (std::size_t i = 0; i < c.length; ++i) name.push_back(static_cast<char>('a' + i % 26));
        Bytes out;
        write_gst_long_name_record(out, name, 0xA200, 0x1234, c.max);
        ASSERT_EQ(out.size(), c.bytes);
        const std::size_t written = c.max ? std::min(*c.max, c.length) : c.length;
        // The 0x48 bits announce a continuation, so they are expected only if more than 8 letters
        // are written, counted after the cap.
        const std::uint16_t type = written > 8 ? 0xA248 : 0xA200;
        EXPECT_EQ(out[8] << 8 | out[9], type);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 8), name.substr(0, 8));
        if (written > 8) {
            EXPECT_EQ(std::string(out.begin() + 14, out.begin() + 14 + written - 8),
                      name.substr(8, written - 8));
        }
        // Only 22 letters without a cap put this to the test: the continuation is full, so the
        // record after it must end in 0.
        EXPECT_EQ(out.back(), written > 8 && (written - 8) % 14 == 0 && !c.max ? 0 : out.back());
    }
    // A cut that would split a character keeps the first 8 bytes.
    Bytes out;
    // The sixth byte is 0xC3, the first half of a two-byte UTF-8 character, so a cap of 6 would
    // part it from 0xA9.
    write_gst_long_name_record(out, "abcde\xC3\xA9xyz", 0x8200, 0, 6);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 8), "abcde\xC3\xA9x");
}

TEST(PrgSymbolTable, TypesAndFilters) {
    // Section offsets become addresses through the layout: var is 0x20 + 2 = 0x22 and weakone is
    // 0x30 + 0.
    SymbolFixture f({{defined("routine", 0, 4), defined("var", 1, 2, SymbolBinding::Local),
                      absolute("equ", 0x42), defined("weakone", 2, 0, SymbolBinding::Weak),
                      defined(".Llabel", 0, 6), defined("longer_name", 0, 8)}});
    LinkOptions options;
    options.include_locals = true;
    options.discovery_order = false;
    // Strong globals come first, sorted by name, then the weak symbol, then the local. The weak
    // and local types lack the 0x2000 bit that the globals carry. longer_name is cut to 8 bytes
    // without a continuation.
    EXPECT_EQ(f.table_records(options),
              (std::vector<Record>{{".Llabel", 0xA200, 6}, {"equ", 0xA200, 0x42},
                                   {"longer_n", 0xA200, 8}, {"routine", 0xA200, 4},
                                   {"weakone", 0x8100, 0x30}, {"var", 0x8400, 0x22}}));
    // abs_equated changes the type of equ from 0xA200 to 0xE000. globals_only outweighs
    // include_locals, still true from above, and drops the weak symbol as well.
    options.abs_equated = true;
    options.drop_compiler_labels = true;
    options.globals_only = true;
    EXPECT_EQ(f.table_records(options),
              (std::vector<Record>{{"equ", 0xE000, 0x42}, {"longer_n", 0xA200, 8},
                                   {"routine", 0xA200, 4}}));
    options = LinkOptions{};
    // keep_symbols saves routine from the strip; a listed name that is not in the table adds
    // nothing.
    options.strip = 2;
    options.keep_symbols = {"routine", "missing"};
    EXPECT_EQ(f.table_records(options), (std::vector<Record>{{"routine", 0xA200, 4}}));
}

TEST(PrgSymbolTable, DiscoveryOrderInterleavesGlobalTextByAddress) {
    // With d4 listed between the text locals, the globals part ways: 12 goes before l16, while 30
    // lies above every text local and goes before d4, so g30 ends up ahead of g12.
    SymbolFixture f({{defined("l0", 0, 0, SymbolBinding::Local), defined("l8", 0, 8, SymbolBinding::Local),
                      defined("d4", 1, 4, SymbolBinding::Local), defined("l16", 0, 16, SymbolBinding::Local),
                      defined("g12", 0, 12), defined("g30", 0, 30), defined("w", 0, 2, SymbolBinding::Weak)}});
    LinkOptions options;
    options.discovery_order = true;
    options.include_locals = true;
    std::vector<std::string> names;
    for (const Record& r : f.table_records(options)) names.push_back(r.name);
    // g12 goes before the first text entry above it; g30 has none and goes
    // before the first data entry.
    EXPECT_EQ(names, (std::vector<std::string>{"l0", "l8", "g30", "d4", "g12", "l16", "w"}));
    // Without locals only global definitions are written, weak ones not even
    // when kept.
    options.include_locals = false;
    options.keep_symbols = {"w"};
    names.clear();
    for (const Record& r : f.table_records(options)) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"g12", "g30"}));
}

TEST(PrgSymbolTable, UnqualifiedLocalNames) {
    // The part before the blank is dropped, so main .loop is written as .loop, which also fits the
    // 8-byte field whole. A name without a blank comes back as it is.
    SymbolFixture f({{defined("main", 0, 0), defined("main .loop", 0, 4, SymbolBinding::Local)}});
    LinkOptions options;
    options.include_locals = true;
    options.unqualify_local_names = true;
    EXPECT_EQ(f.table_records(options),
              (std::vector<Record>{{"main", 0xA200, 0}, {".loop", 0x8200, 4}}));
    options.discovery_order = true;
    EXPECT_EQ(f.table_records(options),
              (std::vector<Record>{{"main", 0xA200, 0}, {".loop", 0x8200, 4}}));
    EXPECT_EQ(unqualify_local_name("plain"), "plain");
}

TEST(SymbolListings, SidecarAndLabelScript) {
    SymbolFixture f({{defined("start", 0, 0x1C), defined("table", 1, 0, SymbolBinding::Weak),
                      defined("loop", 0, 4, SymbolBinding::Local), absolute("k", 0x10)}});
    LinkOptions options;
    // Lines are in address order. Letters are upper case for globals and lower case for weak and
    // local symbols, so table shows as d and loop as t. The weak one is listed even without
    // include_locals.
    EXPECT_EQ(write_sym_sidecar(f.table, f.layout, f.index, options),
              "00000010 A k\n0000001C T start\n00000020 d table\n");
    options.include_locals = true;
    EXPECT_EQ(write_sym_sidecar(f.table, f.layout, f.index, options),
              "00000004 t loop\n00000010 A k\n0000001C T start\n00000020 d table\n");
    options.strip = 2;
    EXPECT_EQ(write_sym_sidecar(f.table, f.layout, f.index, options), "");
    // The label script takes no LinkOptions, so strip has no say in it. Its flag adds the locals
    // after the others: loop at 4 follows table at 0x20.
    EXPECT_EQ(write_label_script(f.table, f.layout, f.index, false),
              "al A:000010 .k\nal C:00001c .start\nal D:000020 .table\n");
    EXPECT_EQ(write_label_script(f.table, f.layout, f.index, true),
              "al A:000010 .k\nal C:00001c .start\nal D:000020 .table\nal C:000004 .loop\n");
}

} // namespace
} // namespace link_core
