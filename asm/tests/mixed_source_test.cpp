// The mixed 680x0 + DSP56000 pre-pass as a library: the scan, the layout
// fixpoint and their messages.

#include "asm/src/hetero/mixed_source.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm/src/hetero/mixed_layout.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace asm_tool {
namespace {

struct MixedSourceFixture {
    fs::MemFs files = fs::new_mem_fs();
    asm_core::AssembleOptions options = asm_core::default_assemble_options();

    MixedSourceFixture() {
        options.output_kind = asm_core::output_kind_raw;
        options.build_date = 0;
        options.build_time = 0;
    }

    void put(std::string_view path, std::string_view text) const {
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        ASSERT_TRUE(files.write_file(path, bytes).has_value());
    }

    std::expected<MixedSourceOutput, std::string> run(std::string_view text,
                                                      std::string_view name = "f.s") const {
        return assemble_mixed_source(text, name, files, options);
    }
};

std::string joined_lines(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (const std::string_view line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

TEST(MixedSource, WithoutAnOpenerTheTextComesBackAsItIs) {
    MixedSourceFixture fixture;
    // A missing include is the 680x0 assembler's to report, under its own
    // category: the pass neither fails nor warns.
    for (const std::string_view text :
         {std::string_view("\tmoveq #1,d0\n\trts"), std::string_view("\tinclude \"nofile.i\"\n"),
          std::string_view("#include \"x.s\"\n\tnop\n")}) {
        SCOPED_TRACE(text);
        auto out = fixture.run(text);
        ASSERT_TRUE(out.has_value()) << out.error();
        EXPECT_EQ(out->text, text);
        EXPECT_FALSE(out->source_map.has_value());
        EXPECT_TRUE(out->warnings.empty());
    }
}

TEST(MixedSource, APushcpuBlockWithALabelAndTheOlderCloser) {
    MixedSourceFixture fixture;
    auto out = fixture.run(joined_lines({"start: pushcpu 56001", "\tnop", "\tenddsp", "\trts"}));
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->text, joined_lines({"start:", "    pushcpu", "        dc.l    $00000000",
                                       "        even", "    popcpu", "\trts"}));
    const std::vector<std::string> warnings = {
        "f.s:3: 'enddsp' directive is deprecated; use '.68000' or 'popcpu'"};
    EXPECT_EQ(out->warnings, warnings);
    ASSERT_TRUE(out->source_map.has_value());
    struct PushcpuLineCase {
        std::string_view needle;
        std::uint32_t line;
    };
    for (const PushcpuLineCase& c : {PushcpuLineCase{"start:", 1}, PushcpuLineCase{"dc.l", 1},
                                     PushcpuLineCase{"popcpu", 3}, PushcpuLineCase{"rts", 4}}) {
        SCOPED_TRACE(c.needle);
        const auto at = static_cast<std::uint32_t>(out->text.find(c.needle));
        EXPECT_EQ(asm_core::locate_source_offset(*out->source_map, out->text, at).line, c.line);
    }
}

TEST(MixedSource, IncludedFilesAreEnteredOutsideBlocksOnly) {
    MixedSourceFixture fixture;
    fixture.put("code.i", "\tmoveq #2,d0\n");
    auto out = fixture.run(joined_lines(
        {"\tinclude \"code.i\"", "\t.56001", "\tnop", "\t.68000", "\trts"}));
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->text, joined_lines({"\tmoveq #2,d0", "        dc.l    $00000000", "        even",
                                       "    .68000", "\trts"}));
    const auto at = static_cast<std::uint32_t>(out->text.find("moveq"));
    const asm_core::SourceLocation where =
        asm_core::locate_source_offset(*out->source_map, out->text, at);
    EXPECT_EQ(where.file, "code.i");
    EXPECT_EQ(where.line, 1u);

    // Inside a block the include line is the DSP side's, as written.
    fixture.put("dsp.i", "\tnop\n\tnop\n");
    auto dsp = fixture.run(joined_lines({"\t.56001", "\tinclude 'dsp.i'", "\t.68000"}));
    ASSERT_TRUE(dsp.has_value()) << dsp.error();
    EXPECT_EQ(dsp->text, "        dc.l    $00000000,$00000000\n        even\n    .68000\n");
}

// The only opener may stand in an included file: a source naming no DSP
// word itself is still expanded whenever it includes something.
TEST(MixedSource, AnOpenerReachedOnlyThroughAnInclude) {
    MixedSourceFixture fixture;
    fixture.put("blk.i", "\t.56001\n\tnop\n\t.68000\n");
    for (const std::string_view include :
         {std::string_view("\tinclude \"blk.i\""), std::string_view("\tINCLUDE blk.i"),
          std::string_view("here:\t.Include 'blk.i'")}) {
        SCOPED_TRACE(include);
        const std::string text = joined_lines({include, "\trts"});
        auto out = fixture.run(text);
        ASSERT_TRUE(out.has_value()) << out.error();
        EXPECT_FALSE(out->unchanged);
        EXPECT_NE(out->text.find("dc.l    $00000000"), std::string::npos) << out->text;
        ASSERT_TRUE(out->source_map.has_value());
        // After lines of the source that pass as read, and in a nested file.
        fixture.put("outer.i", joined_lines({"	move.l d0,d1", include}));
        const std::string nested =
            joined_lines({"	move.l d0,d1", "	add.w d2,d3", "	include outer.i", "	rts"});
        auto nested_out = fixture.run(nested);
        ASSERT_TRUE(nested_out.has_value()) << nested_out.error();
        EXPECT_FALSE(nested_out->unchanged);
        EXPECT_NE(nested_out->text.find("dc.l    $00000000"), std::string::npos)
            << nested_out->text;
    }
}

// A caller that keeps its source gets no copy of an unchanged one, and the
// same text and map as the copying form otherwise.
TEST(MixedSource, KeepingTheSourceLeavesAnUnchangedTextUncopied) {
    MixedSourceFixture fixture;
    fixture.put("blk.i", "\t.56001\n\tnop\n\t.68000\n");
    struct KeepingSourceCase {
        std::string text;
        bool unchanged;
    };
    const KeepingSourceCase cases[] = {
        {joined_lines({"\tmoveq #1,d0", "\trts"}), true},
        {joined_lines({"dsp macro", "\tnop", "\tendm", "\tdsp"}), true},
        {joined_lines({"\tinclude \"nofile.i\"", "\tnop"}), true},
        // The words named in a comment or a number open nothing; a line
        // after them still may.
        {joined_lines({"; dsp code follows", "\tmove.l #1256001,d0", "\trts"}), true},
        {joined_lines(
             {"; dsp code follows", "\tmove.l #1256001,d0", "\t.56001", "\tnop", "\t.68000"}),
         false},
        {joined_lines({"\t.56001", "\tnop", "\t.68000"}), false},
        {joined_lines({"\tinclude \"blk.i\"", "\trts"}), false},
    };
    for (const KeepingSourceCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto kept = assemble_mixed_source_keeping_source(c.text, "f.s", fixture.files,
                                                         fixture.options);
        auto copied = fixture.run(c.text);
        ASSERT_TRUE(kept.has_value()) << kept.error();
        ASSERT_TRUE(copied.has_value()) << copied.error();
        EXPECT_EQ(kept->unchanged, c.unchanged);
        EXPECT_EQ(copied->unchanged, c.unchanged);
        if (c.unchanged) {
            EXPECT_EQ(kept->text, "");
            EXPECT_EQ(copied->text, c.text);
        } else {
            EXPECT_EQ(kept->text, copied->text);
        }
        EXPECT_EQ(kept->source_map, copied->source_map);
        EXPECT_EQ(kept->warnings, copied->warnings);
    }
}

// A source left unchanged after its included lines were looked at, or
// found to include nothing, hands that include expansion on: the assembly given it reports and produces
// exactly what it does expanding the source itself.
TEST(MixedSource, AnUnchangedSourceHandsItsIncludesToTheAssembly) {
    MixedSourceFixture fixture;
    fixture.put("code.i", "\tmoveq #2,d1\n");
    fixture.put("blk.i", "\t.56001\n\tnop\n\t.68000\n");
    struct HandOverCase {
        std::string text;
        bool handed;
    };
    const HandOverCase cases[] = {
        {joined_lines({"\tmoveq #1,d0", "\tinclude \"code.i\"", "\trts"}), true},
        {joined_lines({"\tinclude \"nofile.i\"", "\tnop"}), true},
        {joined_lines({"\tinclude code.i", "\tbra.s nowhere"}), true},
        // Nothing to expand: the one search for includes is handed on too.
        {joined_lines({"\tmoveq #1,d0", "\trts"}), true},
        {joined_lines({"\tmoveq #1,d0", "\tbra.s nowhere"}), true},
        {"\tmoveq #1,d0\r\n\tnop", true},
        {joined_lines({"\tinclude \"blk.i\"", "\trts"}), false},
    };
    for (const HandOverCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto kept = assemble_mixed_source_keeping_source(c.text, "f.s", fixture.files,
                                                         fixture.options);
        ASSERT_TRUE(kept.has_value()) << kept.error();
        EXPECT_EQ(kept->includes.has_value(), c.handed);
        if (!kept->includes) continue;
        EXPECT_TRUE(kept->unchanged);
        auto handed = asm_core::assemble_source(c.text, "f.s", fixture.options, fixture.files,
                                                &*kept->includes);
        auto own = asm_core::assemble_source(c.text, "f.s", fixture.options, fixture.files);
        ASSERT_EQ(handed.has_value(), own.has_value());
        const auto& handed_reports =
            handed ? handed->diagnostics : handed.error().diagnostics;
        const auto& own_reports = own ? own->diagnostics : own.error().diagnostics;
        ASSERT_EQ(handed_reports.size(), own_reports.size());
        for (std::size_t i = 0; i < own_reports.size(); ++i) {
            EXPECT_EQ(handed_reports[i].message, own_reports[i].message);
            EXPECT_EQ(handed_reports[i].file, own_reports[i].file);
            EXPECT_EQ(handed_reports[i].line, own_reports[i].line);
        }
        if (own) {
            EXPECT_EQ(handed->bytes, own->bytes);
            EXPECT_EQ(handed->dependencies, own->dependencies);
        }
    }
}

TEST(MixedSource, OpenerLinesThatAreNoBlocks) {
    MixedSourceFixture fixture;
    // "dsp" names a macro defined before it: a call, and nothing changes.
    const std::string call = joined_lines({"dsp macro", "\tnop", "\tendm", "\tdsp"});
    auto out = fixture.run(call);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->text, call);
    EXPECT_FALSE(out->source_map.has_value());

