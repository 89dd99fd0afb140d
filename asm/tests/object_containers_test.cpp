// Object containers through the program: every container is written by
// --obj, a container that cannot carry the assembly fails its source, and a
// library in any linkable container links to the same executable.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/tests/driver_test_support.hpp"

namespace asm_tool {
namespace {

using test::MemoryHost;

// The signature each container's object begins with.
TEST(ObjectContainers, EveryContainerIsWritten) {
    // prefix is a string_view so that it can hold zero bytes; starts_with compares exactly its
    // length.
    struct ContainerCase {
        const char* option;
        std::string_view prefix;
    };
    // Signatures containing a zero byte need the explicit length 4. Built from a plain literal,
    // the hunk prefix would end at its first byte and be empty, and every file starts with an
    // empty prefix. The ELF literal is split because the E after \x7F would otherwise be read as
    // another hex digit of the escape.
    const std::vector<ContainerCase> cases = {
        {"--obj=elf", "\x7F" "ELF"},
        {"--obj=gst", "\xFB\x01"},
        {"--obj=aout", std::string_view("\x00\x01\x01\x07", 4)},
        {"--obj=purec", std::string_view("\x4E\xFA\x00\x1C", 4)},
        {"--obj=dri", "\x60\x1A"},
        {"--obj=seka", std::string_view("\xA0\x01\x70\x01", 4)},
        {"--obj=hunk", std::string_view("\x00\x00\x03\xE7", 4)},
        {"--obj=lout", "\x07\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        MemoryHost host;
        host.write("x.s", "\tmoveq\t#1,d0\n\trts\n");
        const CapturedRun run = host.run({"--banner=none", c.option, "x.s"});
        EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
        EXPECT_EQ(run.stderr_text.find("not built yet"), std::string::npos) << run.stderr_text;
        EXPECT_TRUE(host.read("x.o").starts_with(c.prefix)) << c.option;
    }
}

TEST(ObjectContainers, AWriterErrorFailsTheSourceAndWritesNothing) {
    struct WriterErrorCase {
        const char* option;
        std::string source;
        std::string message;
    };
    // One character more than the 255 bytes the GST message allows.
    const std::string long_name(256, 'n');
    // The offsets in the messages are those of the address field, not of the instruction: dc.l x
    // puts it at 0, while jsr ext has its opcode word first and so gives 2. The odd size 1 comes
    // from the single dc.b before the data section.
    const std::vector<WriterErrorCase> cases = {
        {"--obj=lout", "\tdc.l\tx\nx:\tdc.l\t0\n",
         "l.out object: cannot represent relocation Abs32 at text offset 0"},
        {"--obj=seka", "\trts\n\tbss\n\tds.w\t1\n",
         "seka object: BSS section not supported in Vemrath linkable emit yet"},
        {"--obj=hunk", "\txref\text\n\tjsr\text\n",
         "hunk object: cannot represent relocation Abs32 at text offset 2"},
        {"--obj=dri", "\txref\text\n\tdc.w\text\n", "DRI object: relocation Abs16 has no DRI encoding"},
        {"--obj=purec", "\txdef\tseven\nseven\tequ\t7\n\trts\n",
         "Pure C object: exported symbol 'seven' has no address in this object, and a Pure C "
         "object defines names only at addresses"},
        {"--obj=seka", "\tdc.b\t1\n\tdata\n\tdc.w\t2\n",
         "seka object: text of odd size 1 cannot be followed by data"},
        {"--obj=gst", "\txdef\t" + long_name + "\n" + long_name + ":\trts\n",
         "GST object: name '" + long_name + "' is longer than 255 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // A new host for each case keeps an x.o from an earlier case out of the check below.
        MemoryHost host;
        host.write("x.s", c.source);
        const CapturedRun run = host.run({"--banner=none", c.option, "x.s"});
        EXPECT_EQ(run.exit_code, 1u);
        EXPECT_NE(run.stderr_text.find(c.message), std::string::npos) << run.stderr_text;
        EXPECT_EQ(host.read("x.o"), "<missing>");
    }
}

// The library's data and bss come first so that its code only refers back.
constexpr std::string_view agreement_library =
    "\txdef\taddv\n\txref\tbase\n"
    "\tdata\ntab:\tdc.l\t1,2\nfp:\tdc.l\tdone\n\tbss\nbuf:\tds.l\t4\n\ttext\n"
    "addv:\tmove.l\tbase,d0\n\tadd.l\ttab+4,d0\n\tlea\tbuf,a0\n\tmove.l\td0,(a0)\n"
    "\tmovea.l\tfp,a1\n\tjmp\t(a1)\ndone:\tmove.l\t(a0),d0\n\trts\n";
// Supplies base, which the library imports, and calls addv. Traced by hand, addv loads 40, adds
// the second long of tab (2) and stores 42 in buf, then jumps through the pointer in fp to done,
// which reads 42 back into d0. The library therefore needs relocations to text, data, bss and an
// external symbol, one of them with an offset (tab+4).
constexpr std::string_view agreement_main =
    "\txref\taddv\n\txdef\tbase\n\tdata\nbase:\tdc.l\t40\n\ttext\n"
    "_start:\tjsr\taddv\n\tmove.w\td0,-(sp)\n\tmove.w\t#$4c,-(sp)\n\ttrap\t#1\n";

// Assembles the library into each container in turn, links it with the same main source and
// compares whole executables. The ELF image is the reference, so a relocation or symbol that
// another container loses or changes shows up as a byte difference.
TEST(ObjectContainers, EveryLinkableContainerLinksAlike) {
    std::string first;
    for (const char* container : {"elf", "aout", "purec", "gst", "dri"}) {
        SCOPED_TRACE(container);
        MemoryHost host;
        host.write("lib.s", agreement_library);
        host.write("main.s", agreement_main);
        const std::string obj = std::string("--obj=") + container;
        const CapturedRun built =
            host.run({"--banner=none", "--dialect=vasm", "--no-opt-size", obj, "lib.s"});
        ASSERT_EQ(built.exit_code, 0u) << built.stderr_text;
        const CapturedRun linked =
            host.run({"--banner=none", "--dialect=vasm", "--strip", "main.s", "lib.o"});
        ASSERT_EQ(linked.exit_code, 0u) << linked.stderr_text;
        const std::string image = host.read("main.PRG");
        // Without this stop, links that wrote nothing would all read as the same text and compare
        // equal.
        ASSERT_NE(image, "<missing>");
        // Empty only in the first pass, as an image that reached this point was written by a
        // successful link.
        if (first.empty()) {
            first = image;
        } else {
            EXPECT_EQ(image, first);
        }
    }
}

// A DRI object of every writer style links back: the Madmac style numbers an
// external by its record, with a defined symbol written before it.
TEST(ObjectContainers, DriObjectsOfEveryStyleLinkBack) {
    // The library code is the same in each case; only the directives that export getv and import
    // base follow the dialect.
    struct StyleCase {
        const char* dialect;
        const char* library;
    };
    const std::vector<StyleCase> cases = {
        {"vasm", "\txdef\tgetv\n\txref\tbase\ngetv:\tmove.l\tbase,d0\n\trts\n"},
        {"alcyon", "\t.globl\tgetv\n\t.globl\tbase\ngetv:\tmove.l\tbase,d0\n\trts\n"},
        {"madmac", "\t.globl\tgetv\n\t.extern\tbase\ngetv:\tmove.l\tbase,d0\n\trts\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialect);
        MemoryHost host;
        host.write("lib.s", c.library);
        host.write("main.s", agreement_main);
        const std::string dialect = std::string("--dialect=") + c.dialect;
        const CapturedRun built =
            host.run({"--banner=none", dialect.c_str(), "--no-opt-size", "--obj=dri", "lib.s"});
        ASSERT_EQ(built.exit_code, 0u) << built.stderr_text;
        // The main source for the link: it calls getv and defines base as the first long of its
        // data.
        host.write("main.s", "\txref\tgetv\n\txdef\tbase\n\tdata\nbase:\tdc.l\t40\n\ttext\n"
                             "_start:\tjsr\tgetv\n\trts\n");
        const CapturedRun linked =
            host.run({"--banner=none", "--dialect=vasm", "--strip", "main.s", "lib.o"});
        ASSERT_EQ(linked.exit_code, 0u) << linked.stderr_text;
        const std::string image = host.read("main.PRG");
        // 28 bytes of program header, then the 14 text bytes read below: jsr (6), rts (2) and the
        // move.l with its operand (6).
        ASSERT_GE(image.size(), 28u + 14u);
        // Text: jsr getv (6), rts (2), then getv: move.l base,d0, whose
        // operand is the first address of the data, right after the text.
        auto be32 = [&](std::size_t at) {
            // Each byte goes through uint8_t first; where char is signed, a byte of 0x80 or more
            // would otherwise be sign-extended and set the higher bits.
            return (std::uint32_t(std::uint8_t(image[at])) << 24) |
                   (std::uint32_t(std::uint8_t(image[at + 1])) << 16) |
                   (std::uint32_t(std::uint8_t(image[at + 2])) << 8) |
                   std::uint32_t(std::uint8_t(image[at + 3]));
        };
        // 0x2039 is the opcode of move.l with an absolute long source and d0 as destination. It
        // stands at text offset 8, after jsr and rts.
        EXPECT_EQ(std::uint8_t(image[28 + 8]), 0x20u);
        EXPECT_EQ(std::uint8_t(image[28 + 9]), 0x39u);
        // The long at file offset 2 is the header's text size. Text starts at address 0 and data
        // follows it, so that size is also the address of base; the instructions here add up to 6
        // + 2 + 6 + 2 = 16.
        EXPECT_EQ(be32(28 + 10), be32(2));
    }
}

// A header file goes before every source; its diagnostics and the source's
// keep their own file and line.
TEST(ObjectContainers, HeaderIsPrependedToEachSource) {
    MemoryHost host;
    host.write("h.i", "value\tequ\t7\n");
    host.write("x.s", "\tmoveq\t#value,d0\n\tbogus\n");
    const CapturedRun failed = host.run({"--banner=none", "--raw", "--header=h.i", "x.s"});
    EXPECT_EQ(failed.exit_code, 1u);
    EXPECT_NE(failed.stderr_text.find("x.s:2:"), std::string::npos) << failed.stderr_text;

    // The same host is used again, so h.i is still there and only the faulty line is gone.
    host.write("x.s", "\tmoveq\t#value,d0\n");
    const CapturedRun run = host.run({"--banner=none", "--raw", "--header=h.i", "x.s"});
    EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
    // 0x7007 is moveq #7,d0, which shows that the value from the header reached the source.
    EXPECT_EQ(host.read("x.BIN"), std::string("\x70\x07", 2));

    // A header that cannot be read fails the run, and the message starts from the header's own
    // name.
    const CapturedRun missing = host.run({"--banner=none", "--raw", "--header=none.i", "x.s"});
    EXPECT_EQ(missing.exit_code, 1u);
    EXPECT_NE(missing.stderr_text.find("none.i: "), std::string::npos) << missing.stderr_text;
}

// The dump goes to stderr and does not replace the assembly: x.BIN still holds the two bytes of
// rts. The heading is matched in two parts, around the token count, so the test does not depend on
// how many tokens there are.
TEST(ObjectContainers, TokenDumpThenTheOutput) {
    MemoryHost host;
    host.write("x.s", "\trts\n");
    const CapturedRun run =
        host.run({"--banner=none", "--raw", "--dialect=devpac3", "--dump-tokens", "x.s"});
    EXPECT_EQ(run.exit_code, 0u) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find("=== tokens: x.s ("), std::string::npos) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find(" tokens, dialect=Devpac3) ===\n"), std::string::npos)
        << run.stderr_text;
    EXPECT_NE(run.stderr_text.find("  [   0] "), std::string::npos) << run.stderr_text;
    EXPECT_EQ(host.read("x.BIN"), std::string("\x4E\x75", 2));
}

} // namespace
} // namespace asm_tool
