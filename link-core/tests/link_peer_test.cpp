// Links objects of the peer assembler and archiver and runs the programs
// under the Hatari emulator: the exit code of a program is its Pterm code.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fs/src/big_endian.hpp"
#include "link-core/src/link_driver.hpp"
#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;
using fs::testing::ScratchDir;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and so has
// to expand in the test body. Tests ask for the emulator last, so their checks of the image still
// run where just the assembler is installed.
#define REQUIRE_PEER(tool)                                                                    \
    if (!have_peer(tool)) {                                                                   \
        GTEST_SKIP() << tool << " is not installed (packages binutils-m68k-linux-gnu and "    \
                     << "hatari); skipping the peer check";                                  \
    }

// Objects come before archives in the input list, and the last field of each input tells the two
// apart. The default for `archives` lets most tests leave them out.
std::expected<LinkOutput, LinkDiagnostics> link(const std::vector<std::pair<std::string, Bytes>>& objects,
                                                const LinkOptions& options,
                                                const std::vector<std::pair<std::string, Bytes>>& archives = {}) {
    std::vector<LinkInput> inputs;
    for (const auto& [name, bytes] : objects) inputs.push_back({bytes, name, false});
    for (const auto& [name, bytes] : archives) inputs.push_back({bytes, name, true});
    return link_objects(inputs, options);
}

// Runs a program under Hatari without TOS; its exit status is the program's
// Pterm code.
int run_in_hatari(const ScratchDir& dir, const Bytes& prg) {
    // The program gets a directory of its own, apart from the sources and objects in the scratch
    // directory. Building the string from a pair of iterators keeps the zero bytes of the image,
    // and the qualified call below reaches the support function instead of this one.
    dir.mkdir("prg");
    dir.write("prg/P.PRG", std::string(prg.begin(), prg.end()));
    return fs::testing::run_in_hatari(dir, dir / "prg/P.PRG");
}

TEST(LinkPeer, PtermWithAValueFromData) {
    REQUIRE_PEER("m68k-linux-gnu-as");
    ScratchDir dir;
    auto object = peer_assemble(dir, "p",
                                "\t.text\n\tmove.w value,-(sp)\n\tmove.w #0x4c,-(sp)\n\ttrap #1\n"
                                "\t.data\nvalue:\t.word 42\n");
    ASSERT_TRUE(object.has_value());
    LinkOptions options;
    options.strip = 2;
    auto out = link({{"p.o", *object}}, options);
    ASSERT_TRUE(out.has_value());
    // The header gives 12 bytes of text, 2 of data and no symbols. The operand of the first move
    // is 0x0C, the address of `value` right behind the text. After the data word 0x002A come the
    // fixups: offset 2, where that operand lies, and a zero byte to end the list.
    const Bytes expected = {0x60, 0x1A, 0, 0, 0, 0x0C, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0,
                            0,    0,    0, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0x3F, 0x39,
                            0,    0,    0, 0x0C, 0x3F, 0x3C, 0, 0x4C, 0x4E, 0x41, 0, 0x2A,
                            0,    0,    0, 0x02, 0};
    EXPECT_EQ(out->image, expected);
    REQUIRE_PEER("hatari");
    // The exit code is 42 only if the operand was relocated to where the program was loaded and
    // the data came along with it.
    EXPECT_EQ(run_in_hatari(dir, out->image), 42);
}

TEST(LinkPeer, CommonStorageInBss) {
    REQUIRE_PEER("m68k-linux-gnu-as");
    ScratchDir dir;
    // The code writes to and reads back the last word of the 256-byte common block, so the whole
    // block has to be there.
    auto object = peer_assemble(dir, "c",
                                "\t.text\n\t.globl _start\n_start:\tmove.w #42,buf+254\n"
                                "\tmove.w buf+254,-(sp)\n\tmove.w #0x4c,-(sp)\n\ttrap #1\n"
                                "\t.comm buf,256,2\n");
    ASSERT_TRUE(object.has_value());
    auto out = link({{"c.o", *object}}, LinkOptions{});
    ASSERT_TRUE(out.has_value()) << testing::PrintToString(out.error().size());
    ASSERT_TRUE(out->prg_sizes.has_value());
    EXPECT_GE(out->prg_sizes->bss, 256u);
    // Both references point behind the code, into the bss.
    const std::uint32_t text = out->prg_sizes->text;
    // The address of the first move follows its opcode and its immediate word, hence offset 4.
    // There is no data, so the bss cannot start before the end of the text; a lower bound leaves
    // room for padding.
    EXPECT_GE(fs::load_be32(out->image.data() + 28 + 4), text + 254);
    REQUIRE_PEER("hatari");
    EXPECT_EQ(run_in_hatari(dir, out->image), 42);
}

