// Fields whose value the object cannot know: byte and quick fields with
// externals, differences of labels in different sections and the 68020
// full-format displacements. Each ends in a relocation an independent
// linker resolves to the bytes its own assembler gives, or in an error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/isa/field_relocation.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "fs/tests/peer_process.hpp"

namespace asm_core {
namespace {

using testing_support::assembly_outcome;
using testing_support::object_options;

// Turns raw bytes into lower-case hex, so a mismatch prints as readable text: the bytes 4E 71 give
// "4e71". The cast keeps a byte of 0x80 or more from being formatted as a negative number where
// char is signed.
std::string hex_of(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        text += fmt::format("{:02x}", static_cast<unsigned char>(c));
    }
    return text;
}

// True as soon as one tool is not found on the path. An empty list gives false.
bool peers_missing(std::initializer_list<const char*> tools) {
    for (const char* tool : tools) {
        if (fs::testing::find_on_path(tool).empty()) {
            return true;
        }
    }
    return false;
}

// One program given to both assemblers. `source` leaves out the lines that declare `ext` and
// select the text section, because the test puts them in front. `gnu` is written to the file as it
// stands, so it has to select its own section.
struct PeerCase {
    const char* source;  // read by both assemblers, the other in its MRI mode
    bool m68020;
    // The source in the other assembler's own syntax where its MRI mode
    // sizes a displacement otherwise; none: `source`.
    const char* gnu = nullptr;
};

// Every row assembled by both, linked by the independent linker at fixed
// addresses with `ext` defined: the text sections agree.
TEST(FieldRelocationPeerTest, LinkedTextMatchesTheIndependentAssembler) {
    if (peers_missing({"m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy"})) {
        GTEST_SKIP() << "binutils-m68k-linux-gnu is not installed; skipping the linked comparison";
    }
    // In these strings `\text` is the tab escape followed by `ext`, so "\tdc.l\text-*" reads as
    // dc.l with the operand ext-*.
    const PeerCase cases[] = {
        // Byte and word fields holding an external.
        {"\tmoveq\t#ext,d0\n\tmove.b\t#ext,d1\n\tbset\t#ext,d2\n\tbtst\t#ext,(a0)\n", false},
        {"\tori.b\t#ext,ccr\n\tandi.w\t#ext,sr\n\tstop\t#ext\n\tsubi.b\t#ext,d0\n", false},
        {"\tmove.b\t(ext,a0,d1.w),d3\n\tlea\t(ext,a1,d2.l),a2\n", false},
        // Differences whose subtracted label lies in the field's section.
        {"start:\tmove.l\t#buf-start,d0\n\tdc.w\tbuf-start\n"
         "\tdc.l\text-*\n\tlea\tbuf-start(a0),a1\n\tmove.w\t#buf+4-start,d2\n"
         "\tbss\nbuf:\tds.l\t4\n",
         false},
        {"\tdata\nhere:\tdc.l\tfar-here\n\tdc.w\text-here\n"
         "\tbss\nfar:\tds.w\t1\n",
         false},
        // The 68020 full format: base and outer displacements to labels
        // elsewhere.
        {"\tmove.l\t([ptr,pc]),d0\n\tmove.l\t([a0],ptr),d1\n\tmove.l\t(ptr,a1,d2.w*4),d3\n"
         "\tmove.l\t([ext.l,pc]),d4\n\tmove.l\t([ptr,pc],d1.l*2,8),d5\n"
         "\tdata\nptr:\tdc.l\t0\n",
         true,
         "\t.text\n\tmove.l\t([ptr,pc]),d0\n\tmove.l\t([a0],ptr),d1\n"
         "\tmove.l\t(ptr,a1,d2.w*4),d3\n\tmove.l\t([ext.l,pc]),d4\n"
         "\tmove.l\t([ptr,pc],d1.l*2,8),d5\n\t.data\nptr:\t.long\t0\n"},
    };
    fs::testing::ScratchDir dir;
    // Links one object and returns its contents as hex. Both calls of a row reuse t.elf and t.bin,
    // so the result is returned as a string of its own and survives the next link. The checks
    // inside are EXPECT because the ASSERT macros return no value and would not compile in a
    // lambda that returns a string.
    auto linked_text = [&](const std::string& object) {
        // The addresses keep the values within their fields. `ext` is 0x51, which fits the signed
        // byte of MOVEQ. `buf-start` is 0x3000 - 0x1000 = 0x2000 and `far-here` is 0x3000 - 0x1400
        // = 0x1C00, so both fit a 16-bit word. Both objects must be linked with the same values,
        // or their bytes could not be compared.
        auto link = fs::testing::run_peer({"m68k-linux-gnu-ld", "--defsym", "ext=0x51",
                                           "-Ttext=0x1000", "-Tdata=0x1400", "-Tbss=0x3000",
                                           "-e", "0x1000", "-o", dir / "t.elf", dir / object},
                                          dir);
        EXPECT_EQ(link.exit_code, 0) << link.output;
        // The .data section is copied along with .text, because one row has its fields in the data
        // section and would otherwise have nothing to compare.
        auto copy = fs::testing::run_peer(
            {"m68k-linux-gnu-objcopy", "-O", "binary", "-j", ".text", "-j", ".data",
             dir / "t.elf", dir / "t.bin"},
            dir);
        EXPECT_EQ(copy.exit_code, 0) << copy.output;
        return hex_of(dir.read("t.bin"));
    };
    for (const PeerCase& row : cases) {
        SCOPED_TRACE(row.source);
        const std::string source = std::string("\txref\text\n\ttext\n") + row.source;
        auto ours = assemble_in_memory(
            source, "t.s",
            object_options(row.m68020 ? m68k::CpuKind::M68020 : m68k::CpuKind::M68000,
                           Dialect::Vasm));
        // The result is dereferenced below, so a failed assembly ends the whole test here and the
        // remaining rows are not run.
        ASSERT_TRUE(ours.has_value())
            << testing_support::message_text(ours.error().diagnostics);
        EXPECT_EQ(testing_support::message_text(ours->diagnostics), "");
        dir.write("ours.o", std::string(ours->bytes.begin(), ours->bytes.end()));
        dir.write("t.s", row.gnu != nullptr ? std::string(row.gnu) : source);
        // The sources write registers as d0 and a1 without the percent sign, which GNU as accepts
        // for this target with --register-prefix-optional.
        std::vector<std::string> argv{"m68k-linux-gnu-as", "--register-prefix-optional",
                                      row.m68020 ? "-m68020" : "-m68000"};
        // MRI mode is for the shared source. A row with its own `gnu` text uses directives such as
        // .long and is read in the normal syntax.
        if (row.gnu == nullptr) {
            argv.push_back("-M");
        }
        argv.insert(argv.end(), {"-o", dir / "theirs.o", dir / "t.s"});
        auto as = fs::testing::run_peer(argv, dir);
        ASSERT_EQ(as.exit_code, 0) << as.output;
        const std::string theirs = linked_text("theirs.o");
        EXPECT_EQ(linked_text("ours.o"), theirs);
        auto readelf = fs::testing::run_peer({"m68k-linux-gnu-readelf", "-r", dir / "ours.o"}, dir);
        EXPECT_EQ(readelf.output.find("unrecognized"), std::string::npos) << readelf.output;
    }
}

// A source and the exact text expected for it. A message starts with line and column, counted from
// 1 with a tab as one column: in "\taddq.w\t#STEP,d1" the '#' is column 9 and STEP starts at 10,
// hence "1:10".
struct OutcomeCase {
    const char* source;
    const char* outcome;  // bytes and messages, or "failed" and the messages
};

// Fields no relocation fits, and differences no relocation can carry.
TEST(FieldRelocationTest, FieldsWithoutARelocationAreErrors) {
    // STEP, SHIFT and GEMDOS are defined nowhere in their sources, so no value is known when the
    // field is encoded. In the last row both labels lie outside the text section that holds the
    // field, and the immediate of ADDA.L is 32 bits wide.
    const OutcomeCase cases[] = {
        {"\taddq.w\t#STEP,d1\n", "failed\n1:10: 'STEP' must be a constant here: no relocation "
                                 "fits the 3-bit field of ADDQ\n"},
        {"\tsubq.l\t#STEP,a1\n", "failed\n1:10: 'STEP' must be a constant here: no relocation "
                                 "fits the 3-bit field of SUBQ\n"},
        {"\tlsl.w\t#SHIFT,d3\n", "failed\n1:9: 'SHIFT' must be a constant here: no relocation "
                                 "fits the 3-bit field of LSL\n"},
        {"\ttrap\t#GEMDOS\n", "failed\n1:8: 'GEMDOS' must be a constant here: no relocation "
                              "fits the 4-bit field of TRAP\n"},
        {"\tadda.l\t#buf-table,a0\n\tdata\ntable:\tdc.l\t1\n\tbss\n"
         "buf:\tds.l\t4\n",
         "failed\n1:9: cannot encode 'buf - table': the labels lie in different sections "
         "(bss, data), and only a 16-bit field can carry the relocation pair of a difference\n"},
    };
    for (const OutcomeCase& row : cases) {
        SCOPED_TRACE(row.source);
        EXPECT_EQ(assembly_outcome(row.source,
                                   object_options(m68k::CpuKind::M68000, Dialect::Vasm)),
                  row.outcome);
    }
}

// Forms that keep working: forward equates in quick fields, and differences
// inside one section.
TEST(FieldRelocationTest, ConstantFieldsKeepTheirQuickForms) {
    // `two` is defined after its uses, yet ADDQ still holds it in bits 11-9: 0x5041 with 2 << 9
    // added is 0x5441. In the second row MOVEQ takes 2 bytes and MOVE.B 4, so b-a is 6 in both
    // fields.
    const OutcomeCase cases[] = {
        {"\taddq.w\t#two,d1\n\tmoveq\t#two,d0\n\tlsl.w\t#two,d3\n\ttrap\t#two\n\trts\n"
         "two\tequ\t2\n",
         "54 41 70 02 E5 4B 4E 42 4E 75\n"},
        {"a:\tmoveq\t#b-a,d0\n\tmove.b\t#b-a,d1\nb:\trts\n", "70 06 12 3C 00 06 4E 75\n"},
    };
    AssembleOptions raw = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
    // Raw output has no container around the code, so the expected text is just the instruction
    // bytes.
    raw.output_kind = output_kind_raw;
    for (const OutcomeCase& row : cases) {
        SCOPED_TRACE(row.source);
        EXPECT_EQ(assembly_outcome(row.source, raw), row.outcome);
    }
}

// A container without the relocation pair refuses a difference across
// sections; the same field in an ELF object carries the pair.
TEST(FieldRelocationTest, DifferencesAcrossSectionsNeedThePair) {
    // The field lies in text while `buf` is in bss and `table` in data, so neither label shares
    // its section. The one string is assembled for both containers, which leaves the container as
    // the cause of the different results.
    const char* source = "\tsection\ttext\n\tdc.w\tbuf-table\n\tdata\ntable:\tdc.l\t1\n"
                         "\tbss\nbuf:\tds.l\t4\n";
    AssembleOptions dri = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
    dri.output_kind = output_kind_dri;
    EXPECT_EQ(assembly_outcome(source, dri),
              "failed\n2:7: cannot encode 'buf - table': the labels lie in different sections "
              "(bss, data), and this container cannot relocate a difference\n");
    auto elf = assemble_in_memory(source, "t.s",
                                  object_options(m68k::CpuKind::M68000, Dialect::Vasm));
    ASSERT_TRUE(elf.has_value()) << testing_support::message_text(elf.error().diagnostics);
    EXPECT_EQ(testing_support::message_text(elf->diagnostics), "");
}

// Gives the symbol S two values: 0x1000 in the symbol table, and the same value raised by
// raw_reloc_shift in the overrides. How far an expression moves between the two tells whether it
// moves with the image. The state is new for each test, so the text section starts empty.
class RawRelocLongTest : public ::testing::Test {
protected:
    PassState state;

