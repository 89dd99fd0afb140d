// Whole assemblies through the in-memory entry: branch sizing through
// relaxation and pass 2, the relaxation bound, the run loop's rules for
// failing passes, the entry's checks and outputs, and byte agreement with
// an independent assembler.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "asm-core/src/driver/assembly_passes.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/src/util/packed_pointer.hpp"
#include "asm-core/src/util/shortcuts.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/tests/instrumented.hpp"
#include "fs/tests/peer_process.hpp"

namespace asm_core {
namespace {

using EntryBytes = std::vector<std::uint8_t>;
using testing_support::failure_text;
using testing_support::raw_options;

bool mentions_internal(const std::vector<Diagnostic>& records) {
    for (const Diagnostic& record : records) {
        if (record.message.starts_with("internal:")) {
            return true;
        }
    }
    return false;
}

std::string nops(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "\tnop\n";
    }
    return text;
}

struct BranchSizingCase {
    const char* name;
    std::string source;
    bool forward_short;
    bool word_only;  // size-optimisation bit 2 off
    EntryBytes prefix;
    Dialect dialect = Dialect::Vasm;
};

TEST(AssembleSourceTest, BranchesSizedByRelaxation) {
    const std::string far = "\tbra\tfwd\n" + nops(100) + "fwd:\trts\n";
    const BranchSizingCase cases[] = {
        {"backward short", "loop:\tnop\n\tbra\tloop\n", true, false, {0x4E, 0x71, 0x60, 0xFC}},
        {"forward short", "\tbra\tlab\n\tnop\nlab:\trts\n", true, false,
         {0x60, 0x02, 0x4E, 0x71, 0x4E, 0x75}},
        {"forward word without the forward-short setting", "\tbra\tlab\n\tnop\nlab:\trts\n",
         false, false, {0x60, 0x00, 0x00, 0x04, 0x4E, 0x71, 0x4E, 0x75}},
        {"forward over 200 bytes", far, true, false, {0x60, 0x00, 0x00, 0xCA, 0x4E, 0x71}},
        {"backward word when bit 2 is off", "loop:\tnop\n\tbra\tloop\n", true, true,
         {0x4E, 0x71, 0x60, 0x00, 0xFF, 0xFC}},
        // A target written from the branch's own place keeps its distance:
        // 127 still fits the byte, 128 does not.
        {"to its own place plus 129", "\tnop\n\tbra\t*+129\n\tds.b\t140\n", true, false,
         {0x4E, 0x71, 0x60, 0x7F}},
        {"to its own place plus 130", "\tnop\n\tbra\t*+130\n\tds.b\t140\n", true, false,
         {0x4E, 0x71, 0x60, 0x00, 0x00, 0x80}},
        {"numeric label backward", "1:\tnop\n\tbra\t1b\n", true, false, {0x4E, 0x71, 0x60, 0xFC},
         Dialect::Gas},
        {"numeric label forward", "\tbra\t1f\n\tnop\n1:\trts\n", true, false,
         {0x60, 0x02, 0x4E, 0x71, 0x4E, 0x75}, Dialect::Gas},
        {"numeric label forward over 200 bytes", "\tbra\t1f\n" + nops(100) + "1:\trts\n", true,
         false, {0x60, 0x00, 0x00, 0xCA, 0x4E, 0x71}, Dialect::Gas},
        {"forward word when bit 2 is off", "\tbra\tlab\n\tnop\nlab:\trts\n", true, true,
         {0x60, 0x00, 0x00, 0x04, 0x4E, 0x71, 0x4E, 0x75}},
    };
    for (const BranchSizingCase& c : cases) {
        SCOPED_TRACE(c.name);
        AssembleOptions options = raw_options();
        options.dialect = c.dialect;
        options.opt_forward_branches = c.forward_short;
        if (c.word_only) {
            options.size_opt_flags &= ~SizeOptFlags{1u << 2};
        }
        auto result = assemble_in_memory(c.source, "t.s", options);
        ASSERT_TRUE(result.has_value()) << failure_text(result.error());
        ASSERT_GE(result->bytes.size(), c.prefix.size());
        EXPECT_EQ(EntryBytes(result->bytes.begin(), result->bytes.begin() + c.prefix.size()),
                  c.prefix);
        EXPECT_FALSE(mentions_internal(result->diagnostics));
    }
}

TEST(AssembleSourceTest, RorgCountsFromTheSectionStartAfterAnOrigin) {
    // RORG names an offset from the section's start; after an ORG the labels
    // it places stand at the origin plus that offset in every pass.
    auto result = assemble_in_memory("\torg\t$1000\n\tnop\n\trorg\t$4000\nb:\tnop\n\tbra\tb\n"
                                     "\tbra\tc\n\trorg\t$4100\nc:\tdc.l\tb\n",
                                     "t.s", raw_options());
    ASSERT_TRUE(result.has_value()) << failure_text(result.error());
    EntryBytes expected(0x4104, 0);
    expected[0] = 0x4E;
    expected[1] = 0x71;
    const EntryBytes at_b = {0x4E, 0x71, 0x60, 0xFC, 0x60, 0x00, 0x00, 0xFA};
    std::copy(at_b.begin(), at_b.end(), expected.begin() + 0x4000);
    const EntryBytes at_c = {0x00, 0x00, 0x50, 0x00};
    std::copy(at_c.begin(), at_c.end(), expected.begin() + 0x4100);
    EXPECT_EQ(result->bytes, expected);
    EXPECT_FALSE(mentions_internal(result->diagnostics));
}

TEST(AssembleSourceTest, BranchToAnEquateOfALaterLabelMovesWithTheLabel) {
    // `far` lies inside the data entry that `tab` starts; the second branch
    // grows (or not) and moves `tab` after the first one was sized.
    struct EquateTargetCase {
        int nops;
        EntryBytes prefix;
    };
    const EquateTargetCase cases[] = {
        {56, {0x60, 0x78, 0x60, 0x70}},
        {60, {0x60, 0x00, 0x00, 0x82, 0x60, 0x78}},
        {64, {0x60, 0x00, 0x00, 0x8C, 0x60, 0x00, 0x00, 0x82}},
    };
    for (const EquateTargetCase& c : cases) {
        SCOPED_TRACE(c.nops);
        const std::string source = "\tbra\tfar\n\tbra\tlab\n" + nops(c.nops) +
                                   "lab:\tnop\ntab:\tdc.l\t0,0\nfar\tequ\ttab+4\n";
        auto result = assemble_in_memory(source, "t.s", raw_options());
        ASSERT_TRUE(result.has_value()) << failure_text(result.error());
        ASSERT_GE(result->bytes.size(), c.prefix.size());
        EXPECT_EQ(EntryBytes(result->bytes.begin(), result->bytes.begin() + c.prefix.size()),
                  c.prefix);
    }
}

// A short call to an equate of the location after it: the short form
// would call itself (a displacement of 0), so the layout keeps the word
// form, and the final pass must write the form the layout measured.
TEST(AssembleSourceTest, ShortCallToAnEquateOfTheNextLocation) {
    struct Case {
        const char* source;
        EntryBytes bytes;
    };
    const EntryBytes word_call = {0x61, 0x00, 0x00, 0x02, 0x4E, 0x71};
    const Case cases[] = {
        {"\tbsr.s\tnext\nnext\tequ\t*\n\tnop\n", word_call},
        {"\tjsr.s\tnext\nnext\tequ\t*\n\tnop\n", word_call},
        {"\tjsr.b\tnext\nnext\t=\t*\n\tnop\n", word_call},
        {"\tbsr.s\tnext\nnext\tset\t*\n\tnop\n", word_call},
        {"\trept\t1\n\tbsr.s\tnext\n\tendr\nnext\tequ\t*\n\tnop\n", word_call},
        {"\tbsr.s\tnext\nnext\tequ\t*+2\n\tnop\n", {0x61, 0x02, 0x4E, 0x71}},
        {"\tbsr.s\tnext\n\tnop\nnext\tequ\t*\n", {0x61, 0x02, 0x4E, 0x71}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto result = assemble_in_memory(c.source, "t.s", raw_options());
        ASSERT_TRUE(result.has_value()) << failure_text(result.error());
        EXPECT_EQ(result->bytes, c.bytes);
        EXPECT_FALSE(mentions_internal(result->diagnostics));
    }
}

// Equates of the location counter less a constant, as branch targets: the
// target keeps its distance to the place the equate was made while the
// items around it grow (before the start of the section, into the middle
// of a branch, a SET taken again in a REPT block), and a branch that only
// the short form's own zero displacement refuses waits for the growth
// behind it rather than settling one rung too high. Each ends in the
// bytes of the smallest layout, which an independent assembler writes for
// the same forms spelt out; the tail shows the branches that decide it.
TEST(AssembleSourceTest, BranchesToEquatesBeforeTheCounterSettleOnTheSmallestLayout) {
    struct Case {
        const char* source;
        std::size_t size;
        EntryBytes tail;
    };
    const Case cases[] = {
        {"M1\t=\t*-2\n\tbne\tM1\n\trts\n", 4, {0x66, 0xFC, 0x4E, 0x75}},
        {"M1\tequ\t*-2\n\tds.b\t116\n\tbne\tL2\n\tbsr\tM1\n\tbne\tL2\n\tbsr\tM1\n"
         "\trts\nL2\tequ\t40\n",
         132,
         {0x66, 0x00, 0xFF, 0xB2, 0x61, 0x84, 0x66, 0x00, 0xFF, 0xAC, 0x61, 0x00, 0xFF, 0x7E,
          0x4E, 0x75}},
        {"\tbsr\tL5\n\tdc.b\t110\nM1\tset\t*-2\n\trept\t40\n\tjmp\tM1\n"
         "\tmove.l\t#100000,d0\n\tendr\nL5:\tnop\n\trts\n",
         378,
         {0x60, 0x00, 0xFE, 0x95, 0x20, 0x3C, 0x00, 0x01, 0x86, 0xA0, 0x4E, 0x71, 0x4E, 0x75}},
        {"L1\tds.w\t130\n\tjsr\tM4\n\tjsr\tL1\nM4\tequ\t*-2\n\trts\n", 268,
         {0x61, 0x02, 0x61, 0x00, 0xFE, 0xF8, 0x4E, 0x75}},
        {"L1:\tds.w\t127\n\tbsr\tM3\n\tbra\tL1\nM3\t=\t*-2\n", 260,
         {0x61, 0x02, 0x60, 0x00, 0xFE, 0xFE}},
        {"\tbra\tZ\nL1\tnop\n\tbsr\tL1\nM1\tequ\t*\n\tbsr\tM1\nM2\tequ\tL1+2\n"
         "\tbsr\tM2\nM3\tequ\t*-2\n\tbsr\tM3\nZ\trts\n",
         14,
         {0x60, 0x0A, 0x4E, 0x71, 0x61, 0xFC, 0x61, 0xFE, 0x61, 0xFA, 0x61, 0xFC, 0x4E, 0x75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto result = assemble_in_memory(c.source, "t.s", raw_options());
        ASSERT_TRUE(result.has_value()) << failure_text(result.error());
        EXPECT_FALSE(mentions_internal(result->diagnostics));
        ASSERT_EQ(result->bytes.size(), c.size);
        EXPECT_EQ(EntryBytes(result->bytes.end() - static_cast<std::ptrdiff_t>(c.tail.size()),
                             result->bytes.end()),
                  c.tail);
    }
}

TEST(AssembleSourceTest, RelaxationBoundReportsNonConvergence) {
    const std::string far = "\tbra\tfwd\n" + nops(100) + "fwd:\trts\n";
    struct BoundCase {
        std::string source;
        std::uint64_t bound;
        bool converges;
    };
    const BoundCase cases[] = {
        {"\tnop\n", 0, false},
        {far, 1, false},
        {far, 2, true},
        {"\tnop\n\trts\n", 1, true},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.bound);
        AssembleOptions options = raw_options();
        options.relax_passes = c.bound;
        auto result = assemble_in_memory(c.source, "t.s", options);
        if (c.converges) {
            EXPECT_TRUE(result.has_value()) << failure_text(result.error());
            continue;
        }
        ASSERT_FALSE(result.has_value());
        ASSERT_FALSE(result.error().diagnostics.empty());
        EXPECT_EQ(result.error().diagnostics.back().message,
                  fmt::format("internal: branch relaxation did not converge within {} "
                              "iterations; raise the limit with `--opt-relax-passes=<N>` (if a "
                              "large value is needed, please report the input)",
                              c.bound));
    }
}

// A parsed source with the pass state built over it.
struct RunLoopSource {
    std::string text;
    Diagnostics sink = default_diagnostics();
    ParsedStatements parsed;
    PassState state;
};

std::unique_ptr<RunLoopSource> run_loop_source(std::string text) {
    auto source = std::make_unique<RunLoopSource>();
    source->text = std::move(text);
    source->parsed = parse_dialect_text(Dialect::Vasm, source->text, "t.s", source->sink);
    source->state = new_pass_state(source->parsed.statements, source->text, "t.s",
                                   resolve_build_timestamp(raw_options()));
    return source;
}

TEST(AssembleSourceTest, RunLoopStopsAfterAFailedPass1) {
    auto source = run_loop_source("start:\n\tfrobnicate d0\n");
    EXPECT_FALSE(run_assembly_passes(source->state, source->sink));
    ASSERT_EQ(source->sink.records.size(), 1u);
    EXPECT_TRUE(source->sink.had_error);
    // The layout passes never ran.
    EXPECT_TRUE(source->state.layout.converged_section_sizes.empty());
}

TEST(AssembleSourceTest, RunLoopRepeatsOnlyWhenThePassesDisagree) {
    struct RunCountCase {
        const char* text;
        bool reran;
    };
    const RunCountCase cases[] = {
        {"start:\n\tnop\n\tbra\tstart\n", false},
        // The condition reads an equate defined after it.
        {"\tif\tlater=1\n\tnop\n\tendif\nlater\tequ\t1\n", true},
    };
    for (const RunCountCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto source = run_loop_source(c.text);
        // A rerun starts from a fresh state, which has no module name.
        source->state.model.module_name = "first run";
        EXPECT_TRUE(run_assembly_passes(source->state, source->sink));
        EXPECT_TRUE(source->sink.records.empty());
        EXPECT_EQ(source->state.model.module_name.has_value(), !c.reran);
    }
}

TEST(AssembleSourceTest, RunLoopReportsAPoisonedSetstrLockAfterTheRun) {
    auto source = run_loop_source("start:\n");
    lock_definitions(source->state.model.setstr_state)->lock_poisoned_seen = true;
    EXPECT_FALSE(run_assembly_passes(source->state, source->sink));
    ASSERT_EQ(source->sink.records.size(), 1u);
    EXPECT_EQ(source->sink.records[0].message, "internal: SETSTR state lock was poisoned");
    // The run itself completed.
    EXPECT_EQ(source->state.layout.converged_section_sizes, (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_FALSE(lock_definitions(source->state.model.setstr_state)->lock_poisoned_seen);

    auto plain = run_loop_source("start:\n");
    EXPECT_TRUE(run_assembly_passes(plain->state, plain->sink));
    EXPECT_TRUE(plain->sink.records.empty());
}

TEST(AssembleSourceTest, MissingIncludeFailsBeforeParsing) {
    auto result = assemble_in_memory("\tnop\n\tinclude 'x.s'\n\tbogus(\n", "t.s", raw_options());
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().diagnostics.size(), 1u);
    const Diagnostic& record = result.error().diagnostics[0];
    EXPECT_EQ(record.message, "cannot find include file 'x.s'");
    EXPECT_EQ(record.file, "t.s");
    EXPECT_EQ(record.line, 2u);
    EXPECT_NE(record.col, 0u);
}

TEST(AssembleSourceTest, IncludeExpansionAloneWithTheOptions) {
    ::fs::MemFs files = ::fs::new_mem_fs();
    ASSERT_TRUE(files.create_dir_all("/p").has_value());
    const auto put = [&](const char* path, std::string_view text) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        ASSERT_TRUE(files.write_file(path, {bytes, text.size()}).has_value());
    };
    put("/p/inc.i", "* star\nx\n");
    put("/p/data.i", "%101\n");
    const AssembleOptions options;
    auto ok = expand_includes_with_options(files, " include data.i\n include inc.i\n", "/p/m.s",
                                           options);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->text, "%101\n* star\nx\n");
    EXPECT_EQ(ok->dependencies, (std::vector<std::string>{"/p/data.i", "/p/inc.i"}));

    auto failed = expand_includes_with_options(files, "a\n include gone.i\n", "/p/m.s", options);
    ASSERT_FALSE(failed.has_value());
    ASSERT_EQ(failed.error().size(), 1u);
    EXPECT_EQ(failed.error()[0].message, "cannot find include file 'gone.i'");
    EXPECT_EQ((std::tuple{failed.error()[0].file, failed.error()[0].line, failed.error()[0].col}),
              (std::tuple{std::string("/p/m.s"), 2u, 1u}));
}

TEST(AssembleSourceTest, StrictDialectMakesUnknownMnemonicsErrors) {
    AssembleOptions options = raw_options();
    options.category_levels[WarningCategory::UnknownMnemonic] = category_off;
    const std::string source = "\tfrobnicate d0\n";
    auto lenient = assemble_in_memory(source, "t.s", options);
    EXPECT_TRUE(lenient.has_value());
    options.strict_dialect = true;
    auto strict = assemble_in_memory(source, "t.s", options);
    ASSERT_FALSE(strict.has_value());
    ASSERT_FALSE(strict.error().diagnostics.empty());
    EXPECT_EQ(strict.error().diagnostics[0].category, WarningCategory::UnknownMnemonic);
    EXPECT_EQ(strict.error().diagnostics[0].severity, Severity::Error);
}

TEST(AssembleSourceTest, StrictJosyRefusesFsincosInAnyCase) {
    for (const char* spelling : {"fsincos", "FSinCos"}) {
        SCOPED_TRACE(spelling);
        AssembleOptions options = raw_options();
        options.dialect = Dialect::Josy;
        options.strict_dialect = true;
        auto result =
            assemble_in_memory(fmt::format("\t{}\tfp0,fp1:fp2\n", spelling), "t.s", options);
        ASSERT_FALSE(result.has_value());
        bool found = false;
        for (const Diagnostic& record : result.error().diagnostics) {
            found = found || (record.message == "Josy does not implement fsincos (--strict-dialect)" &&
                              record.category == WarningCategory::ParserHeuristic);
        }
        EXPECT_TRUE(found) << failure_text(result.error());
    }
}

TEST(AssembleSourceTest, OpsynSourceIsNotLowered) {
    Diagnostics sink = default_diagnostics();
    const std::string text = "\tor.l\t#0,d0\nzap\topsyn\tnop\n";
    ParsedStatements parsed = parse_dialect_text(Dialect::Devpac3, text, "t.s", sink);
    ASSERT_FALSE(sink.had_error);
    const SizeOptFlags all = 0xFFFFFFFF;
    lower_program(parsed.statements, all);
    const auto* first = body_payload<InstructionBody>(parsed.statements[0].body);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mnemonic, "or");

    ParsedStatements plain = parse_dialect_text(Dialect::Devpac3, "\tor.l\t#0,d0\n", "t.s", sink);
    lower_program(plain.statements, all);
    const auto* rewritten = body_payload<InstructionBody>(plain.statements[0].body);
    ASSERT_NE(rewritten, nullptr);
    EXPECT_NE(rewritten->mnemonic, "or");
}

TEST(AssembleSourceTest, DiagnosticLimitEndsWithTheSuppressedCount) {
    std::string source;
    for (int i = 0; i < 2100; ++i) {
        source += fmt::format("\tfrob{}\n", i);
    }
    auto result = assemble_in_memory(source, "t.s", raw_options());
    ASSERT_FALSE(result.has_value());
    const Diagnostic& last = result.error().diagnostics.back();
    EXPECT_TRUE(last.message.ends_with(" further diagnostic(s) suppressed (diagnostic limit "
                                       "reached)"))
        << last.message;
    EXPECT_EQ(last.line, 1u);
    EXPECT_EQ(last.col, 1u);
    EXPECT_EQ(last.severity, Severity::Warning);
    const std::string count = last.message.substr(0, last.message.find(' '));
    EXPECT_EQ(std::stoul(count) + result.error().diagnostics.size() - 1, 2100u);
}

TEST(AssembleSourceTest, CheckOnlyGivesNoBytes) {
    AssembleOptions options = raw_options();
    options.check_only = true;
    auto result = assemble_in_memory("\tnop\n\trts\n", "t.s", options);
    ASSERT_TRUE(result.has_value()) << failure_text(result.error());
    EXPECT_TRUE(result->bytes.empty());
}

TEST(AssembleSourceTest, AssemblesAsInstruction) {
    const AssembleOptions options = default_assemble_options();
    for (const char* word : {"VSync", "vsync", "VSYNC", "frobnicate", "xdef"}) {
        EXPECT_FALSE(assembles_as_instruction(word, options)) << word;
    }
    // Longer than any name an instruction can hold.
    EXPECT_FALSE(assembles_as_instruction(std::string(PackedText::max_length + 1, 'n'), options));
    EXPECT_TRUE(assembles_as_instruction("nop", options));
}

TEST(AssembleSourceTest, ElfObjectIsReadByAnIndependentReader) {
    if (fs::testing::find_on_path("m68k-linux-gnu-readelf").empty()) {
        GTEST_SKIP() << "m68k-linux-gnu-readelf is not installed (package "
                        "binutils-m68k-linux-gnu); skipping the peer check";
    }
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_elf;
    auto result = assemble_in_memory("start:\tnop\n\tbra\tstart\n\trts\n", "t.s", options);
    ASSERT_TRUE(result.has_value()) << failure_text(result.error());
    fs::testing::ScratchDir dir;
    dir.write("t.o", std::string(result->bytes.begin(), result->bytes.end()));
    auto run = fs::testing::run_peer({"m68k-linux-gnu-readelf", "-a", "-W", dir / "t.o"}, dir);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output.find("arning"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
}

struct ImplicitExternCase {
    const char* source;  // names the undeclared `ext` on its first line
    std::uint32_t col;   // where the message points: the name
};

// In the final pass a name that nothing defines or declares is an external:
// each reference says so at the category's level, and the object is the one
// an explicit `xref` gives.
TEST(AssembleSourceTest, UndeclaredNamesBecomeExternalsInTheFinalPass) {
    const ImplicitExternCase cases[] = {
        {"\tjsr\text\n", 6},
        {"\tmove.l\text,d0\n", 9},
        {"\tmove.l\t#ext+4,d0\n", 10},
        {"\tbsr\text\n", 6},
        {"\tbeq.w\text\n", 8},
        {"\tdbra\td0,ext\n", 10},
        {"\tjmp\text\nl:\tnop\n\tbra\tl\n", 6},
        {"\tdc.l\text\n", 7},
        {"\tlea\text(pc),a0\n", 6},
        {"\tdc.l\t4,8+ext\n", 11},
    };
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_elf;
    options.build_date = 0;
    options.build_time = 0;
    for (const ImplicitExternCase& c : cases) {
        SCOPED_TRACE(c.source);
        options.category_levels[WarningCategory::ImplicitExtern] = category_off;
        auto silent = assemble_in_memory(c.source, "t.s", options);
        ASSERT_TRUE(silent.has_value()) << failure_text(silent.error());
        EXPECT_TRUE(silent->diagnostics.empty());
        auto declared = assemble_in_memory(std::string("\txref\text\n") + c.source, "t.s",
                                           options);
        ASSERT_TRUE(declared.has_value()) << failure_text(declared.error());
        EXPECT_EQ(silent->bytes, declared->bytes);

        options.category_levels[WarningCategory::ImplicitExtern] = category_warning;
        auto warned = assemble_in_memory(c.source, "t.s", options);
        ASSERT_TRUE(warned.has_value()) << failure_text(warned.error());
        ASSERT_EQ(warned->diagnostics.size(), 1u);
        const Diagnostic& warning = warned->diagnostics[0];
        EXPECT_EQ(warning.category, WarningCategory::ImplicitExtern);
        EXPECT_EQ(warning.severity, Severity::Warning);
        EXPECT_EQ(warning.line, 1u);
        EXPECT_EQ(warning.col, c.col);
        EXPECT_EQ(warning.message,
                  "'ext' is not declared in this file \u2014 taken as an external for the "
                  "linker to resolve. If that is a typo, this is where it went wrong; if it is "
                  "deliberate, declare it with `xref ext`.");
        EXPECT_EQ(warned->bytes, silent->bytes);

        options.category_levels[WarningCategory::ImplicitExtern] = category_error;
        auto raised = assemble_in_memory(c.source, "t.s", options);
        ASSERT_FALSE(raised.has_value());
        ASSERT_EQ(raised.error().diagnostics.size(), 1u);
        EXPECT_EQ(raised.error().diagnostics[0].severity, Severity::Error);
    }
}

// Without a link step an external cannot be resolved: a raw image naming one
// fails, branches included (a branch to an undeclared name once kept a zero
// displacement without any relocation).
TEST(AssembleSourceTest, RawImagesRefuseUndeclaredNames) {
    for (const char* source : {"\tbsr\text\n", "\tbeq\text\n", "\tdbra\td0,ext\n",
                               "\tjsr\text\n", "\tdc.l\text\n"}) {
        SCOPED_TRACE(source);
        auto result = assemble_in_memory(source, "t.s", raw_options());
        ASSERT_FALSE(result.has_value());
        ASSERT_EQ(result.error().diagnostics.size(), 1u);
        EXPECT_TRUE(result.error().diagnostics[0].message.starts_with(
            "raw flat output cannot reference undefined symbol (ext)"))
            << result.error().diagnostics[0].message;
    }
    // A local label nothing defines keeps its qualified name in a data
    // relocation too; it once went out as a relocation without a symbol.
    auto local = assemble_in_memory("g:\tdc.l\t.loc\n", "t.s", raw_options());
    ASSERT_FALSE(local.has_value());
    EXPECT_TRUE(local.error().diagnostics[0].message.starts_with(
        "raw flat output cannot reference undefined symbol (g .loc)"))
        << local.error().diagnostics[0].message;
    // An undeclared branch target that no relocation can carry is an error.
    auto sum = assemble_in_memory("\tbra\text+ext2\n", "t.s", raw_options());
    ASSERT_FALSE(sum.has_value());
    EXPECT_EQ(sum.error().diagnostics[0].message,
              "branch target expression does not evaluate to an address");
}

// Names and string literals of 64 KiB and more keep their length in two
// halves: an equate, a label and a string of such lengths must give the
// bytes their short forms give, on the fast roads of plain lines (settled
// immediates, branches to known labels) and the general ones alike.
TEST(AssembleSourceTest, NamesAndStringsBeyond64KiBAssembleAsShortOnes) {
    const std::string text(0x10003, 't');
    auto source = [&text](const std::string& value, const std::string& label) {
        return fmt::format("{0}\tequ\t$1234\n\tmove.w\t#{0},d0\n\tlea\t{0}(a0),a1\n"
                           "{1}:\tbra\t{1}\n\tbeq\t{1}\n\tdc.w\t{0},{1}\n"
                           "\tdc.b\t\"{2}\"\n\teven\n",
                           value, label, text);
    };
    auto short_names = assemble_in_memory(source("v", "l"), "t.s", raw_options());
    ASSERT_TRUE(short_names.has_value()) << failure_text(short_names.error());
    // move 4, lea 4, bra 2, beq 2, two words, the string and its pad byte.
    ASSERT_EQ(short_names->bytes.size(), 4u + 4 + 2 + 2 + 4 + text.size() + 1);
    EXPECT_EQ(short_names->bytes[16 + 0x10002], 't');
    for (const std::size_t length : {std::size_t{0xFFFF}, std::size_t{0x10000}, std::size_t{0x1ABCD}}) {
        SCOPED_TRACE(length);
        const std::string value = std::string(length - 1, 'v') + "1";
        const std::string label = std::string(length - 1, 'l') + "2";
        auto long_names = assemble_in_memory(source(value, label), "t.s", raw_options());
        ASSERT_TRUE(long_names.has_value()) << failure_text(long_names.error());
        EXPECT_EQ(long_names->bytes, short_names->bytes);
    }
}

// A local label belongs to a scope of this file: no other object can define
// it, so one that nothing defines is reported at the line that names it, in
// an object and in a program's object alike, never imported under its
// qualified name. (A raw image reports it with the other names it cannot
// resolve, above.)
TEST(AssembleSourceTest, UndefinedLocalLabelsAreReportedAtTheirLine) {
    struct Case {
        std::string source;
        std::uint32_t line;
    };
    const Case cases[] = {
        {"x:\tbra.s\t.loc\n\tnop\n", 1},
        {"x:\tbra\t.loc\n\tnop\n", 1},
        {"x:\tbsr\t.loc+2\n", 1},
        {"x:\tjmp\t.loc\n", 1},
        {"x:\tlea\t.loc(pc),a0\n", 1},
        {"x:\tmove.b\t.loc(pc,d0.w),d1\n", 1},
        {"x:\tmove.l\t#.loc,d0\n", 1},
        {"x:\tdc.l\t.loc\n", 1},
        {"x:\tnop\n\tdbra\td0,.loc\n", 2},
        // Defined under another scope only.
        {"x:\n.loc:\tnop\ny:\tbra\t.loc\n", 3},
    };
    for (const std::uint8_t kind : {output_kind_elf, output_kind_gemdos}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.source);
            AssembleOptions options = default_assemble_options();
            options.output_kind = kind;
            auto result = assemble_in_memory(c.source, "t.s", options);
            ASSERT_FALSE(result.has_value());
            const std::vector<Diagnostic>& records = result.error().diagnostics;
            ASSERT_EQ(records.size(), 1u) << failure_text(result.error());
            EXPECT_EQ(records[0].message,
                      "undefined local label \u2014 a local label is scoped to its global "
                      "label, so it cannot be resolved by the linker either");
            EXPECT_EQ(records[0].severity, Severity::Error);
            EXPECT_EQ(records[0].line, c.line);
        }
    }
    // Defined, the same lines assemble.
    auto defined = assemble_in_memory("x:\tbra.s\t.loc\n.loc:\tnop\n", "t.s",
                                      default_assemble_options());
    ASSERT_TRUE(defined.has_value()) << failure_text(defined.error());
}

