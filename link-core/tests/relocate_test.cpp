/*
 * Runs relocation over small in-memory objects and checks the written bytes, the list of load-time
 * fixups and the exact diagnostic texts. The relocate helper collects symbols, lays the sections
 * out, indexes their placements and applies the relocations to zeroed text and data images, so a
 * field that was refused reads back as zero. The object helper supplies a standard set of sections
 * and symbols, which the cases address by index. With its default text size, data starts at image
 * offset 0x100, and most expected values follow from that.
 */
#include "link-core/src/relocate.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;

// Text and data are separate images, each indexed from its own start, whereas fixups are offsets
// into the whole image: data byte 0x10 behind 0x100 bytes of text is fixup 0x110.
struct Relocated {
    Bytes text;
    Bytes data;
    std::vector<std::uint32_t> fixups;
    std::vector<std::string> messages;
};

Relocated relocate(const std::vector<LinkObject>& objects, LayoutConfig config = {},
                   const SectionSet* discarded = nullptr) {
    // Unlike the relaxation fixture, this leaves the table unpruned. The same diagnostics list
    // goes to symbol collection and to relocation, so a duplicate definition would show up among
    // the messages too.
    LinkSymbolTable table;
    LinkDiagnostics diagnostics;
    for (std::uint32_t k = 0; k < objects.size(); ++k) {
        collect_object_symbols(table, objects[k], k, diagnostics);
    }
    // The placement index is built from this layout, and both are passed on together, so they must
    // describe the same objects in the same order.
    const SectionLayout layout = compute_layout(objects, config, discarded, {});
    const PlacementIndex index =
        build_placement_index(layout.placements, static_cast<std::uint32_t>(objects.size()));
    Relocated r;
    // The text image runs up to data_start, so it includes any padding between text and data.
    r.text.assign(layout.data_start, 0);
    r.data.assign(layout.data_size, 0);
    r.fixups = apply_relocations(objects, layout, index, table, r.text, r.data, diagnostics);
    for (const LinkDiagnostic& d : diagnostics) r.messages.push_back(link_diagnostic_text(d));
    return r;
}

// Text of `text_size` bytes and data of 0x20 bytes; symbols: null, the two
// section symbols, `label` at text 4, `equ` = 0x1234, and what a case adds.
LinkObject object(std::vector<LinkReloc> relocs, std::uint32_t text_size = 0x100,
                  std::vector<LinkSymbol> more = {}) {
    LinkObject o;
    o.name = "r.o";
    o.sections = {make_section(SectionClass::Text, text_size),
                  make_section(SectionClass::Data, 0x20), make_section(SectionClass::Bss, 0x10)};
    o.symbols = {LinkSymbol{}, section_symbol(0), section_symbol(1),
                 defined("label", 0, 4, SymbolBinding::Local), absolute("equ", 0x1234)};
    // Extra symbols go last, so the first one a case adds has index 5 and the next has 6.
    o.symbols.insert(o.symbols.end(), more.begin(), more.end());
    o.relocs = std::move(relocs);
    return o;
}

// These are positions in the symbol list that `object` builds; reordering that list without
// changing them would silently retarget the relocations.
constexpr std::uint32_t null_sym = 0, text_sym = 1, data_sym = 2, label_sym = 3, equ_sym = 4;