    // An opener in an arm that is not assembled stays in the text.
    auto skipped =
        fixture.run(joined_lines({"\tif 0", "\t.56001", "\tnop", "\t.68000", "\tendif"}));
    ASSERT_TRUE(skipped.has_value()) << skipped.error();
    EXPECT_EQ(skipped->text, "\tif 0\n\t.56001\n\tnop\n\t.68000\n\tendif\n");
}

TEST(MixedSource, ScanFailures) {
    struct ScanFailureCase {
        std::string text;
        std::string message;
    };
    const ScanFailureCase cases[] = {
        {joined_lines({"\tnop", "\t.56001", "\tnop"}),
         "f.s:2: error: unterminated DSP block (missing closer: .68000, popcpu, or cpu 68xxx)"},
        {joined_lines({"\t.56001 fast,packed", "\tnop", "\t.68000"}),
         "f.s:1: error: unknown DSP block option 'fast'"},
        {joined_lines({"\t.56001", "\tinclude 'none.i'", "\t.68000", "\tinclude \"gone.i\""}),
         "f.s:4: error: cannot find include file 'gone.i'"},
    };
    MixedSourceFixture fixture;
    for (const ScanFailureCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto out = fixture.run(c.text);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), c.message);
    }
}

TEST(MixedSource, FixpointFailures) {
    struct FixpointFailureCase {
        std::string text;
        std::string message;
    };
    const FixpointFailureCase cases[] = {
        // The second pass starts where the first ended: another label value.
        {joined_lines({"\trept 2", "\t.56001", "lp: nop", "\t.68000", "\tendr"}),
         "f.s:2: error: DSP block has different payloads across host loop iterations"},
        // Inside the pending REPT no conditional is tracked, so both arms'
        // blocks are collected; each choice flips the other.
        {joined_lines({"\trept 1", "\tifeq two-2", "\t.56001", "\tnop", "\t.68000", "\telse",
                       "\t.56001", "\tnop", "\tnop", "\t.68000", "\tendif", "\tendr", "\t.56001",
                       "two: nop", "\t.68000"}),
         "f.s: error: mixed-target layout does not converge"},
        {joined_lines({"m macro", "\t.56001", "\tnop", "\t.68000", "\tendm"}),
         "f.s:1: error: DSP blocks inside 68k macro definitions are not supported"},
        // The second passage knows the macro named like the opener keyword.
        {joined_lines({"\trept 2", "\tdsp org=p:0", "\tnop", "\t.68000", "dsp macro", "\tendm",
                       "\tendr"}),
         "f.s:2: error: target routing for 'dsp org=p:0' changes during native host execution"},
        {joined_lines({"\t.56001", "\tfrob", "\t.68000", "\t.56001", "\tmove #1,q9", "\t.68000"}),
         "f.s:2: error: unknown mnemonic 'frob'\nf.s:5: error: bad operands: not a register: q9"},
    };
    MixedSourceFixture fixture;
    for (const FixpointFailureCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto out = fixture.run(c.text);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), c.message);
    }
}