// A register may name a label, and a branch to it is a branch to that label;
// a register no label carries is refused, in an object as in a raw image
// (such a branch once went out as a short branch with a zero displacement,
// which the processor reads as the word form).
TEST(AssembleSourceTest, BranchesToRegistersNeedALabelOfThatName) {
    AssembleOptions object = default_assemble_options();
    for (const AssembleOptions& options : {raw_options(), object}) {
        for (const char* source : {"\tbra\td0\n\tnop\n", "\tbra.w\td7\n\tnop\n",
                                   "\tbsr\ta0\n\tnop\n", "\tbeq.s\tsp\n\tnop\n"}) {
            SCOPED_TRACE(source);
            auto result = assemble_in_memory(source, "t.s", options);
            ASSERT_FALSE(result.has_value());
            ASSERT_EQ(result.error().diagnostics.size(), 1u) << failure_text(result.error());
            EXPECT_EQ(result.error().diagnostics[0].message,
                      "branch target must be a label or expression");
        }
    }
    // The label is the register's name as written, in capitals too.
    for (const char* source : {"d0:\tnop\n\tbra\td0\n", "D0:\tnop\n\tbra\tD0\n",
                               "Sp:\tnop\n\tbra\tSp\n"}) {
        SCOPED_TRACE(source);
        auto label = assemble_in_memory(source, "t.s", raw_options());
        ASSERT_TRUE(label.has_value()) << failure_text(label.error());
        EXPECT_EQ(label->bytes, (EntryBytes{0x4E, 0x71, 0x60, 0xFC}));
    }
    for (const char* source : {"\tbra\ta1\n\tnop\na1:\tnop\n", "\tbra\tA1\n\tnop\nA1:\tnop\n"}) {
        SCOPED_TRACE(source);
        auto forward = assemble_in_memory(source, "t.s", raw_options());
        ASSERT_TRUE(forward.has_value()) << failure_text(forward.error());
        EXPECT_EQ(forward->bytes, (EntryBytes{0x60, 0x02, 0x4E, 0x71, 0x4E, 0x71}));
    }
    // Another spelling of the register than the label's is not that label.
    auto other = assemble_in_memory("D0:\tnop\n\tbra\td0\n", "t.s", raw_options());
    EXPECT_FALSE(other.has_value());
    auto imported = assemble_in_memory("\txref\td0\n\tbra\td0\n", "t.s", object);
    EXPECT_TRUE(imported.has_value()) << failure_text(imported.error());
}

