// The optional steps of a link, through `link_objects`: constructor tables,
// link-time passes, reachability, relaxation, small data, the section map.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fs/src/big_endian.hpp"
#include "link-core/src/link_driver.hpp"
#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;
using asm_core::RelocKind;
using asm_core::SymSection;

// Gathers named object files and options for a link. Each call of output() or errors() runs the
// whole link again, so a test can change an option or add an object in between and compare the
// results.
struct PassLink {
    std::vector<std::pair<std::string, Bytes>> objects;
    LinkOptions options;

    // Returns the object itself so that calls chain. The order of the calls is the order of the
    // link inputs, and the addresses the tests expect depend on it.
    PassLink& object(std::string name, Bytes bytes) {
        objects.emplace_back(std::move(name), std::move(bytes));
        return *this;
    }
    std::expected<LinkOutput, LinkDiagnostics> run() const {
        std::vector<LinkInput> inputs;
        // The false marks the input as a plain object file rather than an archive.
        for (const auto& [name, bytes] : objects) inputs.push_back({bytes, name, false});
        return link_objects(inputs, options);
    }
    LinkOutput output() const {
        auto out = run();
        // ADD_FAILURE records the failure and carries on, which works in a function that returns a
        // value; the ASSERT_ macros need one that returns void.
        if (!out) {
            ADD_FAILURE() << "link failed: " << link_diagnostic_text(out.error().front());
            return {};
        }
        return *out;
    }
    std::vector<std::string> errors() const {
        auto out = run();
        std::vector<std::string> texts;
        if (out) {
            ADD_FAILURE() << "link succeeded";
            return texts;
        }
        for (const LinkDiagnostic& d : out.error()) texts.push_back(link_diagnostic_text(d));
        return texts;
    }
};

// A PRG image starts with a 28-byte header that holds the text length as a big-endian longword at
// offset 2 and the data length at offset 6. The text follows the header directly.
Bytes prg_text(const Bytes& prg) {
    return Bytes(prg.begin() + 28, prg.begin() + 28 + fs::load_be32(prg.data() + 2));
}

// The data follows the text without a gap, so with a text length of 12 it starts at byte 28 + 12 =
// 40.
Bytes prg_data(const Bytes& prg) {
    const std::uint32_t text = fs::load_be32(prg.data() + 2);
    return Bytes(prg.begin() + 28 + text,
                 prg.begin() + 28 + text + fs::load_be32(prg.data() + 6));
}

// "  00000020  D  name" lines of a section map, for one name.
std::string map_line(const std::string& map, std::string_view name) {
    // The two spaces in front and the newline behind make the whole name match, so a longer name
    // that merely ends in `name` is not taken for it.
    const std::string tail = "  " + std::string(name) + "\n";
    const std::size_t end = map.find(tail);
    if (end == std::string::npos) return {};
    // On the first line of the map rfind gives npos, and npos + 1 wraps to 0, the right start. The
    // substr below leaves out the closing newline.
    const std::size_t start = map.rfind('\n', end) + 1;
    return map.substr(start, end + tail.size() - 1 - start);
}

TEST(LinkPasses, ConstructorTablesJoinTheData) {
    WriterObject start;
    start.text({0x4E, 0x75}).label("_start", 0);
    PassLink link;
    link.object("s.o", start.elf());
    link.options.constructors = true;
    link.options.map = true;
    LinkOutput out = link.output();
    // Without any constructor functions each table is just its closing zero longword, which makes
    // 8 zero bytes. The 2 bytes of text are padded to 4, so the tables sit at 4 and 8.
    EXPECT_EQ(prg_data(out.image), Bytes(8, 0));
    EXPECT_EQ(map_line(*out.map_text, "___CTOR_LIST__"), "  00000004  D  ___CTOR_LIST__");
    EXPECT_EQ(map_line(*out.map_text, "___DTOR_LIST__"), "  00000008  D  ___DTOR_LIST__");

    // The labels stand out of priority order on purpose: 10 is at offset 2, 20 at 0 and 30 at 4.
    // With f.o placed at 2, the sorted table has to read 4, 2, 6 and then zero.
    WriterObject functions;
    functions.text({0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x75})
        .label("__INIT_20_b", 0)
        .label("__INIT_10_a", 2)
        .label("__INIT_30_c", 4)
        .label("__EXIT_1_d", 6);
    link.object("f.o", functions.elf());
    out = link.output();
    // Text: 2 bytes of s.o, then f.o at 2; the tables at the data start, 12.
    EXPECT_EQ(prg_data(out.image), (Bytes{0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0, 0,
                                          0, 0, 0, 8, 0, 0, 0, 0}));
    // The constructor table takes three entries and a zero, 16 bytes, so the destructor table
    // starts at 12 + 16 = 28, or 0x1c.
    EXPECT_EQ(map_line(*out.map_text, "___DTOR_LIST__"), "  0000001c  D  ___DTOR_LIST__");
    // The relocated longwords are the three constructor pointers and the one destructor pointer;
    // the closing zeros must stay zero and get no fixup. The first fixup is a longword offset, the
    // other three are one-byte distances, and a zero byte ends the list.
    ASSERT_TRUE(out.prg_sizes.has_value());
    EXPECT_EQ(out.prg_sizes->fixups, 8u);  // four longwords to relocate: 4 + 3 + 1 bytes
}