TEST(MixedSource, FixpointSuccesses) {
    struct FixpointSuccessCase {
        std::string text;
        std::string expected;
    };
    const FixpointSuccessCase cases[] = {
        // With an org each pass gives the same text.
        {joined_lines({"\trept 2", "\t.56001 org=p:0", "lp: nop", "\t.68000", "\tendr"}),
         joined_lines({"\trept 2", "        dc.l    $00000000", "        even", "lp EQU $0",
                       "    .68000", "\tendr"})},
        // A block that no execution reaches keeps the empty text.
        {joined_lines({"\trept 1", "\tif 0", "\t.56001", "\tnop", "\t.68000", "\tendif", "\tendr"}),
         joined_lines({"\trept 1", "\tif 0", "    .68000", "\tendif", "\tendr"})},
        // The source's own name does not collide with a checkpoint label.
        {joined_lines({"__vz_dsp_checkpoint_0:", "\t.56001", "\tnop", "\t.68000"}),
         joined_lines({"__vz_dsp_checkpoint_0:", "        dc.l    $00000000", "        even",
                       "    .68000"})},
    };
    MixedSourceFixture fixture;
    for (const FixpointSuccessCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto out = fixture.run(c.text);
        ASSERT_TRUE(out.has_value()) << out.error();
        EXPECT_EQ(out->text, c.expected);
    }
}