// Random runs of nops with labels and bra/bsr/beq between them; the peer
// sizes unsized branches in MRI mode.
std::string random_branch_source(std::mt19937& random, int labels) {
    std::string text;
    std::uniform_int_distribution<int> run_length(0, 90);
    std::uniform_int_distribution<int> pick_label(0, labels - 1);
    std::uniform_int_distribution<int> pick_op(0, 2);
    static constexpr const char* ops[] = {"bra", "bsr", "beq"};
    for (int label = 0; label < labels; ++label) {
        text += fmt::format("L{}:\n", label);
        text += nops(1 + run_length(random));
        for (int branch = 0; branch < 3; ++branch) {
            text += fmt::format("\t{}\tL{}\n\tnop\n", ops[pick_op(random)], pick_label(random));
        }
    }
    return text + "\trts\n";
}

TEST(AssembleSourceTest, BranchBytesAgreeWithAnIndependentAssembler) {
    for (const char* tool : {"m68k-linux-gnu-as", "m68k-linux-gnu-objcopy"}) {
        if (fs::testing::find_on_path(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed (package binutils-m68k-linux-gnu); "
                         << "skipping the peer check";
        }
    }
    std::mt19937 random(23);
    fs::testing::ScratchDir dir;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::string source = random_branch_source(random, 12);
        auto ours = assemble_in_memory(source, "t.s", raw_options());
        ASSERT_TRUE(ours.has_value()) << failure_text(ours.error());
        EXPECT_FALSE(mentions_internal(ours->diagnostics));
        dir.write("t.s", source);
        auto as = fs::testing::run_peer(
            {"m68k-linux-gnu-as", "-M", "-m68000", "-o", dir / "t.o", dir / "t.s"}, dir);
        ASSERT_EQ(as.exit_code, 0) << as.output;
        auto copy = fs::testing::run_peer({"m68k-linux-gnu-objcopy", "-O", "binary", "-j", ".text",
                                           dir / "t.o", dir / "t.bin"},
                                          dir);
        ASSERT_EQ(copy.exit_code, 0) << copy.output;
        const std::string theirs = dir.read("t.bin");
        EXPECT_EQ(std::string(ours->bytes.begin(), ours->bytes.end()), theirs);
    }
}