TEST(LinkPasses, UnreachableSectionsGo) {
    WriterObject start;
    start.text({0x4E, 0xB9, 0, 0, 0, 0, 0x4E, 0x75}).label("_start", 0);
    start.reloc_to(SymSection::text(), 2, RelocKind::Abs32, "used");
    WriterObject used;
    used.text({0x4E, 0x75}).label("used", 0);
    WriterObject unused;
    unused.text({0x4E, 0x71, 0x4E, 0x75}).label("unused", 0).data({1, 2});
    WriterObject empty;
    empty.label("nothing", 0, SymSection::data());
    PassLink link;
    link.object("s.o", start.elf()).object("unused.o", unused.elf()).object("used.o", used.elf());
    link.object("empty.o", empty.elf());
    link.options.map = true;
    // Without the option all code stays: 8 bytes of s.o, 4 of unused.o and 2 of used.o.
    EXPECT_EQ(prg_text(link.output().image).size(), 14u);
    link.options.gc_sections = 1;
    LinkOutput out = link.output();
    // With unused.o gone, `used` moves from 12 down to 8, and the operand of the call has to
    // follow it.
    EXPECT_EQ(prg_text(out.image), (Bytes{0x4E, 0xB9, 0, 0, 0, 8, 0x4E, 0x75, 0x4E, 0x75}));
    EXPECT_TRUE(prg_data(out.image).empty());
    EXPECT_EQ(out.map_text->find("[unused.o]"), std::string::npos);
    EXPECT_EQ(out.map_text->find("[empty.o]"), std::string::npos);
    link.options.gc_sections = 2;  // only the empty unreached sections go
    out = link.output();
    EXPECT_EQ(prg_text(out.image).size(), 14u);
    EXPECT_NE(out.map_text->find("[unused.o]"), std::string::npos);
    EXPECT_EQ(out.map_text->find("[empty.o]"), std::string::npos);
}

TEST(LinkPasses, LinkTimePassesFoldThunks) {
    // _start calls `stub`, a BRA.W to `target`; with the passes the call
    // goes to `target` itself, and reachability drops the stub.
    WriterObject start;
    start.text({0x4E, 0xB9, 0, 0, 0, 0, 0x4E, 0x75}).label("_start", 0);
    start.reloc_to(SymSection::text(), 2, RelocKind::Abs32, "stub");
    WriterObject stub;
    stub.text({0x60, 0x00, 0, 0, 0x4E, 0x71, 0x4E, 0x75}).label("stub", 0).label("target", 4);
    stub.reloc_to(SymSection::text(), 2, RelocKind::Pc16, "target");
    PassLink link;
    link.object("s.o", start.elf()).object("stub.o", stub.elf());
    link.options.link_time_passes = true;
    // The call operand is 0x0C, the address of `target` at 8 + 4, and no longer 8, the address of
    // `stub`. The stub itself is still there, with its displacement of 2 counted from the field at
    // 10.
    EXPECT_EQ(prg_text(link.output().image),
              (Bytes{0x4E, 0xB9, 0, 0, 0, 0x0C, 0x4E, 0x75, 0x60, 0x00, 0, 2, 0x4E, 0x71, 0x4E,
                     0x75}));
    // Just the first four bytes of stub.o go, so `target` moves to 8. This works only because
    // nothing refers to `stub` any more once the call is redirected.
    link.options.gc_sections = 1;
    EXPECT_EQ(prg_text(link.output().image),
              (Bytes{0x4E, 0xB9, 0, 0, 0, 8, 0x4E, 0x75, 0x4E, 0x71, 0x4E, 0x75}));
}

