// Operands that name a label defined later (or earlier, in another section,
// or in another module): pass 1 cannot know the value, relaxation sizes the
// form from the bound target, and pass 2 must emit exactly that form. A
// relocatable target never takes a form only a plain number allows (a quick
// immediate, an absolute word).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "fs/tests/peer_process.hpp"

namespace asm_core {
namespace {

AssembleOptions forward_reference_options(std::uint8_t kind) {
    AssembleOptions options = default_assemble_options();
    options.output_kind = kind;
    options.build_date = 0;
    options.build_time = 0;
    return options;
}

using testing_support::message_text;

std::string forward_reference_hex(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        text += fmt::format("{:02x}", static_cast<unsigned char>(c));
    }
    return text;
}

// One line each of a form with its target '@' replaced by a later label, an
// earlier one, a label of the data section and an imported symbol.
std::string forward_reference_source(std::string_view form) {
    std::string text = "\txref\text\nearlier:\tdc.w\t1\n";
    for (std::string_view target : {"later", "earlier", "far", "ext"}) {
        std::string line(form);
        for (std::size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at)) {
            line.replace(at, 1, target);
            at += target.size();
        }
        text += "\t" + line + "\n";
    }
    return text + "\trts\nlater:\tdc.w\t1\n\tdata\nfar:\tdc.w\t2\n";
}

struct ForwardReferenceCase {
    const char* form;
    // The linked text when this toolchain's own choice differs from the
    // peer's (a dialect optimisation); empty when the bytes must agree.
    const char* own_text = "";
    // Assembled for the 68020, whose full extension format reaches any
    // target from (d8,PC,Xn).
    bool m68020 = false;
};

// Linked at text 0x1000, data 0x2000, with ext at 0x3000.
const ForwardReferenceCase forward_reference_cases[] = {
    {"lea @,a0"},
    {"lea @+4,a0"},
    {"pea @"},
    {"move.l @,d0"},
    {"move.w @,d1"},
    {"move.b @,d2"},
    {"move.l d0,@"},
    {"move.l @,@"},
    {"move.l @(pc),d0"},
    {"movem.l @,d0-d1/a0"},
    {"move.l #@,d0"},
    {"move.w #@,d0"},
    {"adda.l #@,a0"},
    {"suba.w #@,a1"},
    {"addq.l #1,@"},
    {"tst.w @"},
    {"clr.l @"},
    {"btst #1,@"},
    {"cmpi.w #5,@"},
    {"bsr.w @"},
    // MOVEA of a same-section address becomes LEA (d16,PC).
    {"movea.l #@,a0", "000141fa001441fafff8207c00002000207c000030004e750001"},
    // ADD/SUB/CMP of an immediate to a data register keep the register form.
    {"add.l #@,d0", "0001d0bc0000101cd0bc00001000d0bc00002000d0bc000030004e750001"},
    {"sub.l #@,d3", "000196bc0000101c96bc0000100096bc0000200096bc000030004e750001"},
    {"add.w #@,d0", "0001d07c1014d07c1000d07c2000d07c30004e750001"},
    {"cmp.l #@,d0", "0001b0bc0000101cb0bc00001000b0bc00002000b0bc000030004e750001"},
    // A near JMP/JSR becomes BRA/BSR; an unsized branch or DBcc to another
    // section or module is a word branch.
    {"jsr @", "0001611061fa4eb9000020004eb9000030004e750001"},
    {"jmp @", "0001601060fa4ef9000020004ef9000030004e750001"},
    {"bsr @", "0001610c61fa61000ff861001ff44e750001"},
    {"beq @", "0001670c67fa67000ff867001ff44e750001"},
    {"dbra d0,@", "000151c8001051c8fff851c80ff451c81ff04e750001"},
    // Another section or module takes the 32-bit base displacement.
    {"move.l (@,pc,d0.w),d1", "", true},
    {"lea (@+2,pc,d1.l),a0", "", true},
};