// Lines of the benchmark's plain shape: a label every ten lines, kept
// bytes, displacements, branches to labels near by.
std::string plain_groups(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += fmt::format(
            "p{}:\tmove.l\td{},d{}\n\tadd.w\td2,d3\n\tlea\t{}(a{}),a1\n\tmoveq\t#{},d4\n"
            "\tsub.l\t#{},d5\n\tcmp.w\t#0,d6\n\tmove.l\t#0,a2\n\tbra\tp{}\n\tbeq.w\tp{}\n"
            "\tjsr\tp{}\n",
            i, i % 8, (i + 1) % 8, i * 2 % 120 + 2, i % 7, i % 100, 1000 + i, i + 1,
            i > 0 ? i - 1 : 0, i + 2);
    }
    return text;
}

// Label-less lines whose bytes pass 1 keeps: the while-parsed pass takes
// them out of the list, and the final pass emits their bytes where they
// stood.
std::string settled_lines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += fmt::format("\tmoveq\t#{},d{}\n\tadd.w\td{},d{}\n\tlea\t{}(a{}),a1\n"
                            "\tmove.w\t(a0)+,d7\n",
                            i % 100, i % 8, (i + 1) % 8, (i + 3) % 8, i * 2 % 120, i % 7);
    }
    return text;
}

// Lines of the benchmark's stress shape: equates, macro calls, REPT
// blocks and data beside labelled lines, branches and kept bytes; the
// macros of `defining_head` come first.
const std::string defining_head =
    "\ttext\n_start:\nadd2\tmacro\n\tadd.l\t\\1,\\2\n\taddq.w\t#\\3,\\2\n\tendm\n"
    "copy2\tmacro\n\tmove.w\t\\1(a0),\\2(a1)\n\tlea\t\\3(a1),a1\n\tendm\n";

std::string defining_groups(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += fmt::format(
            "e{0}\tequ\t{1}\ns{0}:\tadd2\td{2},d{3},{4}\n\tcopy2\t{5},{6},{4}\n"
            "\tmove.w\t#e{0},d0\n\tbra\ts{7}\n\tbne\ts{8}\n\trept\t2\n\tmove.w\t(a0)+,(a1)+\n"
            "\tadd.w\td0,d1\n\tendr\n\tcmp.l\t#e{0},d{2}\n\tbeq\ts{7}\n\tdc.l\ts{7}\n",
            i, i * 3, i % 8, (i + 3) % 8, i % 8 + 1, i * 2 % 100, i * 2 % 100 + 10, i + 1,
            i > 0 ? i - 1 : 0);
        text += settled_lines(i, 2);
    }
    return text;
}

// A source of more statements than the parse shows pass 1 at once: pass 1
// of the first attempt runs while it is parsed. Whatever the source holds,
// the outcome is the one of the whole parse first (where operands are not
// given back, or where a statement at the end leaves pass 1 to run after
// the parse).
TEST(AssembleSourceTest, PassOneWhileParsedGivesTheOutcomeOfTheWholeParse) {
    const std::string head = "\ttext\n_start:\n";
    const std::string tail = "p700:\tnop\np701:\tnop\np702:\trts\n";
    struct Case {
        const char* name;
        std::string source;
    };
    const Case cases[] = {
        {"plain lines", head + plain_groups(0, 700) + tail},
        {"messages of pass 1 before and after the parse first shows it",
         head + plain_groups(0, 10) + "\tmoveq\t#300,d0\n\tfoo\td0\n" + plain_groups(10, 490) +
             "\tmoveq\t#-200,d1\n\tbra.s\tp1\n" + plain_groups(500, 200) + tail},
        {"an END before the last lines",
         head + plain_groups(0, 600) + "\tend\n\tfoo\td0\n" + plain_groups(600, 100) + tail},
        {"a macro defined after pass 1 began",
         head + plain_groups(0, 500) + "m1\tmacro\n\tmoveq\t#\\1,d0\n\tendm\n\tm1\t5\n" +
             plain_groups(500, 200) + tail},
        {"a macro before the parse first shows the list, then runs of plain lines past two "
         "showings",
         head + "m1\tmacro\n\tmoveq\t#\\1,d0\n\tendm\n\tm1\t5\n" + plain_groups(0, 1000) +
             "p1000:\tnop\np1001:\tnop\np1002:\trts\n"},
        {"a register name defined after pass 1 began",
         head + plain_groups(0, 500) + "cnt\tequr\td3\n\tmove.l\tcnt,d1\n" +
             plain_groups(500, 200) + tail},
        {"an equate after pass 1 began",
         head + plain_groups(0, 500) + "e1\tequ\t3\n\tmoveq\t#e1,d0\n" + plain_groups(500, 200) +
             tail},
        {"an equate after pass 1 began, then runs of plain lines past three showings",
         head + plain_groups(0, 500) + "e1\tequ\t3\n\tmoveq\t#e1,d0\n" + plain_groups(500, 800) +
             "p1300:\tnop\np1301:\tnop\np1302:\trts\n"},
        {"a label's name set again after pass 1 began",
         head + plain_groups(0, 500) + "p3\tset\t7\n\tmoveq\t#p3,d0\n" +
             plain_groups(500, 200) + tail},
        {"an equate of labels after pass 1 began",
         head + plain_groups(0, 500) + "gap\tequ\tp400-p3\n\tmove.w\t#gap,d0\n" +
             plain_groups(500, 200) + tail},
        {"a label assigned after pass 1 began",
         head + plain_groups(0, 500) + "e1:\tnop\ne1\tset\t3\n\tmoveq\t#e1,d0\n" +
             plain_groups(500, 200) + tail},
        {"a parse error after pass 1 began",
         head + plain_groups(0, 500) + "\tmove.l\t(a0,d0\n" + plain_groups(500, 200) + tail},
        {"a branch to a label never defined",
         head + plain_groups(0, 699) + "\tbra\tnowhere\n" + plain_groups(699, 1) + tail},
        {"runs of label-less settled lines longer than a showing, with branches over them",
         head + "\tbra\tfar\n\tbsr.w\tmid\n" + settled_lines(0, 1200) + "mid:\tnop\n" +
             settled_lines(1200, 900) + "\tbeq\tmid\n\tbra.s\tnear\n" + settled_lines(0, 3) +
             "near:\tjsr\tmid\nfar:\tbsr\tmid\n" + plain_groups(0, 300) + tail},
        {"settled lines first and last, with no label after them",
         "\ttext\n" + settled_lines(0, 2000) + "_start:\tbra\t_start\n" + settled_lines(0, 2000)},
        {"settled lines in the data section between settled lines in the text section",
         head + settled_lines(0, 1500) + "\tdata\n" + settled_lines(0, 1500) + "\ttext\n" +
             settled_lines(0, 1500) + "\tbra\t_start\n" + plain_groups(0, 100) + tail},
        {"branches to a label defined more than a showing later",
         head + "\tbra\tlater\n\tbsr\tlater\n" + settled_lines(0, 1100) + "\tbne\tlater\n" +
             settled_lines(0, 1100) + "later:\tnop\n" + settled_lines(0, 100) +
             "\tbra\tlater\n" + plain_groups(0, 100) + tail},
        {"a branch to a name never defined after runs of dropped lines",
         head + settled_lines(0, 2100) + "\tbsr\tnowhere\n\tbra\t_start\n" +
             plain_groups(0, 100) + tail},
        {"branches in the data section, sized branches and a branch to the line after it",
         head + plain_groups(0, 300) + "\tdata\nd0:\tbra\td1\n\tbsr\td1\nd1:\tnop\n" +
             "\tbeq\td0\n" + settled_lines(0, 10) + "\ttext\n\tbsr\tnext\nnext:\tnop\n" +
             "\tbra.s\tnext\n\tbra.w\tnext\n\tbhi.b\tnext\n" +
             plain_groups(300, 400) + tail},
        {"branches to the line after them among dropped lines",
         head + settled_lines(0, 1300) + "\tbra\tx1\nx1:\tnop\n\tbeq\tx2\nx2:\tbsr\tx3\nx3:\n" +
             "\tjmp\tx4\nx4:\tbra\tx5\n\tbra\tx5\nx5:\tnop\n" + plain_groups(0, 100) + tail},
        {"instructions the target lacks between settled lines",
         head + settled_lines(0, 1200) + "\textb.l\td0\n\tbkpt\t#1\n" + settled_lines(1200, 900) +
             "\tmuls.l\td1,d2\n" + settled_lines(0, 2000) + tail},
        {"macros, equates, REPT blocks and data first, then every kind past several showings",
         defining_head + defining_groups(0, 420) + "s420:\tnop\n\trts\n"},
        {"REPT blocks of definitions and equates of labels among dropped lines",
         defining_head + settled_lines(0, 1100) + "\trept\t1\ncnt\tset\t5\n\tendr\n" +
             defining_groups(0, 100) + "\trept\t1\nstep\tset\ts150-s3\n\tendr\n" +
             settled_lines(0, 200) + defining_groups(100, 100) +
             settled_lines(0, 1100) + "gap\tequ\ts150-s3\n\tmove.w\t#cnt+step,d0\n" +
             "\tmove.w\t#gap,d1\n" + defining_groups(200, 220) + "s420:\tnop\n\trts\n"},
        {"branches in a REPT body to the line after them, after dropped lines",
         defining_head + settled_lines(0, 1300) +
             "\trept\t1\n\tbsr.s\tin1\nin1:\tnop\n\tbsr\tin2\nin2:\tnop\n\tendr\n" +
             defining_groups(0, 300) + "s300:\tnop\n\trts\n"},
        {"a macro body that names a register, after definitions",
         defining_head + defining_groups(0, 300) + "m3\tmacro\nr1\tequr\td3\n\tendm\n" +
             defining_groups(300, 100) + "s400:\tnop\n\trts\n"},
        {"conditionals, assignments, space, alignment and symbol attributes among definitions",
         defining_head + "\txdef\t_start\n\txref\tfar_away\ncount\tset\t0\n" +
             defining_groups(0, 150) + "\tifne\te3\n\tnop\n\telse\n\tbra\ts2\n\tendc\n" +
             "count\tset\tcount+1\nbuf:\n\tds.b\t3\n\teven\n\tdcb.w\t2,count\n" +
             "\tcnop\t0,4\n\tjsr\tfar_away\n" + settled_lines(0, 400) +
             "\tifeq\tcount-1\n\tirp\treg,d0,d1\n\tmove.l\treg,-(sp)\n\tendr\n\tendc\n" +
             defining_groups(150, 150) + "\tifd\tnever_defined\n\tillegal\n\tendc\n" +
             defining_groups(300, 100) + "s400:\tnop\n\trts\n"},
        {"a synonym after pass 1 began with definitions",
         defining_head + defining_groups(0, 300) + "fetch\topsyn\tmove\n\tfetch.l\td0,d1\n" +
             defining_groups(300, 100) + "s400:\tnop\n\trts\n"},
        {"a REPT body that sets a label's name, after definitions",
         defining_head + defining_groups(0, 300) + "x3:\tnop\n\trept\ts305-s300\n" +
             "x3\tset\tx3+2\n\tendr\n\tmove.w\t#x3,d0\n" + defining_groups(300, 100) +
             "s400:\tnop\n\trts\n"},
        {"messages of lines between runs of dropped lines",
         head + settled_lines(0, 2000) + "\tmoveq\t#300,d0\n" + settled_lines(0, 2000) +
             "\tbra.s\t_start\n" + settled_lines(0, 100) + tail},
    };
    std::size_t row = 0;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // With no timing hook, as the program runs, the final pass emits
        // runs of kept bytes, and the statements pass 1 took out of the list.
        for (const bool timed : {true, false}) {
            if (fs::testing::sampled_out(row++, 4)) {
                continue;
            }
            SCOPED_TRACE(timed ? "timing hook" : "no timing hook");
            AssembleOptions options = default_assemble_options();
            options.output_kind = output_kind_elf;
            options.build_date = 0;
            options.build_time = 0;
            if (!timed) {
                options.timing_hook = nullptr;
            }
            const std::string streamed = testing_support::assembly_outcome(item.source, options);
            // An include folder named at the end is of a kind pass 1 does
            // not run while the source is parsed: the attempt starts over
            // once the parse ends.
            EXPECT_EQ(streamed, testing_support::assembly_outcome(
                                    item.source + "\tincdir\t\".\"\n", options));
            options.statement_path_only = true;
            EXPECT_EQ(streamed, testing_support::assembly_outcome(item.source, options));
        }
    }
}

