/*
 * Exercises the relaxation pass, which lengthens PC-relative branches and operands that cannot
 * reach their targets, on small hand-assembled 68000 sections. The tests fill a fixture with
 * objects; its relax call collects their symbols afresh, runs the pass and returns an outcome or a
 * convergence failure. The pass rewrites relocations, symbol values and the symbol table in place,
 * while new section bytes and sizes come back in the outcome, so the tests look in both places.
 * Candidate detection and the failure text are checked directly, without the fixture.
 */
#include "link-core/src/relax.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;

// Objects with owned section bytes, relaxed with a symbol state collected
// from them.
struct RelaxFixture {
    std::vector<Bytes> contents;  // reserved so that views stay valid
    std::vector<LinkObject> objects;
    LinkSymbolTable table;

    RelaxFixture() { contents.reserve(16); }

    // The returned section refers to bytes held in `contents`, so it must not outlive this
    // fixture. The reserve covers 16 calls; one more could reallocate the vector while earlier
    // sections still point into it.
    LinkSection text(Bytes bytes, std::uint32_t align = 2) {
        contents.push_back(std::move(bytes));
        LinkSection section = make_section(SectionClass::Text,
                                           static_cast<std::uint32_t>(contents.back().size()), align,
                                           ".text");
        section.data = contents.back();
        return section;
    }
    std::expected<RelaxOutcome, DidNotConverge> relax(bool widen_all = false) {
        table = new_link_symbol_table();
        LinkDiagnostics diagnostics;
        for (std::uint32_t k = 0; k < objects.size(); ++k) {
            collect_object_symbols(table, objects[k], k, diagnostics);
        }
        // Pruning waits until every object is collected, because object 0 may refer to a name that
        // only a later object defines.
        prune_undefined(table);
        return relax_pc_relative(objects, table, nullptr, LayoutConfig{}, widen_all);
    }
};

// The tail starts at head.size() + filler, and tests give their far symbols that offset: an empty
// head with 200 filler bytes puts the tail at 200.
Bytes with_filler(Bytes head, std::size_t filler, Bytes tail) {
    head.resize(head.size() + filler, 0x4E);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(Relaxation, ShortBranchBecomesWordBranch) {
    RelaxFixture f;
    LinkObject a;
    a.sections = {f.text({0x61, 0x00, 0x4E, 0x71})};  // bsr.s far; after: nop
    a.symbols = {LinkSymbol{}, undefined("far"), defined("after", 0, 2)};
    // The processor measures from offset 2, just after the opcode word, but the field is the byte
    // at offset 1. The addend of -1 makes up the difference.
    a.relocs = {reloc(RelocType::Pc8, 0, 1, 1, -1)};
    LinkObject b;
    b.sections = {f.text(with_filler({}, 200, {0x4E, 0x75}))};
    // Object b follows the 4 bytes of a, so far lands at 204. The branch would need 204 - 2 = 202,
    // beyond the 127 a signed byte can hold.
    b.symbols = {defined("far", 0, 200)};
    f.objects = {a, b};
    auto outcome = f.relax();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->contents.at({0, 0}), (Bytes{0x61, 0x00, 0x00, 0x00, 0x4E, 0x71}));
    EXPECT_EQ(outcome->sizes.at({0, 0}), 6u);
    // The two bytes inserted before `after` move it from 2 to 4, and the object's symbol and the
    // global table entry must agree on that.
    EXPECT_EQ(f.objects[0].symbols[2].value, 4u);
    EXPECT_EQ(f.table.globals.at("after").value, 4u);
    const LinkReloc& r = f.objects[0].relocs[0];
    EXPECT_EQ(r.kind, RelocType::Pc16);
    EXPECT_EQ(r.offset, 2u);
    // The word field starts at offset 2, exactly where the processor measures from, so the -1
    // correction has to go.
    EXPECT_EQ(r.addend, 0);
    EXPECT_EQ(outcome->summary, (RelaxSummary{0, 0, 1, 1}));
}