// Every form assembles to an object whatever the target's place; linked,
// its text agrees with the peer's or with this toolchain's own choice.
TEST(ForwardReferenceTest, OperandsNamingLaterLabelsLinkToTheRightBytes) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> objects;
    for (const ForwardReferenceCase& row : forward_reference_cases) {
        SCOPED_TRACE(row.form);
        const std::string source = forward_reference_source(row.form);
        AssembleOptions options = forward_reference_options(output_kind_elf);
        if (row.m68020) {
            options.cpu = m68k::CpuKind::M68020;
        }
        auto ours = assemble_in_memory(source, "t.s", options);
        ASSERT_TRUE(ours.has_value()) << message_text(ours.error().diagnostics);
        objects.emplace_back(source, std::move(ours->bytes));
    }
    for (const char* tool : {"m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy"}) {
        if (fs::testing::find_on_path(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed (package binutils-m68k-linux-gnu); "
                         << "skipping the linked comparison";
        }
    }
    fs::testing::ScratchDir dir;
    auto linked_text = [&](const std::string& object) {
        auto link = fs::testing::run_peer({"m68k-linux-gnu-ld", "--defsym", "ext=0x3000",
                                           "-Ttext=0x1000", "-Tdata=0x2000", "-e", "0x1000", "-o",
                                           dir / "t.elf", dir / object},
                                          dir);
        EXPECT_EQ(link.exit_code, 0) << link.output;
        auto copy = fs::testing::run_peer(
            {"m68k-linux-gnu-objcopy", "-O", "binary", "-j", ".text", dir / "t.elf", dir / "t.bin"},
            dir);
        EXPECT_EQ(copy.exit_code, 0) << copy.output;
        return forward_reference_hex(dir.read("t.bin"));
    };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const ForwardReferenceCase& row = forward_reference_cases[i];
        SCOPED_TRACE(row.form);
        dir.write("ours.o", std::string(objects[i].second.begin(), objects[i].second.end()));
        const std::string ours = linked_text("ours.o");
        if (*row.own_text != '\0') {
            EXPECT_EQ(ours, row.own_text);
            continue;
        }
        dir.write("t.s", objects[i].first);
        // MRI mode sizes unsized branches as this toolchain does.
        auto as = fs::testing::run_peer({"m68k-linux-gnu-as", "-M", "--register-prefix-optional",
                                         row.m68020 ? "-m68020" : "-m68000", "-o",
                                         dir / "theirs.o", dir / "t.s"},
                                        dir);
        ASSERT_EQ(as.exit_code, 0) << as.output;
        EXPECT_EQ(ours, linked_text("theirs.o"));
    }
}

struct RawForwardReferenceCase {
    const char* source;
    const char* image;
};

// A raw image has no PC-relative conversion of absolute operands, so these
// show the absolute and immediate forms a later definition selects.
TEST(ForwardReferenceTest, LaterDefinitionsSelectFormsByTheirKind) {
    const RawForwardReferenceCase cases[] = {
        // A later label is an address: the long immediate and absolute forms.
        {"\tadd.l\t#later,d0\n\trts\nlater:\tdc.w\t1\n", "d0bc000000084e750001"},
        {"\tmove.l\t#later,d0\n\trts\nlater:\tdc.w\t1\n", "203c000000084e750001"},
        {"\tadda.l\t#later,a0\n\trts\nlater:\tdc.w\t1\n", "d1fc000000084e750001"},
        {"\tlea\tlater,a0\n\trts\nlater:\tdc.w\t1\n", "41f9000000084e750001"},
        {"\tmove.l\td0,later\n\trts\nlater:\tdc.w\t1\n", "23c0000000084e750001"},
        // A later equate is a number: the quick and absolute-word forms.
        {"\tadd.l\t#five,d0\n\trts\nfive\tequ\t5\n", "5a804e75"},
        {"\tsub.w\t#nine,d1\n\trts\nnine\tequ\t9\n", "927c00094e75"},
        {"\tmove.l\t#small,d0\n\trts\nsmall\tequ\t100\n", "70644e75"},
        {"\tadda.l\t#eight,a0\n\trts\neight\tequ\t8\n", "50884e75"},
        {"\tadda.l\t#big,a0\n\trts\nbig\tequ\t$1234\n", "41e812344e75"},
        {"\tmove.w\tabsw,d0\n\trts\nabsw\tequ\t$1000\n", "303810004e75"},
        {"\tmove.l\td0,absw\n\trts\nabsw\tequ\t$1000\n", "21c010004e75"},
        {"\tjmp\tabsw\n\trts\nabsw\tequ\t$1000\n", "4ef810004e75"},
        {"\tjmp\tlater\n\trts\nlater:\tdc.w\t1\n", "60024e750001"},
    };
    for (const RawForwardReferenceCase& row : cases) {
        SCOPED_TRACE(row.source);
        auto result = assemble_in_memory(row.source, "t.s", forward_reference_options(output_kind_raw));
        ASSERT_TRUE(result.has_value()) << message_text(result.error().diagnostics);
        EXPECT_EQ(forward_reference_hex(std::string_view(
                      reinterpret_cast<const char*>(result->bytes.data()), result->bytes.size())),
                  row.image);
    }
}

} // namespace
} // namespace asm_core