// An equate that names a label defined later, as disassemblies write them
// near the top, costs no second assembly: pass 1 leaves it to replay, and
// the lines whose operands it gave back are not needed again. The bytes
// are those of the statement path, which gives nothing back.
TEST(AssembleSourceTest, EquatesOfLaterLabelsAssembleInOneAttempt) {
    const std::string head = "\ttext\n_start:\n";
    const std::string tail = "p700:\tnop\np701:\tnop\np702:\trts\n";
    struct Case {
        const char* name;
        std::string source;
    };
    const Case cases[] = {
        {"an EQU near the top", "\ttext\nzz\tequ\tp5-4\n_start:\n" + plain_groups(0, 700) + tail},
        {"a SET near the top", "\ttext\nzz\tset\tp5-4\n_start:\n" + plain_groups(0, 700) + tail},
        {"an = near the top", "\ttext\nzz\t=\tp5-4\n_start:\n" + plain_groups(0, 700) + tail},
        {"equates near the top read further down",
         "\ttext\nz1\tequ\tp600-p5\nz2\tequ\tp300+8\n_start:\n" + plain_groups(0, 400) +
             "\tmove.w\t#z1,d0\n\tmove.l\t#z2,d1\n\tjsr\tz2\n" + plain_groups(400, 300) + tail},
        {"an EQU after pass 1 began with labels alone",
         head + plain_groups(0, 500) + "zz\tequ\tp600-4\n" + plain_groups(500, 200) + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssembleOptions options = testing_support::object_options(m68k::CpuKind::M68000,
                                                                  Dialect::Vasm);
        options.timing_hook = nullptr;
        auto result = assemble_in_memory(c.source, "t.s", options);
        ASSERT_TRUE(result.has_value())
            << testing_support::message_text(result.error().diagnostics);
        EXPECT_EQ(result->attempts, 1u);
        const std::string outcome = testing_support::assembly_outcome(c.source, options);
        options.statement_path_only = true;
        EXPECT_EQ(outcome, testing_support::assembly_outcome(c.source, options));
    }
}

// A call to a label more than 32 KB back, and an IF on labels defined later,
// cost no second assembly either: the far call keeps its statement and its
// long form, and the run the condition adds goes on over the statements
// read anew. The bytes are those of the statement path, which gives nothing
// back.
TEST(AssembleSourceTest, FarCallsBackAndConditionsOnLaterLabelsAssembleInOneAttempt) {
    const std::string body = "far:\tnop\n\tds.b\t40000\n" + plain_groups(0, 700) +
                             "p700:\tnop\np701:\tnop\np702:\tnop\n";
    struct Case {
        const char* name;
        m68k::CpuKind cpu;
        std::string source;
        // The output's first bytes (its last ones for a call).
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"a JSR", m68k::CpuKind::M68000, "\ttext\n_start:\n" + body + "\tjsr\tfar\n",
         {0x4E, 0x71, 0x4E, 0xB9, 0, 0, 0, 0}},
        {"a JMP", m68k::CpuKind::M68000, "\ttext\n_start:\n" + body + "\tjmp\tfar\n",
         {0x4E, 0x71, 0x4E, 0xF9, 0, 0, 0, 0}},
        {"a JSR for the 68030", m68k::CpuKind::M68030,
         "\ttext\n_start:\n" + body + "\tjsr\tfar\n", {0x4E, 0x71, 0x4E, 0xB9, 0, 0, 0, 0}},
        {"an IF on the difference of two later labels", m68k::CpuKind::M68000,
         "\ttext\n_start:\n\tifne\tp600-p4\n\tmoveq\t#1,d0\n\tendc\n" + body +
             "\tmoveq\t#2,d0\n",
         {0x70, 0x01, 0x4E, 0x71, 0x00, 0x00}},
        {"an IF on one later label", m68k::CpuKind::M68000,
         "\ttext\n_start:\n\tifne\tp5-_start\n\tmoveq\t#1,d0\n\tendc\n" + body +
             "\tmoveq\t#2,d0\n",
         {0x70, 0x01, 0x4E, 0x71, 0x00, 0x00}},
    };
    for (const Dialect dialect : {Dialect::Vasm, Dialect::Devpac3}) {
        for (std::size_t row = 0; row < std::size(cases); ++row) {
            // Under the sanitizers each dialect takes every other case.
            if (fs::testing::sampled_out(row, 2, dialect == Dialect::Devpac3)) continue;
            const Case& c = cases[row];
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(static_cast<int>(dialect));
            AssembleOptions options = raw_options();
            options.cpu = c.cpu;
            options.dialect = dialect;
            options.timing_hook = nullptr;
            auto result = assemble_in_memory(c.source, "t.s", options);
            ASSERT_TRUE(result.has_value())
                << testing_support::message_text(result.error().diagnostics);
            EXPECT_EQ(result->attempts, 1u);
            const std::vector<std::uint8_t>& bytes = result->bytes;
            const auto count = static_cast<std::ptrdiff_t>(c.bytes.size());
            ASSERT_GE(bytes.size(), c.bytes.size());
            const bool call = c.source.ends_with("far\n");
            EXPECT_EQ(call ? std::vector<std::uint8_t>(bytes.end() - count, bytes.end())
                           : std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + count),
                      c.bytes);
            const std::string outcome = testing_support::assembly_outcome(c.source, options);
            options.statement_path_only = true;
            EXPECT_EQ(outcome, testing_support::assembly_outcome(c.source, options));
        }
    }
}

// A condition on labels defined later that comes after pass 1 gave operands
// back costs no second assembly either: the passes that run again take the
// given-back lines from their kept bytes. The bytes are those of the
// source with the arm the condition takes written out, and the statement
// path's, which gives nothing back.
TEST(AssembleSourceTest, ConditionsOnLaterLabelsAfterOperandsWentBackAssembleInOneAttempt) {
    const std::string head = "\ttext\n_start:\n";
    const std::string tail = "p700:\tnop\np701:\tnop\np702:\trts\n";
    const std::string before = head + plain_groups(0, 500);
    const std::string after = plain_groups(500, 200) + tail;
    const std::string one = "\tmoveq\t#1,d0\n";
    const std::string two = "\tmoveq\t#2,d0\n";
    struct Case {
        const char* name;
        // The lines between the first 500 groups and the rest, with the
        // condition, and with the arm it takes written out.
        std::string lines;
        std::string taken;
        Dialect dialect = Dialect::Vasm;
    };
    const Case cases[] = {
        {"IFNE", "\tifne\tp600-p4\n" + one + "\tendc\n", one},
        {"IFNE under Devpac", "\tifne\tp600-p4\n" + one + "\tendc\n", one, Dialect::Devpac3},
        {"IFEQ with an ELSE", "\tifeq\tp600-p4\n" + one + "\telse\n" + two + "\tendc\n", two},
        {"IFEQ with an ELSE under Devpac",
         "\tifeq\tp600-p4\n" + one + "\telse\n" + two + "\tendc\n", two, Dialect::Devpac3},
        {"IFGT", "\tifgt\tp600-p4\n" + one + two + "\tendc\n", one + two},
        {"IFLT, not taken", "\tiflt\tp600-p4\n" + one + "\tendc\n", ""},
        {"IF on a comparison", "\tif\tp600>p4\n" + one + "\telse\n" + two + "\tendif\n", one},
        {"an IF in a macro's expansion",
         "m1\tmacro\n\tifne\t\\1\n" + one + "\tendc\n\tendm\n\tm1\tp600-p4\n", one},
        {"an IF in a REPT body", "\trept\t2\n\tifne\tp600-p4\n" + one + "\tendc\n\tendr\n",
         one + one},
        {"two IFs, one nested in the other's arm",
         "\tifne\tp600-p4\n" + one + "\tifeq\tp650-p600\n\tnop\n\tendc\n\tendc\n" +
             "\tifne\tp650-p600\n" + two + "\tendc\n",
         one + two},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssembleOptions options = raw_options();
        options.dialect = c.dialect;
        options.timing_hook = nullptr;
        const std::string source = before + c.lines + after;
        auto result = assemble_in_memory(source, "t.s", options);
        ASSERT_TRUE(result.has_value())
            << testing_support::message_text(result.error().diagnostics);
        EXPECT_EQ(result->attempts, 1u);
        auto written_out = assemble_in_memory(before + c.taken + after, "t.s", options);
        ASSERT_TRUE(written_out.has_value());
        EXPECT_EQ(result->bytes, written_out->bytes);
        const std::string outcome = testing_support::assembly_outcome(source, options);
        options.statement_path_only = true;
        EXPECT_EQ(outcome, testing_support::assembly_outcome(source, options));
    }
}