TEST(MixedSource, FixpointIterations) {
    MixedSourceFixture fixture;
    const std::string merged =
        std::string("\tmoveq #1,d0\n") + std::string(mixed_block_placeholder) + "    .68000\n";
    asm_core::SourceMap map;
    asm_core::add_source_segment(map, 0, "f.s", 1);
    MixedBlock block;
    block.file = "f.s";
    block.kind = DspBlockOpenerText{"\t.56001"};
    block.placeholder_offset = 13;
    block.line = 2;
    block.even = true;
    block.lines = {SourceLine{"\tnop", "f.s", 3}};
    std::vector<MixedBlock> blocks = {block};

    auto filled = iterate_mixed_layout(merged, map, blocks, "f.s", fixture.options, fixture.files);
    ASSERT_TRUE(filled.has_value()) << filled.error();
    EXPECT_EQ(filled->iterations, 2u);
    EXPECT_EQ(filled->text,
              joined_lines({"\tmoveq #1,d0", "        dc.l    $00000000", "        even",
                            "    .68000"}));

    // No words and no even line: every text stays empty.
    blocks[0].lines.clear();
    blocks[0].even = false;
    auto empty = iterate_mixed_layout(merged, map, blocks, "f.s", fixture.options, fixture.files);
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(empty->iterations, 1u);
    EXPECT_EQ(empty->text, "\tmoveq #1,d0\n    .68000\n");
}