TEST(Relaxation, OperandsAndWordBranchesBecomeAbsoluteLong) {
    RelaxFixture f;
    LinkObject a;
    // lea far(pc),a0; bra.w far; lea near(pc),a1
    a.sections = {f.text({0x41, 0xFA, 0, 0, 0x60, 0x00, 0, 0, 0x43, 0xFA, 0, 0})};
    a.symbols = {LinkSymbol{}, undefined("far"), undefined("near")};
    a.relocs = {reloc(RelocType::Pc16, 0, 2, 1), reloc(RelocType::Pc16, 0, 6, 1),
                reloc(RelocType::Pc16, 0, 10, 2)};
    LinkObject b;
    b.sections = {f.text(with_filler({0x4E, 0x75}, 40000, {0x4E, 0x75}))};
    // With 12 bytes of code ahead of them, near is at 12 and far at 40014. From the field at 2,
    // far is 40012 bytes away, past the 32767 limit, while near is only 2 bytes from its field at
    // 10.
    b.symbols = {defined("near", 0, 0), defined("far", 0, 40002)};
    f.objects = {a, b};
    auto outcome = f.relax();
    ASSERT_TRUE(outcome.has_value());
    // The first lea takes its absolute long form (41F9) and bra.w turns into jmp (4EF9), each
    // growing by two bytes. The second lea still reaches near and keeps its word field.
    EXPECT_EQ(outcome->contents.at({0, 0}),
              (Bytes{0x41, 0xF9, 0, 0, 0, 0, 0x4E, 0xF9, 0, 0, 0, 0, 0x43, 0xFA, 0, 0}));
    const auto& relocs = f.objects[0].relocs;
    EXPECT_EQ(relocs[0].kind, RelocType::Abs32);
    EXPECT_EQ(relocs[1].kind, RelocType::Abs32);
    // Fields shift by the growth in front of them: 6 becomes 8 after one widening, and 10 becomes
    // 14 after two.
    EXPECT_EQ(relocs[1].offset, 8u);
    EXPECT_EQ(relocs[2].kind, RelocType::Pc16);
    EXPECT_EQ(relocs[2].offset, 14u);
    EXPECT_EQ(outcome->summary, (RelaxSummary{2, 1, 1, 1}));
}

TEST(Relaxation, WhatIsNoCandidate) {
    struct NoCandidateCase {
        const char* what;
        Bytes bytes;
        std::uint32_t offset;
        bool same_section;
    };
    // Some of these end in words that merely look like opcodes: the movem register mask is 0x203A,
    // which elsewhere is move.l x(pc),d0. Others have no absolute long form to change to, such as
    // beq.w, or use a PC-relative operand as a destination.
    const NoCandidateCase cases[] = {
        {"beq.w", {0x67, 0x00, 0, 0}, 2, false},
        {"movem.l x(pc),d1/d3-d5/a5", {0x4C, 0xFA, 0x20, 0x3A, 0, 0}, 4, false},
        {"btst #n,x(pc)", {0x08, 0x3A, 0x00, 0x3A, 0, 0}, 4, false},
        {"cmpi.l #$123a,x(pc)", {0x0C, 0xBA, 0x41, 0xFA, 0x12, 0x3A, 0, 0}, 6, false},
        {"move.w x(pc),d0 into its own section", {0x30, 0x3A, 0, 0}, 2, true},
        {"add.w d0,x(pc) is no source form", {0xD1, 0x7A, 0, 0}, 2, false},
        {"eor.w d0,x(pc)", {0xB1, 0x7A, 0, 0}, 2, false},
        {"a field at offset 0", {0, 0, 0x4E, 0x75}, 0, false},
    };
    for (const NoCandidateCase& c : cases) {
        SCOPED_TRACE(c.what);
        LinkObject object;
        object.sections = {make_section(SectionClass::Text, static_cast<std::uint32_t>(c.bytes.size()))};
        object.sections[0].data = c.bytes;
        object.symbols = {undefined("x"), defined("x", 0, 0, SymbolBinding::Local)};
        // Symbol 1 is a local x in the section holding the field, symbol 0 an undefined x.
        object.relocs = {reloc(RelocType::Pc16, 0, c.offset, c.same_section ? 1 : 0)};
        EXPECT_TRUE(collect_relax_candidates(std::vector<LinkObject>{object}).empty());
    }
    // Each entry ends with its displacement word, hence size() - 2. The last holds 0x203A after a
    // nop, where it is a real opcode, unlike the movem mask above.
    for (const Bytes& source :
         {Bytes{0x41, 0xFA, 0, 0}, Bytes{0x48, 0x7A, 0, 0}, Bytes{0x4E, 0xBA, 0, 0},
          Bytes{0x20, 0x7A, 0, 0}, Bytes{0xD0, 0xBA, 0, 0}, Bytes{0xD1, 0xFA, 0, 0},
          Bytes{0xC0, 0xFA, 0, 0}, Bytes{0x81, 0xFA, 0, 0}, Bytes{0x41, 0xBA, 0, 0},
          Bytes{0xB0, 0x7A, 0, 0}, Bytes{0x4E, 0x71, 0x20, 0x3A, 0, 0}}) {
        SCOPED_TRACE(testing::PrintToString(source));
        EXPECT_TRUE(is_widenable_pc_operand(source, static_cast<std::uint32_t>(source.size() - 2)));
    }
}