// Settled lines with labels: the while-parsed pass takes them out of the
// list too, and the final pass binds their labels from records of their
// own where the statements stood.
std::string labelled_lines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += fmt::format("l{0}:\tmoveq\t#{1},d{2}\n.in:\tadd.w\td{2},d{3}\n"
                            "1$:\tlea\t{4}(a{5}),a1\n\tbra\t.in\n\tbne\t1$\n"
                            "\tmove.w\t(a0)+,d7\n",
                            i, i % 100, i % 8, (i + 3) % 8, i * 2 % 120, i % 7);
    }
    return text;
}

// The whole outcome of an assembly over `files`: bytes, then every message
// with its file, line and column.
std::string outcome_over(const std::string& source, const AssembleOptions& options,
                         const ::fs::MemFs& files) {
    auto result = assemble_source(source, "main.s", options, files);
    if (!result) {
        return "failed\n" + failure_text(result.error());
    }
    std::string text;
    for (std::uint8_t byte : result->bytes) {
        text += fmt::format("{:02X}", byte);
    }
    text += "\n";
    for (const Diagnostic& record : result->diagnostics) {
        text += fmt::format("{}:{}:{}: {}\n", record.file, record.line, record.col,
                            record.message);
    }
    return text;
}

// The options the tests of statements taken out of the list compare under:
// an ELF object, a fixed build date and no timing hook.
AssembleOptions dropping_options() {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_elf;
    options.build_date = 0;
    options.build_time = 0;
    options.timing_hook = nullptr;
    return options;
}

// The outcome of `source` with statements taken out of the list while it is
// parsed, checked equal to the outcome with every statement kept; returned.
std::string expect_dropped_as_kept(const std::string& source, AssembleOptions options,
                                   const ::fs::MemFs& files) {
    const std::string dropped = outcome_over(source, options, files);
    options.statement_path_only = true;
    EXPECT_EQ(dropped, outcome_over(source, options, files));
    return dropped;
}

// Labelled lines whose bytes pass 1 kept leave the list as label-less ones
// do; the bytes, symbols and messages are those of the assembly that keeps
// every statement, whatever the labels are and wherever they stand.
TEST(AssembleSourceTest, DroppedLabelledLinesBindTheirLabelsWhereTheyStood) {
    const std::string head = "\ttext\n_start:\n";
    const std::string tail = "\tnop\n\trts\n";
    const std::string long_name(70000, 'q');
    struct Case {
        const char* name;
        std::string source;
        std::string part;  // part.s, which the source may include
    };
    const Case cases[] = {
        {"global labels with local labels and branches to them after each",
         head + labelled_lines(0, 800) + tail, ""},
        {"labels among label-less lines and branches to labels already bound",
         head + settled_lines(0, 600) + labelled_lines(0, 300) + "\tbra\tl5\n\tbsr\tl7\n" +
             settled_lines(0, 600) + labelled_lines(300, 300) + tail,
         ""},
        {"exported labels, labels without a colon and labels on a line of their own",
         head + labelled_lines(0, 300) + "x1::\tmoveq\t#1,d0\nx2\tmoveq\t#2,d1\nx3:\n"
             "\tmoveq\t#3,d2\nx4:\nx5:\tmoveq\t#4,d3\n" + labelled_lines(300, 500) +
             "\tbra\tx3\n\tbra\tx5\n" + tail,
         ""},
        {"a label that names a macro defined before it, and one defined after it",
         head + "m1\tmacro\n\tnop\n\tendm\n" + labelled_lines(0, 400) +
             "m1:\tmoveq\t#1,d0\nm2:\tmoveq\t#2,d0\n" + labelled_lines(400, 300) +
             "m2\tmacro\n\tnop\n\tendm\n\tm2\n" + labelled_lines(700, 100) + tail,
         ""},
        {"a label defined twice, far apart",
         head + labelled_lines(0, 400) + labelled_lines(10, 1) + labelled_lines(400, 400) + tail,
         ""},
        {"labels after a byte that leaves the location odd",
         head + labelled_lines(0, 400) + "\tdc.b\t1\nodd:\tmoveq\t#1,d0\n" +
             labelled_lines(400, 300) + "\tdc.b\t2\n" + labelled_lines(700, 100) + tail,
         ""},
        {"labels in the data section between labels in the text section",
         head + labelled_lines(0, 400) + "\tdata\n" + labelled_lines(400, 200) + "\ttext\n" +
             labelled_lines(600, 300) + "\tbss\nb1:\tds.l\t1\n\ttext\n" + tail,
         ""},
        {"a label of a name too long for the record",
         head + labelled_lines(0, 400) + long_name + ":\tmoveq\t#1,d0\n\tbra\t" + long_name +
             "\n" + labelled_lines(400, 400) + tail,
         ""},
        {"labels of an included file, one of them defined again there, with messages after",
         head + labelled_lines(0, 400) + "\tinclude\t\"part.s\"\n\tmoveq\t#300,d0\n" +
             labelled_lines(600, 300) + "\tmoveq\t#-200,d1\n" + tail,
         labelled_lines(400, 200) + labelled_lines(450, 1) + "\tmoveq\t#500,d2\n"},
        {"lines without operands, with labels and without, among labelled lines",
         head + labelled_lines(0, 400) + "n1:\tnop\n\tnop\n\trts\nn2:\tillegal\n\treset\n" +
             "\tbra\tn1\n" + labelled_lines(400, 400) + "\tbsr\tn2\n" + tail,
         ""},
        // A label alone binds where it stands, unless it names a macro it
        // calls there.
        {"labels alone on their lines: local, exported, and naming macros before and after",
         head + "m1\tmacro\n\tdc.b\t1\n\tendm\n" + labelled_lines(0, 400) +
             "a1:\n.a2:\n\tbra\t.a2\na3::\nm1:\n\tmoveq\t#1,d0\nm2\n" + labelled_lines(400, 300) +
             "m2\tmacro\n\tdc.w\t2\n\tendm\nm2\nm1\n\teven\n" + labelled_lines(700, 100) +
             "\tbra\ta1\n\tbra\tm2\n" + tail,
         ""},
        {"labels of an included file included twice",
         head + labelled_lines(0, 400) + "\tinclude\t\"part.s\"\n" + labelled_lines(600, 300) +
             "\tinclude\t\"part.s\"\n" + tail,
         "\tmoveq\t#1,d0\n.in:\tmoveq\t#2,d0\n\tbra\t.in\n" + settled_lines(0, 300)},
    };
    for (const Dialect dialect : {Dialect::Vasm, Dialect::Devpac3}) {
        for (std::size_t row = 0; row < std::size(cases); ++row) {
            // Under the sanitizers each dialect takes every other case.
            if (fs::testing::sampled_out(row, 2, dialect == Dialect::Devpac3)) continue;
            const Case& item = cases[row];
            SCOPED_TRACE(item.name);
            SCOPED_TRACE(static_cast<int>(dialect));
            ::fs::MemFs files = ::fs::new_mem_fs();
            const std::vector<std::uint8_t> part(item.part.begin(), item.part.end());
            ASSERT_TRUE(files.write_file("part.s", part).has_value());
            AssembleOptions options = dropping_options();
            options.dialect = dialect;
            expect_dropped_as_kept(item.source, options, files);
        }
    }
}

// Equates of numbers written out among settled lines, and lines that read
// them.
std::string equate_lines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += fmt::format("v{0}\tequ\t{1}\n\tmove.w\t#v{0},d{2}\n\tadd.w\td{2},d{3}\n"
                            "\tlea\tv{0}(a{4}),a1\n",
                            i, i * 7 % 3000, i % 8, (i + 1) % 8, i % 7);
    }
    return text;
}

// Equates the while-parsed pass takes out of the list are made again and
// run where they stood: the bytes, symbols and messages are those of the
// assembly that keeps every statement, whatever else defines or reads the
// names.
TEST(AssembleSourceTest, DroppedEquatesDefineTheirNamesWhereTheyStood) {
    const std::string head = "\ttext\n_start:\n";
    const std::string tail = "\tnop\n\trts\n";
    const std::string long_comment(300, 'c');
    struct Case {
        const char* name;
        std::string source;
        std::string part;  // part.s, which the source may include
    };
    const Case cases[] = {
        {"equates between lines that read them", head + equate_lines(0, 1200) + tail, ""},
        {"equates read before they are defined, and among labelled lines",
         head + "\tmove.w\t#v900,d0\n\tmove.l\t#v1100+2,d1\n" + equate_lines(0, 600) +
             labelled_lines(0, 200) + equate_lines(600, 600) + tail,
         ""},
        {"a name defined again with its value and with another, and over a label",
         head + equate_lines(0, 600) + "v5\tequ\t35\nv6\tequ\t1\nl3\tequ\t4\n" +
             labelled_lines(0, 10) + "l4\tequ\t4\n" + equate_lines(600, 600) + tail,
         ""},
        {"exported and imported names, and numbers of every width",
         head + "\txdef\tw1\n\txref\tw2\n" + equate_lines(0, 600) +
             "w1\tequ\t70000\nw2\tequ\t5\nw3\tequ\t4294967296\nw4\tequ\t"
             "9223372036854775807\nw5\tequ\t000012\n\tmove.l\t#w1+w3+w4+w5,d0\n" +
             equate_lines(600, 600) + tail,
         ""},
        {"equates with comments after them, short and long",
         head + equate_lines(0, 600) + "c1\tequ\t3\t; three\nc2\tequ\t4 ; " + long_comment +
             "\n\tmove.w\t#c1+c2,d0\n" + equate_lines(600, 600) + tail,
         ""},
        {"an equate after a byte that leaves the location odd, and in the data section",
         head + equate_lines(0, 600) + "\tdc.b\t1\nodd\tequ\t3\n\teven\n\tdata\n" +
             equate_lines(600, 200) + "\ttext\n" + equate_lines(800, 400) + tail,
         ""},
        {"equates of an included file, with messages after them",
         head + equate_lines(0, 600) + "\tinclude\t\"part.s\"\n\tmoveq\t#300,d0\n" +
             equate_lines(900, 300) + "\tmoveq\t#i2,d1\n" + tail,
         equate_lines(600, 300) + "i1\tequ\t7\ni2\tequ\t400\n\tmoveq\t#i1+i2,d2\n"},
    };
    for (const Dialect dialect : {Dialect::Vasm, Dialect::Devpac3}) {
        for (std::size_t row = 0; row < std::size(cases); ++row) {
            // Under the sanitizers each dialect takes every other case.
            if (fs::testing::sampled_out(row, 2, dialect == Dialect::Devpac3)) continue;
            const Case& item = cases[row];
            SCOPED_TRACE(item.name);
            SCOPED_TRACE(static_cast<int>(dialect));
            ::fs::MemFs files = ::fs::new_mem_fs();
            const std::vector<std::uint8_t> part(item.part.begin(), item.part.end());
            ASSERT_TRUE(files.write_file("part.s", part).has_value());
            AssembleOptions options = dropping_options();
            options.dialect = dialect;
            expect_dropped_as_kept(item.source, options, files);
        }
    }
}