// The target is big-endian, so the byte at the lowest address is the most significant. The caller
// must leave four bytes from `at` within the buffer.
std::uint32_t long_at(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

TEST(Relocation, AbsoluteLongwordsAndFixups) {
    // The data relocations come before the text one, yet the fixups are expected in ascending
    // order.
    const Relocated r = relocate({object({
        reloc(RelocType::Abs32, 1, 0x10, data_sym, 4),
        reloc(RelocType::Abs32, 1, 0x14, equ_sym, 1),
        reloc(RelocType::Abs32, 0, 0x20, label_sym, -4),
        reloc(RelocType::Abs32, 2, 0x0, text_sym),  // bss: nothing written, no message
    })});
    EXPECT_TRUE(r.messages.empty()) << testing::PrintToString(r.messages);
    // Data starts at 0x100, and the addend adds 4.
    EXPECT_EQ(long_at(r.data, 0x10), 0x104u);
    // An absolute symbol does not move with the program, so 0x1234 + 1 is written without a fixup.
    EXPECT_EQ(long_at(r.data, 0x14), 0x1235u);
    // The label is at text offset 4 and the addend is -4. The result is zero, but it is still a
    // program address, so 0x20 needs a fixup.
    EXPECT_EQ(long_at(r.text, 0x20), 0u);
    EXPECT_EQ(r.fixups, (std::vector<std::uint32_t>{0x20, 0x110}));
}

TEST(Relocation, OddLongwordFixupsAreRefused) {
    // This becomes symbol 5. The other relocation uses a nameless section symbol, so the two
    // messages cover both wordings.
    LinkSymbol named = defined("packed_ptr", 1, 0);
    const Relocated r = relocate({object({reloc(RelocType::Abs32, 1, 0x11, 5),
                                          reloc(RelocType::Abs32, 1, 0x7, data_sym)},
                                         0x100, {named})});
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_TRUE(r.messages[0].starts_with(
        "r.o: error: cannot relocate `packed_ptr` at image offset 0x111: a 32-bit relocation "
        "must land on an even address, and this one is odd. GEMDOS applies each fixup"))
        << r.messages[0];
    EXPECT_TRUE(r.messages[0].ends_with("or drop `packed` from that struct."));
    EXPECT_TRUE(r.messages[1].starts_with("r.o: error: cannot relocate a pointer at image offset 0x107:"));
    // Neither odd address may enter the fixup list, although the link-time value is still stored
    // in the field.
    EXPECT_TRUE(r.fixups.empty());
    EXPECT_EQ(long_at(r.data, 0x11), 0x100u);  // written all the same
}

TEST(Relocation, ShortAbsoluteFields) {
    struct Case {
        RelocType kind;
        std::uint32_t value;
        Bytes field;
        std::string message;
    };
    // A value fits when extending the stored field, with zeros or with its sign, gives the value
    // back. For 16 bits, 0xFFFF8000 comes back from 0x8000 by sign extension and 0xFFFF by zero
    // extension; 0x10000 and 0xFFFF7FFF come back by neither.
    const Case cases[] = {
        {RelocType::Abs16, 0xFFFF8000u, {0x80, 0x00}, ""},
        {RelocType::Abs16, 0xFFFF, {0xFF, 0xFF}, ""},
        {RelocType::Abs16, 0x10000, {0, 0},
         "r.o: error: absolute reference to 'x' resolves to 0x10000, which does not fit the "
         "16-bit field (it is neither zero- nor sign-extendable to 32 bits)"},
        {RelocType::Abs16, 0xFFFF7FFFu, {0, 0},
         "r.o: error: absolute reference to 'x' resolves to 0xffff7fff, which does not fit the "
         "16-bit field (it is neither zero- nor sign-extendable to 32 bits)"},
        {RelocType::Abs8, 0xFF, {0xFF}, ""},
        {RelocType::Abs8, 0xFFFFFF80u, {0x80}, ""},
        {RelocType::Abs8, 0x100, {0},
         "r.o: error: absolute reference to 'x' resolves to 0x100, which does not fit the 8-bit "
         "field (it is neither zero- nor sign-extendable to 32 bits)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The field sits at data offset 2, and symbol 5 is the absolute x holding the value under
        // test.
        const Relocated r = relocate({object({reloc(c.kind, 1, 2, 5)}, 0x100, {absolute("x", c.value)})});
        EXPECT_EQ(Bytes(r.data.begin() + 2, r.data.begin() + 2 + c.field.size()), c.field);
        EXPECT_EQ(r.messages, c.message.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{c.message});
        // The symbol is absolute, so even a value that fits must not produce a fixup.
        EXPECT_TRUE(r.fixups.empty());
    }
}

TEST(Relocation, ShortAbsoluteFieldsAgainstProgramAddressesWarn) {
    // Both values fit (4 + 2 = 6 and 4), so range is not the issue. They are program addresses,
    // which change once the program is loaded, and the short fields get no fixup.
    const Relocated r = relocate({object({reloc(RelocType::Abs16, 1, 2, label_sym, 2),
                                          reloc(RelocType::Abs8, 1, 5, label_sym)})});
    EXPECT_EQ(r.data[2], 0);
    EXPECT_EQ(r.data[3], 6);
    EXPECT_EQ(r.data[5], 4);
    EXPECT_EQ(r.messages,
              (std::vector<std::string>{
                  "r.o: warning: 16-bit absolute reference to 'label' resolves to the program "
                  "address 0x6, which GEMDOS does not relocate at load time; the field keeps its "
                  "link-time value",
                  "r.o: warning: 8-bit absolute reference to 'label' resolves to the program "
                  "address 0x4, which GEMDOS does not relocate at load time; the field keeps its "
                  "link-time value"}));
    EXPECT_TRUE(r.fixups.empty());
}

TEST(Relocation, SymbolDifferencePairs) {
    const std::vector<LinkSymbol> ends = {absolute("end", 0x120), absolute("start", 0x100)};
    // Both relocations name offset 4: the first supplies end and the second subtracts start,
    // giving 0x120 - 0x100 = 0x20 in one word.
    const LinkReloc add = reloc(RelocType::Abs16, 1, 4, 5);
    const LinkReloc sub = reloc(RelocType::Sub16, 1, 4, 6);
    const Relocated pair = relocate({object({add, sub}, 0x100, ends)});
    EXPECT_TRUE(pair.messages.empty()) << testing::PrintToString(pair.messages);
    EXPECT_EQ(pair.data[4], 0x00);
    EXPECT_EQ(pair.data[5], 0x20);

    const std::string unpaired =
        "r.o: error: R_68K_SUB16 at offset 0x4 against 'start' is not immediately preceded by "
        "an R_68K_16 at the same offset. The pair encodes one symbol difference and is "
        "meaningless apart; the object is malformed or its relocations were reordered.";
    // Order matters as well as presence. With the subtraction first there is nothing before it to
    // pair with, and the R_68K_16 that follows stands alone without a complaint, as 0x120 fits its
    // field.
    EXPECT_EQ(relocate({object({sub, add}, 0x100, ends)}).messages, std::vector<std::string>{unpaired});
    EXPECT_EQ(relocate({object({sub}, 0x100, ends)}).messages, std::vector<std::string>{unpaired});

    // The difference is 0xFF00 = 65280, above the signed limit of 32767. The end value 0x10000
    // would not fit a 16-bit field by itself either, but only the difference is reported, so the
    // pair is checked as a unit.
    const std::vector<LinkSymbol> far = {absolute("end", 0x10000), absolute("start", 0x100)};
    EXPECT_EQ(relocate({object({add, sub}, 0x100, far)}).messages,
              (std::vector<std::string>{
                  "r.o: error: the displacement is 65280 bytes, which a 16-bit field cannot hold "
                  "(-32768..=32767). 'start' and the symbol it is measured from ended up too far "
                  "apart; move them into the same region or use absolute addressing."}));
}

TEST(Relocation, PcRelativeRanges) {
    struct Case {
        RelocType kind;
        std::int32_t distance;  // from the field to the target
        bool fits;
    };
    // Each signed width is tried at its limits and one step beyond them. PC-relative fields have
    // no zero-extended reading, so 128 fails in a byte where an absolute 0xFF would pass.
    const Case cases[] = {{RelocType::Pc16, 32767, true},  {RelocType::Pc16, 32768, false},
                          {RelocType::Pc16, -32768, true}, {RelocType::Pc16, -32769, false},
                          {RelocType::Pc8, -128, true},    {RelocType::Pc8, -129, false},
                          {RelocType::Pc8, 127, true},     {RelocType::Pc8, 128, false},
                          {RelocType::Pc32, 0x40000, true}};
    // The field lies far enough into the text that even -32769 gives a target above zero: 33280 -
    // 32769 = 511.
    constexpr std::uint32_t field = 0x8200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // The sum is formed in 64 bits so that a negative distance is not mixed into unsigned
        // arithmetic.
        const auto target = static_cast<std::uint32_t>(std::int64_t{field} + c.distance);
        const Relocated r =
            relocate({object({reloc(c.kind, 0, field, 5)}, 0x8400, {absolute("t", target)})});
        const std::uint32_t width = c.kind == RelocType::Pc8 ? 1 : c.kind == RelocType::Pc16 ? 2 : 4;
        std::uint32_t written = 0;
        for (std::uint32_t i = 0; i < width; ++i) written = written << 8 | r.text[field + i];
        if (c.fits) {
            // The streamed messages[0] is evaluated only when the expectation fails, and then the
            // list is not empty.
            EXPECT_TRUE(r.messages.empty()) << r.messages[0];
            // The 4-byte case is separate because shifting a 32-bit value by 32 is undefined.
            const std::uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
            EXPECT_EQ(written, static_cast<std::uint32_t>(c.distance) & mask);
        } else {
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(r.messages, (std::vector<std::string>{fmt::format(
                                      "r.o: error: PC-relative displacement to 't' is {} bytes, "
                                      "which does not fit in the {}-bit field the instruction "
                                      "reserved for it",
                                      c.distance, width * 8)}));
        }
    }
}

// A field its assembler declared a branch's displacement is checked against
// what the processor reads there: a short form's byte of 0 (and of -1 where
// $FF announces a 32-bit displacement) stands for a longer form, and the
// message names the branch's line. The same byte not declared (a (d8,PC,Xn)
// extension) is written as before.
TEST(Relocation, DeclaredBranchesRefuseWhatTheProcessorWouldMisread) {
    // The location b.s:7:2 replaces the object name used in the other messages; it comes from the
    // branch declaration added below.
    const std::string zero =
        "b.s:7:2: error: short branch (.S/.B) displacement 0 cannot be written: once the "
        "sections are linked the target is the next instruction, and a displacement byte of 0 "
        "makes the branch read the next word as a 16-bit displacement \u2014 write the branch "
        "as .W";
    const std::string minus_one =
        "b.s:7:2: error: short branch (.S/.B) displacement -1 cannot be written on this CPU: "
        "once the sections are linked the displacement is -1, and a displacement byte of $FF "
        "announces a 32-bit displacement on the 68020 and later and on ColdFire \u2014 write "
        "the branch as .W";
    const auto short_range = [](std::int32_t d) {
        return fmt::format("b.s:7:2: error: short branch (.S/.B) displacement {} is out of "
                           "range (-128..=127) once the sections are linked \u2014 write the "
                           "branch as .W",
                           d);
    };
    const auto word_range = [](std::int32_t d) {
        return fmt::format("b.s:7:2: error: branch displacement {} does not fit the 16-bit word "
                           "form (-32768..=32767) once the sections are linked \u2014 write the "
                           "branch as .L on the 68020 and later, or reach the target with JMP or "
                           "JSR",
                           d);
    };
    struct Case {
        RelocType kind;
        std::int32_t distance;  // from the field to the target
        bool declared;
        bool long_escape;
        std::string message;  // empty: written
    };
    // The rows differ in whether the field is declared and whether $FF announces a long form. A
    // word field accepts 0 and -1 in either case, since both readings concern only the byte form.
    const Case cases[] = {
        {RelocType::Pc8, 0, true, false, zero},
        {RelocType::Pc8, 0, true, true, zero},
        {RelocType::Pc8, 0, false, false, ""},
        {RelocType::Pc8, -1, true, true, minus_one},
        {RelocType::Pc8, -1, true, false, ""},
        {RelocType::Pc8, -1, false, false, ""},
        {RelocType::Pc8, 1, true, true, ""},
        {RelocType::Pc8, 127, true, false, ""},
        {RelocType::Pc8, -128, true, true, ""},
        {RelocType::Pc8, 128, true, false, short_range(128)},
        {RelocType::Pc8, -129, true, false, short_range(-129)},
        {RelocType::Pc16, 0, true, false, ""},
        {RelocType::Pc16, -1, true, true, ""},
        {RelocType::Pc16, 32767, true, false, ""},
        {RelocType::Pc16, 32768, true, false, word_range(32768)},
        {RelocType::Pc16, -32769, true, true, word_range(-32769)},
    };
    // A short branch's displacement byte follows its opcode byte, so it has an odd offset. The
    // word cases reuse that offset for convenience of layout only.
    constexpr std::uint32_t field = 0x8201;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} declared {} escape {}", static_cast<int>(c.kind),
                                 c.distance, c.declared, c.long_escape));
        const std::uint32_t width = c.kind == RelocType::Pc8 ? 1 : 2;
        const auto target = static_cast<std::uint32_t>(std::int64_t{field} + c.distance);
        // The relocation carries no addend, so the displacement written is exactly the distance in
        // the case, without the -1 an assembled short branch would have.
        LinkObject o = object({reloc(c.kind, 0, field, 5)}, 0x8400, {absolute("t", target)});
        // Fields declared beside it, at the next offset and in the data
        // section (sorted, as the link keeps them), are not this one.
        o.branches = {{field + 1, 0, 1, true, {"b.s", 8, 2}}, {field, 1, 1, true, {"b.s", 3, 2}}};
        if (c.declared) {
            o.branches.insert(o.branches.begin(),
                              BranchField{field, 0, static_cast<std::uint8_t>(width),
                                          c.long_escape, {"b.s", 7, 2}});
        }
        const Relocated r = relocate({o});
        std::uint32_t written = 0;
        for (std::uint32_t i = 0; i < width; ++i) written = written << 8 | r.text[field + i];
        if (c.message.empty()) {
            EXPECT_TRUE(r.messages.empty()) << r.messages[0];
            EXPECT_EQ(written, static_cast<std::uint32_t>(c.distance) & ((1u << (8 * width)) - 1));
        } else {
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(r.messages, (std::vector<std::string>{c.message}));
        }
    }
}