TEST(LinkPasses, RelaxationInTheLink) {
    // bra.w far; beq.w / movem.l d16(pc) forms come in the variants below.
    WriterObject far;
    // The label lies 40000 bytes into the object, beyond the +32767 that a 16-bit displacement can
    // reach.
    far.text(Bytes(40002, 0x4E)).label("far", 40000);
    WriterObject branch;
    branch.text({0x60, 0x00, 0, 0}).label("_start", 0);
    branch.reloc_to(SymSection::text(), 2, RelocKind::Pc16, "far");
    PassLink link;
    link.object("b.o", branch.elf()).object("far.o", far.elf());
    link.options.relax = true;
    LinkOutput out = link.output();
    // The branch has become a JMP with a 32-bit absolute address. That is two bytes longer, so
    // far.o starts at 6 and `far` is at 40006, or 0x9C46.
    EXPECT_EQ(Bytes(out.image.begin() + 28, out.image.begin() + 34),
              (Bytes{0x4E, 0xF9, 0, 0, 0x9C, 0x46}));
    ASSERT_TRUE(out.relax_summary.has_value());
    EXPECT_EQ(*out.relax_summary, (RelaxSummary{0, 0, 1, 1}));
    // The new absolute address is one longword to relocate: a 4-byte first offset and the closing
    // zero byte.
    EXPECT_EQ(out.prg_sizes->fixups, 5u);

    struct FarFieldCase {
        const char* what;
        Bytes bytes;
        std::uint32_t field;
    };
    const FarFieldCase cases[] = {
        {"beq.w", {0x67, 0x00, 0, 0}, 2},
        {"movem.l far(pc),d1/d3-d5/a5", {0x4C, 0xFA, 0x20, 0x3A, 0, 0}, 4},
    };
    // Relaxation is on, yet these two forms must still end in an error that names the object and
    // the symbol.
    for (const FarFieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriterObject w;
        w.text(c.bytes).label("_start", 0);
        w.reloc_to(SymSection::text(), c.field, RelocKind::Pc16, "far");
        PassLink refused;
        refused.object("w.o", w.elf()).object("far.o", far.elf());
        refused.options.relax = true;
        // The displacement counts from the field itself. Both cases give 40002: 4 + 40000 - 2 for
        // the branch, and 6 + 40000 - 4 for the movem, whose register mask stands before the
        // field.
        const std::int64_t distance = static_cast<std::int64_t>(c.bytes.size()) + 40000 - c.field;
        EXPECT_EQ(refused.errors(),
                  (std::vector<std::string>{fmt::format(
                      "w.o: error: PC-relative displacement to 'far' is {} bytes, which does not "
                      "fit in the 16-bit field the instruction reserved for it",
                      distance)}));
    }
}

// An object whose data is `size` bytes of a section named `name`.
Bytes named_data_object(std::string_view name, std::uint32_t size, std::uint32_t text = 0) {
    // The section goes straight into the writer's model, with its name, flags and kind set by
    // hand. Text is added only for a non-zero size, and it moves the data to a higher address.
    WriterObject w;
    if (text != 0) w.text(Bytes(text, 0x4E));
    asm_core::NamedSection section;
    section.name = std::string(name);
    section.section.bytes.assign(size, 0);
    section.flags = shf_write | shf_alloc;
    section.kind = asm_core::BuiltinSection::Data;
    w.state.model.sections.named_sections.push_back(std::move(section));
    return w.elf();
}

TEST(LinkPasses, SmallDataBase) {
    PassLink link;
    link.object("t.o", named_data_object(".sdata", 0x20, 0x10));
    link.options.small_data = true;
    link.options.map = true;
    LinkOutput out = link.output();
    // The section covers 0x10 to 0x30 behind 0x10 bytes of text, and the base lies halfway, at
    // 0x20, so that negative displacements are used as well.
    EXPECT_EQ(map_line(*out.map_text, "__sda_base"), "  00000020  D  __sda_base");

    PassLink wide;
    wide.object("t.o", named_data_object(".sdata", 0x10000, 0x1000));
    wide.options.small_data = true;
    // The end address 0x11000 counts as a point to reach. From the middle, 0x9000, it is +32768
    // away, one more than a displacement can hold.
    EXPECT_EQ(wide.errors(),
              (std::vector<std::string>{
                  "link: error: small-data window 0x1000..0x11000 (65536 bytes) is wider than a "
                  "(d16,An) displacement can span (-32768..+32767), so no base register position "
                  "reaches both ends. Move objects out of .sdata/.sbss."}));
    // The limit holds for ELF output too, not just for a program image.
    wide.options.elf_output = true;
    EXPECT_EQ(wide.errors().size(), 1u);
}

} // namespace
} // namespace link_core