// DC statements of one name the while-parsed pass takes out of the list
// are made again and run where they stood: the bytes, relocations, symbols
// and messages are those of the assembly that keeps every statement,
// whatever the name is and wherever it points.
TEST(AssembleSourceTest, DroppedDataStatementsRunWhereTheyStood) {
    const std::string head = "\ttext\n_start:\n";
    const std::string tail = "\tnop\n\trts\n";
    const auto data_lines = [](int first, int count, const char* size) {
        std::string text;
        for (int i = first; i < first + count; ++i) {
            text += fmt::format("\tdc{0}\tl{1}\n\tmoveq\t#{2},d0\n\tdc{0}\tl{3}\n", size,
                                i + 1, i % 100, i > 0 ? i - 1 : 0);
        }
        return text;
    };
    struct Case {
        const char* name;
        std::string source;
    };
    const Case cases[] = {
        {"longs of labels before and after them",
         head + labelled_lines(0, 300) + data_lines(0, 300, ".l") + labelled_lines(300, 300) +
             tail},
        {"words, and sizes left to the default",
         head + data_lines(0, 200, ".w") + labelled_lines(0, 400) + data_lines(0, 200, "") +
             labelled_lines(400, 200) + tail},
        {"bytes and other sizes, which stay",
         head + data_lines(0, 300, ".b") + labelled_lines(0, 300) + "\teven\n" +
             data_lines(0, 100, ".s") + labelled_lines(300, 300) + tail},
        {"names never defined, imported and exported, local and of equates",
         head + "\txref\tfar\n\txdef\tl3\n" + labelled_lines(0, 300) +
             "\tdc.l\tfar\n\tdc.l\tnowhere\n\tdc.l\tl3\n\tdc.l\t.in\n\tdc.w\tv3\n" +
             equate_lines(0, 200) + "\tdc.w\tv150\n\tdc.l\tv199\n" + labelled_lines(300, 300) +
             tail},
        {"a word too far for its value, and data in other sections",
         head + labelled_lines(0, 300) + "\tdc.w\tbig\nbig\tequ\t70000\n\tdata\n" +
             data_lines(0, 200, ".l") + "\ttext\n" + data_lines(200, 200, ".l") +
             labelled_lines(300, 300) + tail},
    };
    for (const Dialect dialect : {Dialect::Vasm, Dialect::Devpac3}) {
        for (std::size_t row = 0; row < std::size(cases); ++row) {
            // Under the sanitizers each dialect takes every other case.
            if (fs::testing::sampled_out(row, 2, dialect == Dialect::Devpac3)) continue;
            const Case& item = cases[row];
            SCOPED_TRACE(item.name);
            SCOPED_TRACE(static_cast<int>(dialect));
            const ::fs::MemFs files = ::fs::new_mem_fs();
            AssembleOptions options = dropping_options();
            options.dialect = dialect;
            expect_dropped_as_kept(item.source, options, files);
        }
    }
}

// Macros whose labels and values are made of the expansion counter, for
// reading it after statements taken out of the list.
const std::string counter_macros =
    "u1\tmacro\nu\\@:\tmoveq\t#1,d0\n\tbra\tu\\@\n\tendm\n"
    "u2\tmacro\n\tmove.l\t#\\@,d0\n\tendm\n";

// Calls of the macros of `defining_head` between settled lines, some of
// them labelled: their expansions keep bytes and nothing else.
std::string call_lines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += fmt::format("c{0}:\tadd2\td{1},d{2},{3}\n\tcopy2\t{4},{5},{3}\n"
                            "\tadd2\t#{6},d{1},1\n\tmoveq\t#{6},d{1}\n",
                            i, i % 8, (i + 3) % 8, i % 8 + 1, i * 2 % 100, i * 2 % 100 + 10,
                            i % 50);
        text += settled_lines(i, 1);
    }
    return text;
}

// Macro calls whose expansions pass 1 found to keep bytes and nothing else
// are taken out of the list; the final pass counts each expansion where
// the call stood: the bytes, symbols and messages are those of the
// assembly that keeps every statement, whatever reads the count of
// expansions after them, whatever else the calls' neighbours or their
// expansions do, and wherever a message falls.
TEST(AssembleSourceTest, DroppedMacroCallsCountTheirExpansionsWhereTheyStood) {
    const std::string tail = "\tnop\n\trts\n";
    const std::string& unique = counter_macros;
    const std::string long_comment(7000, 'c');
    struct Case {
        const char* name;
        std::string source;
        std::string part;  // part.s, which the source may include
        const char* message;  // one the assembly must report ("" for none)
    };
    const Case cases[] = {
        {"labels of the expansion counter after dropped calls",
         defining_head + unique + call_lines(0, 500) + "\tu1\n\tu2\n" + call_lines(500, 300) +
             "\tu1\n\tu2\n" + tail,
         "", ""},
        {"labelled calls, local and exported labels, and branches to them",
         defining_head + call_lines(0, 400) + "x1::\tadd2\td0,d1,2\n.in:\tcopy2\t4,6,8\n" +
             "\tbra\t.in\n\tbsr\tx1\n\tbeq\tc5\n" + call_lines(400, 400) + "\tbra\tc700\n" +
             tail,
         "", ""},
        {"calls whose expansions define a label or a name, set one, or call a macro",
         defining_head + unique +
             "lab\tmacro\n\\1:\tnop\n\tendm\nequ1\tmacro\n\\1\tequ\t\\2\n\tendm\n"
             "set1\tmacro\ncnt\tset\tcnt+1\n\tmoveq\t#1,d0\n\tendm\n"
             "nest\tmacro\n\tadd2\t\\1,\\2,3\n\tcopy2\t2,4,6\n\tendm\ncnt\tset\t0\n" +
             call_lines(0, 400) + "\tlab\tk1\n\tequ1\tk2,5\n\tset1\n\tnest\td1,d2\n" +
             "\tmove.w\t#k2+cnt,d0\n\tbra\tk1\n" + call_lines(400, 200) +
             "\tset1\n\tnest\td3,d4\n\tu1\n" + call_lines(600, 200) +
             "\tmove.w\t#cnt,d1\n" + tail,
         "", ""},
        {"a call whose expansion reports, and messages after dropped calls",
         defining_head + call_lines(0, 400) + "\tadd2\td0,d1,9\n" + call_lines(400, 300) +
             "\tmoveq\t#300,d0\n\tinclude\t\"part.s\"\n" + call_lines(800, 100) + tail,
         call_lines(700, 100) + "\tcopy2\t2,4,9\n\tadd2\td0,d1,0\n", "part.s"},
        {"calls at an odd location, in the data section and under other settings",
         defining_head + call_lines(0, 400) + "\tdc.b\t1\n\tadd2\td0,d1,2\n\tcopy2\t2,4,6\n" +
             "\teven\n\tdata\n" + call_lines(400, 100) + "\ttext\n\topt\to-\n" +
             "\tadd2\t#1,d0,1\n" + call_lines(500, 200) + "\topt\to+\n\tmc68020\n" +
             call_lines(700, 200) + tail,
         "", ""},
        // A label alone leaves the location as it was, unless it calls a
        // macro: one that leaves the location odd here.
        {"labels alone on their line before calls, and one that calls a macro",
         defining_head + "oddm\tmacro\n\tdc.b\t1\n\tendm\n" + call_lines(0, 400) +
             "x1:\n\tadd2\td0,d1,2\nx2:\n\tnop\nx3\n\tcopy2\t2,4,6\n" + call_lines(400, 200) +
             "oddm\n\tadd2\td0,d1,2\n\tnop\n\teven\n" + call_lines(600, 200) + "\tbra\tx3\n" +
             tail,
         "", ""},
        {"a macro defined again, and a label naming a macro",
         defining_head + call_lines(0, 400) +
             "add2\tmacro\n\tsub.l\t\\1,\\2\n\tsubq.w\t#\\3,\\2\n\tendm\n" +
             call_lines(400, 300) + "copy2:\tadd2\td0,d1,2\n" + call_lines(700, 100) + tail,
         "", ""},
        {"expansion texts past the pass's budget for them",
         defining_head + "big\tmacro\n\tmoveq\t#\\1,d0\t; " + long_comment + "\n\tendm\n" +
             call_lines(0, 300) + [] {
                 std::string calls;
                 for (int i = 0; i < 1300; ++i) {
                     calls += fmt::format("\tbig\t{}\n", i % 100);
                 }
                 return calls;
             }() + call_lines(300, 100) + tail,
         "", "too large"},
    };
    for (const Dialect dialect : {Dialect::Vasm, Dialect::Devpac3}) {
        for (std::size_t row = 0; row < std::size(cases); ++row) {
            // Under the sanitizers each dialect takes every other case.
            if (fs::testing::sampled_out(row, 2, dialect == Dialect::Devpac3)) continue;
            const Case& item = cases[row];
            SCOPED_TRACE(item.name);
            SCOPED_TRACE(static_cast<int>(dialect));
            ::fs::MemFs files = ::fs::new_mem_fs();
            const std::vector<std::uint8_t> part(item.part.begin(), item.part.end());
            ASSERT_TRUE(files.write_file("part.s", part).has_value());
            AssembleOptions options = dropping_options();
            options.dialect = dialect;
            const std::string dropped = expect_dropped_as_kept(item.source, options, files);
            EXPECT_NE(dropped.find(item.message), std::string::npos) << dropped.substr(0, 2000);
        }
    }
}

// REPT blocks of a count written out between settled lines: most of one
// body met again and again under counts of 2 and 3, every seventh of a body
// of its own. 600 of them make more statements than the parse shows pass 1
// at once.
std::string repeat_lines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += i % 7 == 3 ? fmt::format("\trept\t{}\n\tmoveq\t#{},d{}\n\tendr\n", i % 5 + 2,
                                         i % 100, i % 8)
                           : fmt::format("\trept\t{}\n\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d1\n"
                                         "\tendr\n",
                                         i % 2 + 2);
        text += settled_lines(i, 2);
    }
    return text;
}

