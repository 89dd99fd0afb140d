/*
 * Covers two transformations of objects: cutting sections at the global symbols inside them, and
 * folding a stub that does nothing but jump, so that its name resolves straight to the
 * destination. The splitting tests compare the pieces, symbols and relocations with tables of
 * expected values. The folding tests start from ThunkFixture, whose stub folds as it stands; a
 * test changes the fixture first and then calls folded, which builds the symbol table from the
 * changed objects. When nothing is folded, stub keeps its own definition in object 0.
 */
#include "link-core/src/thunks.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;

TEST(SectionSplitting, CutsAtGlobals) {
    std::vector<std::uint8_t> bytes(0x40);
    // Each byte holds its own offset, so the first byte of a piece tells where it was cut.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    LinkObject object;
    object.name = "a.o";
    LinkSection text = make_section(SectionClass::Text, 0x40, 4, ".text");
    text.data = bytes;
    object.sections = {text, make_section(SectionClass::Bss, 0x20, 2, ".bss")};
    // g and h lie inside the 0x40 bytes and cut them into 0x10, 0x20 and 0x10. f sits at the start
    // and end at the end, so neither adds an empty piece, and local does not cut because of its
    // binding. b1 cuts the 0x20 bytes of bss into 8 and 0x18.
    object.symbols = {defined("f", 0, 0),        defined("g", 0, 0x10),
                      defined("h", 0, 0x30),     defined("end", 0, 0x40),
                      defined("local", 0, 0x34, SymbolBinding::Local),
                      defined("b1", 1, 0x8),     undefined("x")};
    object.relocs = {reloc(RelocType::Abs32, 0, 0x34, 6), reloc(RelocType::Abs32, 0, 0x12, 1)};

    const LinkObject split = split_sections_at_globals(object);
    // Stops the test on a wrong count, since the checks below index five pieces.
    ASSERT_EQ(split.sections.size(), 5u);  // three text pieces, two bss pieces
    struct PieceExpectation {
        std::uint32_t size;
        std::uint32_t align;
        // A byte count; bss pieces have a size but no data.
        std::size_t data;
        // Offset of the piece in the section it was cut from.
        std::uint32_t address;
    };
    // The first piece of a section keeps the section's alignment; later ones get 1, which lets
    // them follow the previous piece without padding.
    const PieceExpectation pieces[] = {{0x10, 4, 0x10, 0}, {0x20, 1, 0x20, 0x10},
                                       {0x10, 1, 0x10, 0x30}, {0x8, 2, 0, 0}, {0x18, 1, 0, 8}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(split.sections[i].size, pieces[i].size);
        EXPECT_EQ(split.sections[i].align, pieces[i].align);
        EXPECT_EQ(split.sections[i].data.size(), pieces[i].data);
        EXPECT_EQ(split.sections[i].address, pieces[i].address);
    }
    EXPECT_EQ(split.sections[2].data[0], 0x30);
    // Symbols move to their pieces; a global at the end lands in the last.
    const std::pair<std::uint16_t, std::uint32_t> symbols[] = {
        {0, 0}, {1, 0}, {2, 0}, {2, 0x10}, {2, 4}, {4, 0}};
    // Pieces are numbered across the whole object, so b1 goes to piece 4, the second of bss. local
    // gets 0x34 - 0x30 = 4, and end gets 0x40 - 0x30 = 0x10, just past the bytes of piece 2.
    for (std::size_t i = 0; i < std::size(symbols); ++i) {
        SCOPED_TRACE(split.symbols[i].name);
        EXPECT_EQ(split.symbols[i].section, symbols[i].first);
        EXPECT_EQ(split.symbols[i].value, symbols[i].second);
    }
    EXPECT_EQ(split.symbols[6].section, no_section);
    // Relocations are rebased the same way: 0x34 becomes 4 in piece 2, and 0x12 becomes 2 in piece
    // 1.
    EXPECT_EQ(split.relocs[0].section, 2u);
    EXPECT_EQ(split.relocs[0].offset, 4u);
    EXPECT_EQ(split.relocs[1].section, 1u);
    EXPECT_EQ(split.relocs[1].offset, 2u);
    EXPECT_EQ(split.name, "a.o");
}

// c at 0x20 lies past the 0x10 bytes of the section altogether, and l lies inside it but is local.
TEST(SectionSplitting, GlobalsAtTheEdgesDoNotCut) {
    LinkObject object;
    object.sections = {make_section(SectionClass::Text, 0x10)};
    object.symbols = {defined("a", 0, 0), defined("b", 0, 0x10), defined("c", 0, 0x20),
                      defined("l", 0, 8, SymbolBinding::Local)};
    EXPECT_EQ(split_sections_at_globals(object).sections.size(), 1u);
    // Four bounds describe three pieces, the last bound being the end. 0x2F falls between 0x10 and
    // 0x30, so it is in piece 1. 0x40 equals the end and counts as part of piece 2, which is what
    // lets a symbol at the end of a section keep a home.
    const std::uint32_t cuts[] = {0, 0x10, 0x30, 0x40};
    EXPECT_EQ(find_piece(cuts, 0), 0u);
    EXPECT_EQ(find_piece(cuts, 0x2F), 1u);
    EXPECT_EQ(find_piece(cuts, 0x40), 2u);
}

// One object whose only section is a stub, and the symbol state it gives
// together with a definition of `target` in a second object.
struct ThunkFixture {
    // A case that resizes or replaces these bytes has to assign the section's data and size again,
    // since both were set from the old buffer.
    std::vector<std::uint8_t> bytes = {0x60, 0x00, 0x00, 0x00};
    std::vector<LinkObject> objects;
    LinkSymbolTable table;