    void SetUp() override {
        define_absolute_symbol_str(state.model.symbols, "S", 0x1000, 0, 0);
        state.model.symbols.value_overrides.insert_or_assign("S", 0x1000 + raw_reloc_shift);
    }

    // Sets both the override and the raw-relocation flag. The test below passes a context without
    // them to show that the same expression is then refused.
    EvalContext raw_context() {
        EvalContext context = make_location_context(state, 1);
        context.use_value_overrides = 1;
        context.raw_reloc_mode = 1;
        return context;
    }
};

TEST_F(RawRelocLongTest, LongThatMovesWithTheImageIsEmittedBaseFree) {
    // A word goes first so that the long starts at offset 2, which tells a recorded position apart
    // from a plain zero.
    emit_word(state.model.sections, 0x4E71);
    Expr plus_four = Expr::binary(BinaryOp::Add, Expr::symbol("S"), Expr::integer(4));
    EXPECT_TRUE(emit_raw_relocatable_long(encode_target_of(state), plus_four, raw_context()));
    // The long holds 0x1000 + 4 = 0x1004, without the shift, and its offset is recorded for
    // relocation.
    EXPECT_EQ(state.model.sections.text.bytes,
              (std::vector<std::uint8_t>{0x4E, 0x71, 0x00, 0x00, 0x10, 0x04}));
    EXPECT_EQ(state.model.sections.raw_reloc_offsets, (std::vector<std::uint32_t>{2}));

    // S*2 moves by twice the shift: left to the caller.
    Expr doubled = Expr::binary(BinaryOp::Mul, Expr::symbol("S"), Expr::integer(2));
    EXPECT_FALSE(emit_raw_relocatable_long(encode_target_of(state), doubled, raw_context()));
    // Outside the raw-relocation mode nothing is recognised.
    EXPECT_FALSE(emit_raw_relocatable_long(encode_target_of(state), plus_four,
                                           make_location_context(state, 1)));
    // Still the 2 bytes of the word and the 4 of the first long: a call that returns false has
    // written nothing, so the caller can emit the field itself.
    EXPECT_EQ(state.model.sections.text.bytes.size(), 6u);
}

TEST_F(RawRelocLongTest, FoldingOverPlainValues) {
    Expr negated = Expr::unary(UnaryOp::Neg, Expr::symbol("S"));
    // Folding uses the table value of S even though an override exists, so the shift does not
    // appear in the result.
    EXPECT_EQ(fold_absolute_expr(state.model.symbols, negated), -0x1000);
    // Division by zero, a product beyond 64 bits and an undefined symbol each give no value
    // instead of a wrong number.
    Expr quotient = Expr::binary(BinaryOp::Div, Expr::symbol("S"), Expr::integer(0));
    EXPECT_EQ(fold_absolute_expr(state.model.symbols, quotient), std::nullopt);
    Expr overflow = Expr::binary(BinaryOp::Mul, Expr::integer(INT64_MAX), Expr::integer(2));
    EXPECT_EQ(fold_absolute_expr(state.model.symbols, overflow), std::nullopt);
    Expr unknown = Expr::binary(BinaryOp::Add, Expr::symbol("T"), Expr::integer(2));
    EXPECT_EQ(fold_absolute_expr(state.model.symbols, unknown), std::nullopt);
    // This asks whether a shifted symbol is mentioned, not how far the expression moves: -S counts
    // although it moves the opposite way. T has no override, so it does not count.
    EXPECT_TRUE(references_shifted_symbol(state.model.symbols, negated));
    EXPECT_FALSE(references_shifted_symbol(state.model.symbols, unknown));
}

} // namespace
} // namespace asm_core