// REPT blocks whose iterations pass 1 found to keep bytes and nothing else
// are taken out of the list; the final pass counts their iterations where
// they stood: the bytes, symbols and messages are those of the assembly
// that keeps every statement, whatever reads the count of expansions after
// them, whatever their counts read, whatever else their bodies or their
// neighbours do, and wherever a message falls.
TEST(AssembleSourceTest, DroppedRepeatsCountTheirIterationsWhereTheyStood) {
    const std::string tail = "\tnop\n\trts\n";
    const std::string& unique = counter_macros;
    const std::string nops = [] {
        std::string text;
        for (int i = 0; i < 200; ++i) {
            text += "\tnop\n";
        }
        return text;
    }();
    struct Case {
        const char* name;
        std::string source;
        std::string part;  // part.s, which the source may include
        const char* message;  // one the assembly must report ("" for none)
    };
    const Case cases[] = {
        {"labels of the expansion counter after dropped REPTs",
         defining_head + unique + repeat_lines(0, 500) + "\tu1\n\tu2\n" + repeat_lines(500, 300) +
             "\tu1\n\tu2\n" + call_lines(0, 100) + repeat_lines(800, 100) + "\tu1\n" + tail,
         "", ""},
        {"counts of names defined before and after them, and of names set again",
         defining_head + "n2\tequ\t2\nc\tset\t3\n" + repeat_lines(0, 300) +
             "\trept\tn2\n\tnop\n\tendr\n\trept\tc\n\tmoveq\t#1,d0\n\tendr\nc\tset\t4\n" +
             "\trept\tc\n\tmoveq\t#1,d0\n\tendr\n\trept\tlater\n\tnop\n\tendr\n" +
             repeat_lines(300, 300) + "later\tequ\t3\n\trept\tc-2\n\tnop\n\tendr\n" + tail,
         "", ""},
        {"nested REPTs, labels inside and on them, calls inside, counts of 0 and 1",
         defining_head + repeat_lines(0, 300) +
             "\trept\t2\n\trept\t3\n\tnop\n\tendr\n\tendr\n\trept\t2\nin:\tnop\n\tendr\n" +
             "on:\trept\t3\n\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d1\n\tendr\n\tbra\ton\n" +
             "\trept\t3\n\tadd2\td0,d1,2\n\tendr\n\trept\t0\n\tmoveq\t#1,d0\n\tendr\n" +
             "\trept\t1\n\tmoveq\t#1,d0\n\tendr\n\trept\t-2\n\tnop\n\tendr\n" +
             repeat_lines(300, 300) + tail,
         "", ""},
        {"errors in REPT bodies, and messages after dropped REPTs",
         defining_head + repeat_lines(0, 400) + "\trept\t3\n\tmoveq\t#300,d0\n\tendr\n" +
             "\trept\t2\n\tmove.w\td0,(a0)+\n\tlea\t70000(a0),a1\n\tendr\n" +
             repeat_lines(400, 200) +
             "\tinclude\t\"part.s\"\n" + repeat_lines(700, 100) + tail,
         repeat_lines(600, 100) + "\trept\t2\n\tmoveq\t#-200,d1\n\tendr\n", "out of range"},
        {"REPTs at an odd location, in the data section and under other settings",
         defining_head + repeat_lines(0, 300) + "\tdc.b\t1\n\trept\t3\n\tnop\n\tendr\n" +
             "\teven\n\tdata\n" + repeat_lines(300, 100) + "\ttext\n\topt\to-\n" +
             "\trept\t2\n\tadd.l\t#1,d0\n\tendr\n" + repeat_lines(400, 200) + "\topt\to+\n" +
             "\tmc68020\n" + repeat_lines(600, 200) + tail,
         "", ""},
        {"bodies of more bytes than a line keeps, long counts, and a macro named like a word",
         defining_head + repeat_lines(0, 300) + "\trept\t30\n\tmove.l\t#$12345678,d0\n\tendr\n" +
             "\trept\t70000\n\tnop\n\tendr\n\trept\t2\n" + nops + "\tendr\n" +
             repeat_lines(300, 300) + "add\tmacro\n\tnop\n\tendm\n" + repeat_lines(600, 200) +
             tail,
         "", ""},
    };
    for (const Dialect dialect : {Dialect::Vasm, Dialect::Devpac3}) {
        for (std::size_t row = 0; row < std::size(cases); ++row) {
            // Under the sanitizers each dialect takes every other case.
            if (fs::testing::sampled_out(row, 2, dialect == Dialect::Devpac3)) continue;
            const Case& item = cases[row];
            SCOPED_TRACE(item.name);
            SCOPED_TRACE(static_cast<int>(dialect));
            ::fs::MemFs files = ::fs::new_mem_fs();
            const std::vector<std::uint8_t> part(item.part.begin(), item.part.end());
            ASSERT_TRUE(files.write_file("part.s", part).has_value());
            AssembleOptions options = dropping_options();
            options.dialect = dialect;
            const std::string dropped = expect_dropped_as_kept(item.source, options, files);
            EXPECT_NE(dropped.find(item.message), std::string::npos) << dropped.substr(0, 2000);
        }
    }
}

// Where the assembly runs again from pass 1 (a condition reads a name
// defined ahead), the equates and DCs pass 1 took out of the list would be
// met no more: a second value for a name, refused in pass 1 only, a later
// export of the name and the DCs' words would be lost. On ColdFire pass 1
// keeps no bytes, so these are all the list loses.
TEST(AssembleSourceTest, DroppedEquatesAndDataCountWhenTheAssemblyRunsAgain) {
    std::string padding;
    for (int i = 0; i < 4200; ++i) {
        padding += "\tnop\n";
    }
    // A condition on a later label: pass 1 cannot know it, the final pass
    // takes the other arm, and the assembly runs again.
    const std::string ahead = "\ttext\nf1:\n\tifne\tl1-f1\n\tendif\n";
    struct Case {
        const char* name;
        std::string source;
        const char* message;  // one the assembly must report ("" for none)
    };
    const Case cases[] = {
        {"a second equate of another value",
         ahead + "x\tequ\t7\n" + padding + "x\tequ\t5\nl1:\tnop\n", "already defined"},
        {"the same value again, then another",
         ahead + "x\tequ\t7\n" + padding + "x\tequ\t7\nx\tequ\t$10\nl1:\tnop\n\tdc.w\tx\n",
         "already defined"},
        // SET may take a name an EQU gave, in a run that starts again as in
        // one that does not.
        {"an assignment after the equate",
         ahead + "x\tequ\t5\n" + padding + "x\tset\t6\nl1:\tnop\n\tdc.w\tx\n", ""},
        {"an assignment after the equate, without the padding",
         ahead + "x\tequ\t5\n\tdc.w\tx\nx\tset\t6\nl1:\tnop\n\tdc.w\tx\n", ""},
        {"the name exported after the equate",
         ahead + "x\tequ\t5\n" + padding + "\txdef\tx\nl1:\tnop\n", ""},
        {"words and longs of one name",
         ahead + padding + "x\tequ\t5\n\tdc.w\tl1\n\tdc.l\tx\n\tdc.w\tx\nl1:\tnop\n", ""},
        {"macro calls, and a label of the expansion counter after them",
         ahead + "m1\tmacro\n\tmoveq\t#\\1,d0\n\tendm\n" +
             "m2\tmacro\nu\\@:\tbra\tu\\@\n\tendm\n" + padding +
             "\tm1\t1\n\tm1\t2\nl1:\tm1\t3\n\tm2\n", ""},
        {"REPT blocks, and a label of the expansion counter after them",
         ahead + "m2\tmacro\nu\\@:\tbra\tu\\@\n\tendm\n" + padding +
             "\trept\t3\n\tmoveq\t#1,d0\n\tendr\n\trept\t2\n\tmoveq\t#1,d0\n\tendr\n" +
             "l1:\tm2\n", ""},
    };
    for (const m68k::CpuKind cpu : {m68k::CpuKind::ColdFire, m68k::CpuKind::M68000}) {
        for (const Case& item : cases) {
            SCOPED_TRACE(item.name);
            SCOPED_TRACE(static_cast<int>(cpu));
            const ::fs::MemFs files = ::fs::new_mem_fs();
            AssembleOptions options = dropping_options();
            options.cpu = cpu;
            const std::string dropped = expect_dropped_as_kept(item.source, options, files);
            EXPECT_NE(dropped.find(item.message), std::string::npos) << dropped;
        }
    }
}

// The steps a pass may run grow with the statements it has seen: a loop
// that runs out of them while little of the source is parsed stops the
// pass where it stops after the whole parse, far past the loop.
TEST(AssembleSourceTest, PassOneWhileParsedRunsOutOfStepsWhereTheWholeParseDoes) {
    if (fs::testing::instrumented_build) {
        GTEST_SKIP() << "a million repeated statements take minutes under the sanitizers";
    }
    const std::string source = "\ttext\n_start:\nk1\tequ\t5\n\tirp\tn,1055\n\trept\t\\n\n"
                               "\trept\t1000\n\tmoveq\t#1,d0\n\tendr\n\tendr\n\tendr\n" +
                               settled_lines(0, 5000) + "\trts\n";
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_elf;
    options.build_date = 0;
    options.build_time = 0;
    const std::string streamed = testing_support::assembly_outcome(source, options);
    EXPECT_NE(streamed.find("budget exceeded"), std::string::npos);
    // Operands kept: pass 1 runs after the whole parse.
    options.statement_path_only = true;
    EXPECT_EQ(streamed, testing_support::assembly_outcome(source, options));
}

// Forward branches to one far label: word branches while the label stays
// within 32 KiB, then JMP (which relaxes between BRA.S, BRA.W and JMP.L)
// for 20,000 of them. Run with --gtest_also_run_disabled_tests.
TEST(AssembleSourceTest, DISABLED_ForwardBranchesToOneFarLabelBenchmark) {
    struct BenchmarkRun {
        const char* mnemonic;
        int count;
    };
    for (BenchmarkRun run : {BenchmarkRun{"bra", 2000}, {"bra", 4000}, {"bra", 8000},
                             {"jmp", 5000}, {"jmp", 10000}, {"jmp", 20000}, {"jmp", 40000}}) {
        std::string source;
        for (int i = 0; i < run.count; ++i) {
            source += fmt::format("\t{}\tfar\n", run.mnemonic);
        }
        source += nops(100) + "far:\trts\n";
        auto start = std::chrono::steady_clock::now();
        auto result = assemble_in_memory(source, "t.s", raw_options());
        auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(result.has_value()) << failure_text(result.error());
        std::printf("%d forward %s: %.1f ms, %zu bytes\n", run.count, run.mnemonic, took.count(),
                    result->bytes.size());
    }
}

// Pass 1 gives back the text bytes it has passed while it runs: the lines
// after a large block still settle and replay their own bytes, on the plain
// road and with every shortcut.
TEST(AssembleSourceTest, LinesAfterTextPass1GaveBackKeepTheirBytes) {
    constexpr std::size_t block = 5000000;
    const std::string source =
        "\ttext\nm\tmacro\n\tmove.l\t#\\1,d0\n\tadd.w\t#\\2,d1\n\tendm\n"
        "\tdcb.b\t5000000,$11\n\tnop\n\tm\t1,2\n\tm\t1,2\n"
        "\trept\t3\n\tmoveq\t#5,d2\n\tendr\n\tdcb.b\t3,$22\n\teven\n\tm\t3,4\n\trts\n";
    EntryBytes expected(block, 0x11);
    const EntryBytes tail = {0x4E, 0x71, 0x70, 0x01, 0x54, 0x41, 0x70, 0x01, 0x54,
                             0x41, 0x74, 0x05, 0x74, 0x05, 0x74, 0x05, 0x22, 0x22,
                             0x22, 0x00, 0x70, 0x03, 0x58, 0x41, 0x4E, 0x75};
    expected.insert(expected.end(), tail.begin(), tail.end());
    const ::fs::MemFs files = ::fs::new_mem_fs();
    for (const ShortcutSet off : {ShortcutSet{0}, all_shortcuts}) {
        SCOPED_TRACE(fmt::format("shortcuts off {:#x}", off));
        const ShortcutOverride override(off);
        auto result = assemble_source(source, "main.s", raw_options(), files);
        ASSERT_TRUE(result.has_value()) << failure_text(result.error());
        ASSERT_EQ(result->bytes.size(), expected.size());
        EXPECT_EQ(EntryBytes(result->bytes.end() - 64, result->bytes.end()),
                  EntryBytes(expected.end() - 64, expected.end()));
        EXPECT_TRUE(result->bytes == expected);
    }
}

} // namespace
} // namespace asm_core