TEST(Relaxation, OneWideningPushesAnotherBranchOutOfRange) {
    RelaxFixture f;
    LinkObject a;
    // bra.s one (126 bytes ahead, just in range); bsr.s two (far away);
    // filler; one:
    Bytes bytes = with_filler({0x60, 0x00, 0x61, 0x00}, 124, {0x4E, 0x75});
    a.sections = {f.text(bytes)};
    a.symbols = {LinkSymbol{}, defined("one", 0, 128), undefined("two")};
    a.relocs = {reloc(RelocType::Pc8, 0, 1, 1, -1), reloc(RelocType::Pc8, 0, 3, 2, -1)};
    LinkObject b;
    b.sections = {f.text(with_filler({}, 300, {0x4E, 0x75}))};
    b.symbols = {defined("two", 0, 300)};
    f.objects = {a, b};
    // The bsr.s has to grow first, which moves one from 128 to 130. The bra.s then needs 130 - 2 =
    // 128, one more than fits, so it must grow as well.
    auto outcome = f.relax();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->summary, (RelaxSummary{0, 0, 2, 2}));
    // Two widenings of two bytes each take the section from 130 to 134 bytes and one from 128 to
    // 132.
    EXPECT_EQ(outcome->sizes.at({0, 0}), 134u);
    EXPECT_EQ(f.table.globals.at("one").value, 132u);
}

TEST(Relaxation, WidenAllAndNoCandidates) {
    RelaxFixture f;
    LinkObject a;
    a.sections = {f.text({0x60, 0x00, 0x41, 0xFA, 0, 0, 0x4E, 0x75})};
    a.symbols = {LinkSymbol{}, undefined("g")};
    a.relocs = {reloc(RelocType::Pc8, 0, 1, 1, -1), reloc(RelocType::Pc16, 0, 4, 1)};
    LinkObject b;
    b.sections = {f.text({0x4E, 0x75})};
    b.symbols = {defined("g", 0, 0)};
    f.objects = {a, b};
    // Here g is only a few bytes away, so nothing needs to grow; the flag alone forces both
    // changes, and 8 bytes become 12.
    auto all = f.relax(true);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->summary, (RelaxSummary{1, 1, 1, 1}));
    EXPECT_EQ(all->sizes.at({0, 0}), 12u);

    RelaxFixture none;
    // Object b has no relocations, so even a forced run reports nothing and returns no rewritten
    // sections.
    none.objects = {b};
    auto nothing = none.relax(true);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(nothing->summary, RelaxSummary{});
    EXPECT_TRUE(nothing->contents.empty());
}

TEST(Relaxation, AddendsFollowTheSectionTheyPointInto) {
    RelaxFixture f;
    LinkObject a;
    // Section 0: bra.s to section 1 + 0x100 (addend 0xFF); section 1: 0x200
    // bytes; section 2: a pointer to section 0 + 2, behind the branch.
    a.sections = {f.text({0x60, 0x00, 0x4E, 0x75}), f.text(Bytes(0x200, 0x4E)),
                  f.text({0, 0, 0, 0})};
    a.symbols = {LinkSymbol{}, section_symbol(1), section_symbol(0)};
    // 0xFF is the wanted offset 0x100 less the usual 1 for a byte field, so widening restores
    // 0x100. The pointer's addend of 2 names the instruction after the branch, which moves to 4.
    a.relocs = {reloc(RelocType::Pc8, 0, 1, 1, 0xFF), reloc(RelocType::Abs32, 2, 0, 2, 2)};
    f.objects = {a};
    auto outcome = f.relax();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(f.objects[0].relocs[0].addend, 0x100);  // another section's offset stays
    EXPECT_EQ(f.objects[0].relocs[1].addend, 4);      // this section's offset moves
}

TEST(Relaxation, FailureText) {
    EXPECT_EQ(relax_failure_diagnostic(DidNotConverge{12}),
              (LinkDiagnostic{"<linker>",
                              "PC-relative relaxation did not converge: DidNotConverge { bound: 12 }",
                              LinkSeverity::Error}));
}

} // namespace
} // namespace link_core