TEST(LinkPeer, ArchiveMembersFromTheArchiver) {
    REQUIRE_PEER("m68k-linux-gnu-as");
    REQUIRE_PEER("m68k-linux-gnu-ar");
    ScratchDir dir;
    auto main_object = peer_assemble(dir, "main",
                                     "\t.text\n\t.globl _start\n_start:\tjsr f\n"
                                     "\tmove.w d0,-(sp)\n\tmove.w #0x4c,-(sp)\n\ttrap #1\n");
    // Just success matters here, since the archiver picks up g.o and f.o from the scratch
    // directory.
    ASSERT_TRUE(peer_assemble(dir, "g", "\t.text\n\t.globl g\ng:\tmoveq #7,d0\n\trts\n"));
    ASSERT_TRUE(peer_assemble(dir, "f", "\t.text\n\t.globl f\nf:\tjsr g\n\taddq.w #5,d0\n\trts\n"));
    ASSERT_TRUE(main_object.has_value());
    // g.o goes in ahead of f.o on purpose. At first only `f` is undefined, and `g` is wanted once
    // f.o has been taken, so the linker has to go back to a member it has already passed.
    auto ar = fs::testing::run_peer(
        {"m68k-linux-gnu-ar", "rcs", dir / "lib.a", dir / "g.o", dir / "f.o"}, dir);
    ASSERT_EQ(ar.exit_code, 0) << ar.output;
    const std::string archive = dir.read("lib.a");
    auto out = link({{"main.o", *main_object}}, LinkOptions{},
                    {{"lib.a", Bytes(archive.begin(), archive.end())}});
    ASSERT_TRUE(out.has_value());
    // main (14 bytes), then f.o (first round, at 16 by its alignment of 4),
    // then g.o (second round, at 28).
    const Bytes& image = out->image;
    EXPECT_EQ(fs::load_be32(image.data() + 28 + 2), 16u);       // jsr f
    EXPECT_EQ(fs::load_be32(image.data() + 28 + 16 + 2), 28u);  // jsr g
    // f.o has 10 bytes and ends at 26, which is padded to 28; the 4 bytes of g.o bring the text to
    // 32.
    EXPECT_EQ(out->prg_sizes->text, 32u);
    REQUIRE_PEER("hatari");
    // `g` returns 7 and `f` adds 5.
    EXPECT_EQ(run_in_hatari(dir, image), 12);
}

TEST(LinkPeer, ShortFieldAgainstAProgramAddressWarns) {
    REQUIRE_PEER("m68k-linux-gnu-as");
    ScratchDir dir;
    // `here` follows two 2-byte instructions, so its address is 4. The .word in the data keeps
    // just 16 bits of it, while the fixups of a program relocate longwords.
    auto object = peer_assemble(dir, "w",
                                "\t.text\n\t.globl _start\n_start:\tclr.w -(sp)\n\ttrap #1\n"
                                "here:\tnop\n\t.data\n\t.word here\n");
    ASSERT_TRUE(object.has_value());
    auto out = link({{"w.o", *object}}, LinkOptions{});
    // The link must succeed: this is a warning and not an error.
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->warnings.size(), 1u);
    EXPECT_EQ(link_diagnostic_text(out->warnings[0]),
              "w.o: warning: 16-bit absolute reference to a section address resolves to the "
              "program address 0x4, which GEMDOS does not relocate at load time; the field keeps "
              "its link-time value");
}

// The start code calls every entry of the constructor table in turn; the
// three constructors give 14 only in priority order (0 + 5, × 2, + 4).
TEST(LinkPeer, ConstructorsRunInPriorityOrder) {
    REQUIRE_PEER("m68k-linux-gnu-as");
    ScratchDir dir;
    // The loop ends at the zero longword that closes the table. The running value in d7 and the
    // table pointer in a3 have to survive the calls, and the constructors below change nothing but
    // d7.
    auto start = peer_assemble(dir, "start",
                               "\t.text\n\t.globl _start\n_start:\tmoveq #0,d7\n"
                               "\tlea ___CTOR_LIST__,a3\n"
                               "1:\tmove.l (a3)+,d0\n\tbeq 2f\n\tmove.l d0,a0\n\tjsr (a0)\n"
                               "\tbra 1b\n"
                               "2:\tmove.w d7,-(sp)\n\tmove.w #0x4c,-(sp)\n\ttrap #1\n");
    // The functions stand in the order 20, 30, 10. Called in that order they would give 0 × 2 + 4
    // + 5 = 9, so a table that is not sorted shows up in the exit code.
    auto functions = peer_assemble(dir, "ctors",
                                   "\t.text\n\t.globl __INIT_20_b, __INIT_10_a, __INIT_30_c\n"
                                   "__INIT_20_b:\tadd.l d7,d7\n\trts\n"
                                   "__INIT_30_c:\taddq.l #4,d7\n\trts\n"
                                   "__INIT_10_a:\taddq.l #5,d7\n\trts\n");
    ASSERT_TRUE(start && functions);
    LinkOptions options;
    // Without this option nothing in the two objects defines ___CTOR_LIST__, which the start code
    // refers to.
    options.constructors = true;
    auto out = link({{"start.o", *start}, {"ctors.o", *functions}}, options);
    ASSERT_TRUE(out.has_value());
    REQUIRE_PEER("hatari");
    EXPECT_EQ(run_in_hatari(dir, out->image), 14);
}

} // namespace
} // namespace link_core