    ThunkFixture() {
        LinkObject stub;
        LinkSection text = make_section(SectionClass::Text, 4, 2, ".text");
        text.data = bytes;
        stub.sections = {text};
        // Relocations name symbols by index; the empty entry in front makes stub 1 and target 2.
        stub.symbols = {LinkSymbol{}, defined("stub", 0, 0), undefined("target")};
        stub.relocs = {reloc(RelocType::Pc16, 0, 2, 2)};
        LinkObject home;
        home.sections = {make_section(SectionClass::Text, 8, 2, ".text")};
        home.symbols = {defined("target", 0, 6)};
        objects = {stub, home};
    }
    // The definition `stub` has after folding.
    SymDef folded() {
        // A fresh table keeps results of an earlier call out. Both objects are collected before
        // pruning and folding, because the reference to target in the first is met by the
        // definition in the second.
        table = new_link_symbol_table();
        LinkDiagnostics diagnostics;
        for (std::uint32_t k = 0; k < objects.size(); ++k) {
            collect_object_symbols(table, objects[k], k, diagnostics);
        }
        prune_undefined(table);
        fold_jump_thunks(objects, table);
        return table.globals.at("stub");
    }
};

TEST(ThunkFolding, StubResolvesToItsDestination) {
    ThunkFixture f;
    const SymDef def = f.folded();
    EXPECT_EQ(def.object, 1u);
    // The offset of target in the second object; stub itself was at 0.
    EXPECT_EQ(def.value, 6u);
    EXPECT_EQ(def.home_section, 0u);
    EXPECT_EQ(def.binding, SymbolBinding::Global);

    ThunkFixture jmp;
    // The longer form of jump: the relocation stays at offset 2 but must be Abs32 to go with this
    // opcode and its four address bytes.
    jmp.bytes = {0x4E, 0xF9, 0, 0, 0, 0};
    jmp.objects[0].sections[0].data = jmp.bytes;
    jmp.objects[0].sections[0].size = 6;
    jmp.objects[0].relocs[0].kind = RelocType::Abs32;
    EXPECT_EQ(jmp.folded().object, 1u);
}

TEST(ThunkFolding, WhatIsNoStub) {
    struct NoThunkCase {
        const char* what;
        void (*change)(ThunkFixture&);
    };
    const NoThunkCase cases[] = {
        {"a second relocation",
         [](ThunkFixture& f) { f.objects[0].relocs.push_back(reloc(RelocType::Pc16, 0, 2, 2)); }},
        {"the relocation at 4",
         [](ThunkFixture& f) {
             // The added zero bytes make room for a four-byte-in relocation; the opcode in front
             // is unchanged.
             f.bytes.resize(6);
             f.objects[0].sections[0].data = f.bytes;
             f.objects[0].sections[0].size = 6;
             f.objects[0].relocs[0].offset = 4;
         }},
        {"an 8-bit branch",
         [](ThunkFixture& f) {
             // The displacement is the second of the two bytes, hence Pc8 at offset 1.
             f.bytes = {0x60, 0x00};
             f.objects[0].sections[0].data = f.bytes;
             f.objects[0].sections[0].size = 2;
             f.objects[0].relocs[0] = reloc(RelocType::Pc8, 0, 1, 2);
         }},
        {"12 bytes",
         [](ThunkFixture& f) {
             // The first four bytes and the relocation stay as in the stub that folds, so the
             // length alone rules this one out.
             f.bytes.resize(12);
             f.objects[0].sections[0].data = f.bytes;
             f.objects[0].sections[0].size = 12;
         }},
        {"a local destination",
         [](ThunkFixture& f) { f.objects[0].symbols[2] = defined("target", 0, 0, SymbolBinding::Local); }},
        {"an absolute destination",
         [](ThunkFixture& f) { f.objects[1].symbols[0] = absolute("target", 0x1234); }},
        {"a destination that is a common",
         [](ThunkFixture& f) { f.objects[1].symbols[0] = common("target", 16, 4); }},
        {"a jump to target+4",
         [](ThunkFixture& f) {
             // Matches the jump that folds in the test above except for the addend 4. Giving stub
             // the definition of target would lose that addend and land four bytes early.
             f.bytes = {0x4E, 0xF9, 0, 0, 0, 0};
             f.objects[0].sections[0].data = f.bytes;
             f.objects[0].sections[0].size = 6;
             f.objects[0].relocs[0] = reloc(RelocType::Abs32, 0, 2, 2, 4);
         }},
        {"a JMP opcode under a PC16 relocation",
         [](ThunkFixture& f) { f.bytes[0] = 0x4E; f.bytes[1] = 0xF9; }},
        {"a stub its own object reaches through a section symbol",
         [](ThunkFixture& f) {
             // The new data section refers to symbol 3, the section symbol appended below. That
             // use reaches the stub's code without its name, so redefining the name would not
             // redirect it.
             f.objects[0].sections.push_back(make_section(SectionClass::Data, 4, 2, ".data"));
             LinkSymbol section_symbol;
             section_symbol.kind = LinkSymbolKind::Section;
             section_symbol.section = 0;
             f.objects[0].symbols.push_back(section_symbol);
             f.objects[0].relocs.push_back(reloc(RelocType::Abs32, 1, 0, 3));
         }},
    };
    for (const NoThunkCase& c : cases) {
        SCOPED_TRACE(c.what);
        ThunkFixture f;
        c.change(f);
        const SymDef def = f.folded();
        // The definition stub had before folding; for the unchanged fixture the values would be 1
        // and 6.
        EXPECT_EQ(def.object, 0u);
        EXPECT_EQ(def.value, 0u);
    }
}

} // namespace
} // namespace link_core