// A section symbol has no name: the messages say what it stands for.
TEST(Relocation, RangeErrorsAgainstSectionSymbolsSayASectionAddress) {
    // Data starts at 0x100, so the byte displacement is 0x100 - 0x10 = 240. The absolute byte
    // would need 0x100, and that range error appears without the load-time warning given to short
    // program addresses that fit.
    const Relocated r = relocate({object({reloc(RelocType::Pc8, 0, 0x10, data_sym),
                                          reloc(RelocType::Abs8, 0, 0x20, data_sym)})});
    EXPECT_EQ(r.messages,
              (std::vector<std::string>{
                  "r.o: error: PC-relative displacement to a section address is 240 bytes, which "
                  "does not fit in the 8-bit field the instruction reserved for it",
                  "r.o: error: absolute reference to a section address resolves to 0x100, which "
                  "does not fit the 8-bit field (it is neither zero- nor sign-extendable to 32 "
                  "bits)"}));
}

TEST(Relocation, MalformedRelocations) {
    // The whole field must lie inside its section: 0x1E + 4 passes the 0x20 bytes of data, and
    // 0xFF + 2 passes the 0x100 bytes of text. The None entry has a bad symbol index too but must
    // yield no message, so its type is considered before its symbol.
    LinkObject o = object({
        reloc(RelocType::Abs32, 1, 0x1E, data_sym),
        reloc(RelocType::Abs16, 0, 0xFF, equ_sym),
        reloc(RelocType::Abs32, 0, 0, 99),
        reloc(RelocType::Abs32, 0, 0, null_sym),
        reloc(RelocType::None, 0, 0, 99),
    });
    LinkReloc unsupported = reloc(RelocType::Unsupported, 0, 8, label_sym);
    // The message reports this raw number, since the enum value alone cannot say which type was
    // read.
    unsupported.raw_type = 9;
    o.relocs.push_back(unsupported);
    const Relocated r = relocate({o});
    // Messages come in relocation order, and an error in one entry does not stop the rest from
    // being examined.
    EXPECT_EQ(r.messages,
              (std::vector<std::string>{
                  "r.o: error: R_68K_32 offset 30 out of section bounds",
                  "r.o: error: R_68K_16 offset 255 out of section bounds",
                  "r.o: error: relocation at offset 0x0 names symbol index 99, which is past the "
                  "end of the symbol table; the object is malformed",
                  "r.o: error: relocation at offset 0x0 is against the null symbol, which names "
                  "nothing and cannot be resolved; the object is malformed",
                  "r.o: error: relocation type 9 against 'label' is not supported by this linker; "
                  "the field would be left at its placeholder value"}));
}