// The entries that build their own options: the dialect, the include
// directories and the predefined symbols reach the pass; each forwarder
// keeps its own part of them.
TEST(MixedSource, EntriesWithTheirOwnOptions) {
    MixedSourceFixture fixture;
    const std::string block = "        dc.l    $00000000\n        even\n    .68000\n";
    const std::string guarded =
        joined_lines({"\tifne FLAG", "\t.56001", "\tnop", "\t.68000", "\tendif"});
    const asm_core::PredefinedSymbol on[] = {{"FLAG", 1}};
    auto taken = assemble_mixed_vasm(guarded, "f.s", on, fixture.files);
    ASSERT_TRUE(taken.has_value()) << taken.error();
    EXPECT_EQ(taken->text, "\tifne FLAG\n" + block + "\tendif\n");
    EXPECT_TRUE(taken->source_map.has_value());
    const asm_core::PredefinedSymbol off[] = {{"FLAG", 0}};
    auto skipped = assemble_mixed_vasm(guarded, "f.s", off, fixture.files);
    ASSERT_TRUE(skipped.has_value()) << skipped.error();
    EXPECT_EQ(skipped->text, guarded);

    ASSERT_TRUE(fixture.files.create_dir("lib").has_value());
    fixture.put("lib/blk.i", "\t.56001\n\tnop\n\t.68000\n");
    const std::string including = "\tinclude \"blk.i\"\n\trts\n";
    const std::string lib[] = {"lib"};
    auto found = assemble_mixed_with_options(including, "f.s", {}, fixture.files,
                                             asm_core::Dialect::Vasm, lib);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->text, block + "\trts\n");
    auto not_searched =
        assemble_mixed_in_dialect(including, "f.s", {}, fixture.files, asm_core::Dialect::Vasm);
    ASSERT_TRUE(not_searched.has_value()) << not_searched.error();
    EXPECT_EQ(not_searched->text, including);

    // An opener never closed: passed through in Rmac, a failure in Vasm.
    const std::string open = "\t.56001\n nop\n";
    auto rmac = assemble_mixed_in_dialect(open, "f.s", {}, fixture.files, asm_core::Dialect::Rmac);
    ASSERT_TRUE(rmac.has_value()) << rmac.error();
    EXPECT_EQ(rmac->text, open);
    const std::string unterminated =
        "f.s:1: error: unterminated DSP block (missing closer: .68000, popcpu, or cpu 68xxx)";
    auto vasm = assemble_mixed_vasm(open, "f.s", {}, fixture.files);
    ASSERT_FALSE(vasm.has_value());
    EXPECT_EQ(vasm.error(), unterminated);

    auto text_failed = assemble_mixed_text(open, "f.s", {}, fixture.files);
    ASSERT_FALSE(text_failed.has_value());
    EXPECT_EQ(text_failed.error(), unterminated);
    auto text = assemble_mixed_text("\tdsp\n\tnop\n\tenddsp\n", "f.s", {}, fixture.files);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "        dc.l    $00000000\n        even\n");
}


}  // namespace
}  // namespace asm_tool

namespace asm_tool {
namespace {

// Benchmark, not a timed test: what the pre-pass costs a large source
// without DSP code (every 680x0 source pays it) and one with a block at its
// end. Run with --gtest_also_run_disabled_tests.
TEST(MixedSourceBenchmark, DISABLED_LargeSources) {
    MixedSourceFixture fixture;
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        text += "l" + std::to_string(i) + ":\tmove.l d" + std::to_string(i % 8) + ",d" +
                std::to_string((i + 1) % 8) + "\t; comment\n";
    }
    const auto time = [&](std::string_view label, std::string_view source) {
        const auto start = std::chrono::steady_clock::now();
        auto out = fixture.run(source);
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(out.has_value()) << out.error();
        std::printf("%s: %.3f s\n", std::string(label).c_str(), elapsed.count());
    };
    time("200000 lines, no opener", text);
    time("200000 lines, one block at the end", text + "\t.56001\n\tnop\n\t.68000\n");
}

}  // namespace
}  // namespace asm_tool