TEST(Relocation, DiscardedSectionsAndImageAddressOverflow) {
    // Section 1 of object 0, its data, is left out of the layout. The relocation there has both a
    // field past the end and a bad symbol index, so silence shows that it is skipped before either
    // check.
    const SectionSet discarded = {SectionRef{0, 1}};
    EXPECT_TRUE(relocate({object({reloc(RelocType::Abs32, 1, 0x1E, 99)})}, {}, &discarded)
                    .messages.empty());
    LayoutConfig config;
    // 0xFFFFFF00 plus 0x100 bytes of text is exactly 2^32, so the address of a field in the data
    // no longer fits in 32 bits.
    config.base = 0xFFFFFF00u;
    EXPECT_EQ(relocate({object({reloc(RelocType::Abs32, 1, 0x10, data_sym)})}, config).messages,
              (std::vector<std::string>{"r.o: error: relocation offset 0x10 overflows the image "
                                        "address space; the object is malformed"}));
}

TEST(Relocation, FixupsAreSortedAcrossObjects) {
    LinkObject first = object({reloc(RelocType::Abs32, 1, 0x8, data_sym)}, 0x10);
    LinkObject second = object({reloc(RelocType::Abs32, 0, 0x4, text_sym)}, 0x10);
    // Otherwise both objects would define equ, and the check for an empty message list could fail.
    // The repeated label does not matter, as it is local.
    second.symbols[equ_sym].name = "equ2";
    // Visited in object order, the fixups would be 0x28 and then 0x14, so the expected order
    // requires sorting across objects.
    const Relocated r = relocate({first, second});
    ASSERT_TRUE(r.messages.empty());
    // First text at 0, second text at 0x10; data from 0x20, second data at 0x40.
    EXPECT_EQ(r.fixups, (std::vector<std::uint32_t>{0x14, 0x28}));
}

} // namespace
} // namespace link_core
