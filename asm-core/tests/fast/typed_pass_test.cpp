// The record-driven final pass against the statement path, its handed-back
// forms, synthetic records and the pairing reorder.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/driver/layout_passes.hpp"
#include "asm-core/src/fast/typed_pass.hpp"
#include "asm-core/src/isa/lowering.hpp"
#include "asm-core/src/isa/typed_entries.hpp"
#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/model/ir_instruction.hpp"
#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/instruction_processor.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/util/shortcuts.hpp"
#include "asm-core/tests/isa/encoder_vectors.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"
#include "fs/tests/instrumented.hpp"

namespace asm_core {
namespace {

using testing_support::assembly_outcome;
using testing_support::object_options;
using testing_support::message_text;

// Sources over every encoder level; each is assembled for every CPU, so the
// lines a CPU lacks exercise the availability reports on both paths too.
const std::vector<std::string>& differential_sources() {
    static const std::vector<std::string> sources = {
        // 68000 classes, registers, memory forms, immediates.
        "start:\tmove.l\td0,d1\n\tmove.w\t(a0)+,-(a1)\n\tmove.b\t#1,4(a2)\n\tmovea.l\ta0,a1\n"
        "\tmoveq\t#-1,d3\n\tmovem.l\td0-d7/a0-a6,-(sp)\n\tmovem.l\t(sp)+,d0-d7/a0-a6\n"
        "\tmovep.w\td0,2(a1)\n\tlea\t8(a3),a3\n\tlea\t4(a0,d1.w),a2\n\tpea\t(a0)\n\tswap\td0\n"
        "\texg\td0,d1\n\texg\ta0,d1\n\text.w\td0\n\text.l\td1\n\tlink\ta6,#-8\n\tunlk\ta6\n"
        "\tmove.l\tusp,a0\n\tadd.w\td0,d1\n\tadd.l\td1,(a0)\n\tadda.l\td0,a0\n\taddi.w\t#3,d2\n"
        "\taddq.l\t#1,a0\n\taddx.l\td0,d1\n\tsub.b\t(a0),d0\n\tsuba.w\td1,a2\n\tsubi.l\t#9,(a1)\n"
        "\tsubq.w\t#2,d3\n\tsubx.w\t-(a0),-(a1)\n\tand.w\td0,d1\n\tandi.b\t#$f,d2\n\tor.l\t(a0),d0\n"
        "\tori\t#1,ccr\n\teor.w\td0,(a0)\n\teori.l\t#-1,d1\n\tnot.w\td0\n\tneg.l\t(a0)\n\tnegx.b\td1\n"
        "\tclr.l\td0\n\tclr.w\t(a0)\n\tmulu\td0,d1\n\tmuls.w\t#3,d2\n\tdivu\t(a0),d3\n\tdivs.w\td1,d0\n"
        "\tcmp.w\td0,d1\n\tcmpa.l\t(a0),a1\n\tcmpi.b\t#1,(a0)\n\tcmpm.w\t(a0)+,(a1)+\n\ttst.l\td0\n"
        "\ttst.w\t(a0)\n\tlsl.w\t#3,d0\n\tlsr.l\td1,d2\n\tasl\t(a0)\n\tasr.b\t#1,d0\n\trol.w\t#2,d1\n"
        "\tror.l\td0,d3\n\troxl.w\t#1,d0\n\troxr\t(a1)\n\tbtst\t#3,d0\n\tbset\td1,(a0)\n"
        "\tbclr\t#0,1(a1)\n\tbchg\td2,d3\n\tabcd\td0,d1\n\tsbcd\t-(a0),-(a1)\n\tnbcd\td0\n"
        "\tchk\t(a0),d1\n\ttas\t(a1)\n\ttrapv\n\ttrap\t#15\n\tnop\n\tstop\t#$2700\n\treset\n"
        "\tillegal\n\tmove\tsr,d0\n\tmove\td0,ccr\n\tmove\t#$2000,sr\n\tst\td0\n\tsne\t(a0)\n"
        "\tdbra\td0,start\n\tbne\tstart\n\tbsr\tstart\n\tbra\tstart\n\tjmp\t(a0)\n\tjsr\t4(a1)\n"
        "\trtr\n\trte\n\trts\n",
        // 68010 to 68060 additions, FPU forms and ColdFire lines.
        "\tmovec\tvbr,d0\n\tmoves.l\t(a0),d1\n\tbkpt\t#3\n\trtd\t#4\n\textb.l\td0\n"
        "\tbfextu\td0{4:8},d1\n\tbfset\t(a0){0:32}\n\tbfins\td2,d3{1:2}\n\tchk2.l\t(a0),d1\n"
        "\tmuls.l\td0,d1\n\tdivu.l\td2,d3:d4\n\ttrapeq\n\tcas.w\td0,d1,(a0)\n\tpack\td0,d1,#2\n"
        "\tpmove\ttc,(a0)\n\tpflusha\n\tptestr\t#1,(a0),#7\n\tcinva\tdc\n\tcpusha\tbc\n"
        "\tmove16\t(a0)+,(a1)+\n\tpflushn\t(a0)\n\tplpar\t(a0)\n\tlpstop\t#$2000\n"
        "\tfadd.x\tfp0,fp1\n\tfmove.l\td0,fp2\n\tmov3q\t#1,d0\n\tmvs.b\td0,d1\n\trts\n",
        // Data, sections, labels, alignment and references between them.
        "\tdata\nval:\tdc.w\t1,2\n\tdc.l\tval\n\ttext\nmain:\tmove.l\t#val,d0\n\tlea\tval,a0\n"
        "\tmove.w\tval,d1\n\tbsr.s\tsub\n\tbra.w\tmain\nsub:\tmoveq\t#0,d0\n\trts\n\tbss\n"
        "buf:\tds.b\t3\n\ttext\n\tdc.b\t1\n\tnop\n\teven\n\tnop\n",
        // Macros, repeats and conditionals around instructions.
        "twice\tmacro\n\t\\1\n\t\\1\n\tendm\n\ttwice\tnop\n\trept\t3\n\tmoveq\t#2,d0\n\tendr\n"
        "\tifne\t1\n\tmove.l\td0,d1\n\telse\n\tmove.l\td1,d0\n\tendc\n\ttwice\t<add.w d0,d1>\n\trts\n",
        // Faults reported on both paths alike.
        "\tmove.l\t#1,a0,d0\n\tmoveq\t#300,d0\n\taddq.w\t#9,d0\n\text.b\td0\n\trts.w\n\tfoo\td0\n",
        // The forms encoded from the record, and the shapes next to them
        // that it hands back: no size, byte forms with An, refused modes,
        // immediates, quick counts out of range, status registers.
        "\tdata\nfar:\tdc.l\t0\n\ttext\nhere:\tmove.w\td0,a0\n\tmove.b\td0,a0\n\tmove.b\ta0,d0\n"
        "\tmove\td0,d1\n\tmove.l\t(a0,d1.w),$1234.w\n\tmove.l\tfar,d0\n\tmove.w\td0,#1\n"
        "\tmove.l\there(pc),(a1)+\n\tmove.w\td0,sr\n\tmove.l\tsp,-(sp)\n\tmovea.w\t(a0),a1\n"
        "\tmovea\td0,a1\n\tmovea.l\t#far,a2\n\tmoveq\t#127,d0\n\tmoveq\t#-128,d7\n"
        "\tmoveq\t#128,d0\n\tmoveq\td0,d1\n\tlea\t(a0),a1\n\tlea\t1(a2),a2\n\tlea\td0,a1\n"
        "\tlea\tfar,a3\n\tpea\t4(pc)\n\tpea\t(a0)+\n\tswap\ta0\n\tunlk\td0\n\texg\ta1,d2\n"
        "\texg\tsp,a0\n\texg\td0,#1\n\text\td3\n\textb.l\td0\n\tadd.b\ta0,d0\n\tadd.w\ta0,d0\n"
        "\tadd.l\td0,a0\n\tadd.w\t(a0),(a1)\n\tadd\td0,d1\n\tsub.l\td1,-(a2)\n\tsub.w\t#1,d0\n"
        "\tand.w\ta0,d0\n\tor.b\td0,(a1)+\n\tand.l\tfar,d1\n\tor.w\t#$ff,d2\n\taddi.w\t#1,d0\n"
        "\tandi\t#$700,sr\n\teori.b\t#1,ccr\n\taddi\t#1,sr\n\tcmpi.w\t#2,here(pc)\n\tsubi.l\t#1,a0\n"
        "\tori.l\t#1,far\n\taddq.w\t#8,a0\n\taddq.b\t#1,a0\n\taddq.l\t#9,d0\n\tsubq\t#1,d0\n"
        "\tsubq.l\td0,d1\n\tnot.l\ta0\n\tneg\td0\n\tnegx.w\t(a0)\n\tclr.l\td0\n\tclr.w\ta0\n"
        "\tclr.b\tfar\n\ttst.w\ta0\n\ttst.l\t#1\n\ttst.b\there(pc)\n\tcmp.w\td0,a0\n"
        "\tcmp.b\t(a0)+,(a1)+\n\tcmp.l\ta0,d0\n\tcmp.b\ta0,d0\n\tcmp.w\t#3,d1\n\teor.w\td0,a0\n"
        "\teor.l\t#1,d0\n\teor.w\t(a0),d0\n\ttrap\t#16\n\ttrap\td0\n\tstop\td0\n\tstop\t#1\n"
        "\tbkpt\td0\n\trtd\t#2\n\tmovel\td0,d1\n\taddql\t#1,d0\n\textb.w\td1\n\textw\td2\n"
        "\trts\n",
    };
    return sources;
}

// Pass 1 and the layout passes once, as one attempt of the entry runs
// them: false when pass 2 took other decisions than pass 1 and asked for
// another attempt.
bool settles_in_one_attempt(const std::string& source, const AssembleOptions& options) {
    auto parsed = testing_support::parse_source(source, {.dialect = options.dialect});
    PassState state = new_pass_state(parsed->statements(), parsed->text, "t.s",
                                     resolve_build_timestamp(options));
    Diagnostics sink = default_diagnostics();
    run_statement_pass(state, false, sink);
    if (sink.had_error) return true;  // no layout passes after a failed pass 1
    run_layout_passes(state, sink, false);
    return !state.layout.rerun_requested &&
           final_pass_decisions(state).size() == state.layout.pass1_decisions.size();
}

TEST(TypedPass, MatchesTheStatementPathOverTheCorpus) {
    const m68k::CpuKind cpus[] = {m68k::CpuKind::M68000, m68k::CpuKind::M68010,
                                  m68k::CpuKind::M68020, m68k::CpuKind::M68030,
                                  m68k::CpuKind::M68040, m68k::CpuKind::M68060,
                                  m68k::CpuKind::ColdFire};
    const Dialect dialects[] = {Dialect::Vasm, Dialect::Devpac3, Dialect::Gas, Dialect::Madmac};
    // The quick, MOVEQ and LEA forms hang on the size optimisations.
    const SizeOptFlags size_opts[] = {standard_size_opts, 0, ~SizeOptFlags{0}};
    for (const std::string& source : differential_sources()) {
        for (const m68k::CpuKind cpu : cpus) {
            for (const Dialect dialect : dialects) {
                for (const SizeOptFlags flags : size_opts) {
                    SCOPED_TRACE(fmt::format("cpu {} dialect {} size opts {:#x}\n{}",
                                             static_cast<int>(cpu), static_cast<int>(dialect),
                                             flags, source));
                    AssembleOptions options = object_options(cpu, dialect);
                    options.size_opt_flags = flags;
                    const std::string typed = assembly_outcome(source, options);
                    EXPECT_TRUE(settles_in_one_attempt(source, options));
                    // Without a timing hook, kept bytes go out a run at a time.
                    AssembleOptions hookless = options;
                    hookless.timing_hook = nullptr;
                    EXPECT_EQ(typed, assembly_outcome(source, hookless));
                    options.statement_path_only = true;
                    EXPECT_EQ(typed, assembly_outcome(source, options));
                }
            }
        }
    }
}

// Every line of the encoder tables, assembled for its own target and
// dialect.
TEST(TypedPass, MatchesTheStatementPathOverTheEncoderVectors) {
    std::vector<testing_support::EncoderVector> vectors = testing_support::m68000_encoder_vectors();
    for (testing_support::EncoderVector& vector : testing_support::upper_level_encoder_vectors()) {
        vectors.push_back(std::move(vector));
    }
    ASSERT_GT(vectors.size(), 100u);
    for (const testing_support::EncoderVector& vector : vectors) {
        SCOPED_TRACE(fmt::format("{} (cpu {}, dialect {})", vector.line,
                                 static_cast<int>(vector.cpu), static_cast<int>(vector.dialect)));
        AssembleOptions options = object_options(vector.cpu, vector.dialect);
        options.size_opt_flags = vector.size_opts;
        options.fpu_kind = vector.fpu_kind;
        const std::string source = "\t" + vector.line + "\n";
        const std::string typed = assembly_outcome(source, options);
        EXPECT_TRUE(settles_in_one_attempt(source, options));
        AssembleOptions hookless = options;
        hookless.timing_hook = nullptr;
        EXPECT_EQ(typed, assembly_outcome(source, hookless));
        options.statement_path_only = true;
        EXPECT_EQ(typed, assembly_outcome(source, options));
    }
}

// Not a check: the final pass on both paths over a generated source of
// 100,000 instructions (run with --gtest_also_run_disabled_tests).
TEST(TypedPass, DISABLED_BenchmarkFinalPassPaths) {
    std::string source;
    const char* lines[] = {"\tmove.l\td0,d1\n", "\tadd.w\t(a0)+,d2\n", "\tlea\t8(a1),a2\n",
                           "\tmoveq\t#5,d3\n",   "\tcmp.l\td1,d4\n",     "\tlsl.w\t#2,d5\n",
                           "\tmovem.l\td0-d3,-(sp)\n", "\tclr.w\t(a3)\n"};
    for (int i = 0; i < 100000; ++i) {
        if (i % 50 == 0) source += fmt::format("l{}:\n", i);
        source += lines[i % std::size(lines)];
    }
    for (const bool statement_path : {false, true}) {
        AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
        options.statement_path_only = statement_path;
        const auto start = std::chrono::steady_clock::now();
        auto result = assemble_in_memory(source, "t.s", options);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(result.has_value());
        std::printf("%s: %lld ms\n", statement_path ? "statement path" : "typed path",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    }
}

// A pass state through pass 1 and the layout passes on the typed path.
struct TypedPassRun {
    std::unique_ptr<testing_support::ParsedSource> source;
    PassState state;
    Diagnostics sink = default_diagnostics();
};

std::unique_ptr<TypedPassRun> run_typed_source(std::string text, m68k::CpuKind cpu,
                                               Dialect dialect = Dialect::Vasm) {
    auto run = std::make_unique<TypedPassRun>();
    run->source = testing_support::parse_source(std::move(text), {.dialect = dialect});
    AssembleOptions options = object_options(cpu, dialect);
    run->state = new_pass_state(run->source->statements(), run->source->text, "t.s",
                                resolve_build_timestamp(options));
    run_statement_pass(run->state, false, run->sink);
    run_layout_passes(run->state, run->sink, false);
    return run;
}

TEST(TypedPass, HandedBackFormsTakeNoExtraDecision) {
    for (const char* source : {"\tnop\n\tcmpa.l\t(a0),a1\n", "\tnop\n\tadda.l\td0,a0\n",
                               "lab:\tcmpa.l\t(a0),a1\n\trts\n"}) {
        SCOPED_TRACE(source);
        auto run = run_typed_source(source, m68k::CpuKind::M68000);
        EXPECT_FALSE(run->sink.had_error) << message_text(run->sink.records);
        EXPECT_EQ(final_pass_decisions(run->state), run->state.layout.pass1_decisions);
    }
}

// The final pass reserves the text it writes once: where the layout grew
// or shrank the text after pass 1, and with zeros still pending at its end,
// the bytes fill their room exactly instead of outgrowing it.
TEST(TypedPass, FinalPassTextFillsItsRoomExactly) {
    // What is checked is the typed pass itself: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    struct Case {
        const char* what;
        const char* source;
        std::uint32_t size;  // the section's size, pending zeros included
    };
    const Case cases[] = {
        {"a branch grows", "\tbra\tfar\n\tds.b\t200\n\tnop\nfar:\tnop\n", 208},
        {"jumps shrink", "\tjsr\tfar\n\tnop\n\tjsr\tfar\nfar:\tnop\n", 10},
        {"zeros at the end", "\tbsr\tfar\n\tdcb.b\t300,1\nfar:\trts\n\tds.b\t50\n", 356},
        {"nothing moves", "x:\tnop\n\tdcb.w\t100,0\n\tbra\tx\n", 206},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        auto run = run_typed_source(test.source, m68k::CpuKind::M68000);
        ASSERT_FALSE(run->sink.had_error) << message_text(run->sink.records);
        const Section& text = run->state.model.sections.text;
        EXPECT_EQ(section_pc(text), test.size);
        EXPECT_EQ(text.bytes.capacity(), text.bytes.size());
    }
}

TEST(TypedPass, SyntheticRecordNoEntryEncodesIsAnInternalError) {
    auto run = run_typed_source("\tnop\n", m68k::CpuKind::M68000);
    IrInstruction record;
    record.is_instruction = true;
    record.instruction_class = m68k::InstructionClass::Adda;
    record.span_start = 1;
    record.span_end = 4;
    Diagnostics sink = default_diagnostics();
    reencode_instruction(run->state, record, sink);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message,
              "internal error: synthetic instruction could not be encoded by the typed path");
    EXPECT_EQ(sink.records[0].category, WarningCategory::Internal);
    EXPECT_TRUE(sink.had_error);

    // A fixed word needs no statement.
    record.instruction_class = m68k::InstructionClass::Nop;
    Diagnostics quiet = default_diagnostics();
    reencode_instruction(run->state, record, quiet);
    EXPECT_TRUE(quiet.records.empty());
}

// The record-only forms read nothing of the statement: the record of a line
// with its statement taken away encodes the bytes the statement path gave
// the line.
TEST(TypedPass, RecordOnlyFormsNeedNoStatement) {
    const char* lines[] = {
        "\tmove.l\td0,d1\n",        "\tmove.w\t(a0)+,-(a1)\n",  "\tmove.b\t4(a2),d3\n",
        "\tmove.l\t$12345678,(a0)\n", "\tmove.w\td0,a0\n",      "\tmovea.l\t(a1),sp\n",
        "\tmoveq\t#-1,d3\n",         "\tlea\t8(a3),a3\n",        "\tlea\t4(a0,d1.w),a2\n",
        "\tpea\t(a0)\n",              "\tswap\td5\n",             "\texg\ta1,d2\n",
        "\texg\ta0,a1\n",            "\text.l\td1\n",            "\tunlk\ta6\n",
        "\tadd.w\td0,d1\n",          "\tsub.l\td1,(a0)\n",        "\tand.b\t(a0),d2\n",
        "\tor.w\td3,-(a4)\n",        "\teor.l\td0,(a1)+\n",        "\teor.w\t#$ff,d1\n",
        "\tcmp.l\t(a0),d4\n",        "\taddi.w\t#3,d2\n",         "\tcmpi.b\t#1,(a0)\n",
        "\tori\t#1,ccr\n",           "\tandi\t#$2700,sr\n",       "\taddq.l\t#8,a0\n",
        "\tsubq.w\t#2,(a1)\n",       "\tnot.w\td0\n",             "\tneg.l\t(a0)\n",
        "\tnegx.b\td1\n",           "\tclr.l\td0\n",             "\tclr.w\t(a0)+\n",
        "\ttst.b\td7\n",            "\ttrap\t#15\n",             "\tstop\t#$2000\n",
        "\trts\n",                  "\tillegal\n",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        auto run = run_typed_source(line, m68k::CpuKind::M68000);
        ASSERT_FALSE(run->sink.had_error) << message_text(run->sink.records);
        const std::vector<std::uint8_t> expected = run->state.model.sections.text.bytes;
        const std::size_t relocations = run->state.model.sections.text.relocs.size();
        IrInstruction record = build_ir_records(run->state.inputs.statements).front();
        ASSERT_TRUE(record.is_instruction);
        record.statement = nullptr;
        Diagnostics sink = default_diagnostics();
        reencode_instruction(run->state, record, sink);
        EXPECT_TRUE(sink.records.empty()) << message_text(sink.records);
        const std::vector<std::uint8_t>& text = run->state.model.sections.text.bytes;
        ASSERT_EQ(text.size(), 2 * expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), text.begin() + expected.size()));
        EXPECT_EQ(run->state.model.sections.text.relocs.size(), 2 * relocations);
    }
}

// The final pass hands the entries records that hold only their class; the
// forms that read more complete their own copy. Each line is taken by its
// entry from such a record, as from a complete one, and gives the bytes
// the pass gave it.
TEST(TypedPass, RecordsHoldingOnlyTheirClassEncodeAlike) {
    struct Line {
        const char* text;
        m68k::CpuKind cpu;
    };
    const Line lines[] = {
        {"\tmove.l\td0,d1\n", m68k::CpuKind::M68000},     // from the record
        {"\tsubq.w\t#2,(a1)\n", m68k::CpuKind::M68000},
        {"\tadd.w\t#1,d0\n", m68k::CpuKind::M68000},      // immediate arithmetic
        {"\tmove.l\t#5,a0\n", m68k::CpuKind::M68000},
        {"\tcmp.l\t#300,d2\n", m68k::CpuKind::M68000},
        {"\tbra\t*\n", m68k::CpuKind::M68000},            // the statement's view
        {"\tdbra\td0,*\n", m68k::CpuKind::M68000},
        {"\tjmp\t(a0)\n", m68k::CpuKind::M68000},
        {"\tbkpt\t#3\n", m68k::CpuKind::M68010},          // the 68010 level's operand
        {"\trtd\t#4\n", m68k::CpuKind::M68010},
        {"\tbfextu\td0{4:8},d1\n", m68k::CpuKind::M68020},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.text);
        auto run = run_typed_source(line.text, line.cpu);
        ASSERT_FALSE(run->sink.had_error) << message_text(run->sink.records);
        const std::vector<std::uint8_t> expected = run->state.model.sections.text.bytes;
        ASSERT_FALSE(expected.empty());
        const Statement& statement = run->state.inputs.statements.front();
        const IrInstruction record = classify_statement(statement);
        ASSERT_TRUE(record.is_instruction);
        ASSERT_FALSE(record.complete);
        Diagnostics sink = default_diagnostics();
        EvalContext context = make_encode_context(run->state, true);
        EXPECT_EQ(encode_typed_for_target(line.cpu, record, encode_target_of(run->state), context,
                                          sink, "t.s"),
                  TypedAnswer::Encoded);
        EvalContext again = make_encode_context(run->state, true);
        EXPECT_EQ(encode_typed_for_target(line.cpu, lower_statement(statement),
                                          encode_target_of(run->state), again,
                                          sink, "t.s"),
                  TypedAnswer::Encoded);
        EXPECT_TRUE(sink.records.empty()) << message_text(sink.records);
        const std::vector<std::uint8_t>& text = run->state.model.sections.text.bytes;
        ASSERT_EQ(text.size(), 3 * expected.size());
        for (std::size_t copy = 1; copy < 3; ++copy) {
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                                   text.begin() + static_cast<std::ptrdiff_t>(copy * expected.size())));
        }
    }
}

// The entry that skips the chain for the classes the 68000 level encodes
// from the statement gives the chain's answer, bytes, relocations and
// messages, the handed-back shapes included: a suffixed spelling outside
// Gas, an empty operand, ColdFire, and the classes the chain walks as
// before.
TEST(TypedPass, LineEntryAnswersAsTheChain) {
    struct Case {
        const char* text;
        m68k::CpuKind cpu;
        Dialect dialect;
    };
    const Case cases[] = {
        {"\tbra\tlab\n\tnop\nlab:\tnop\n", m68k::CpuKind::M68000, Dialect::Vasm},
        {"\tbeq.w\t*\n", m68k::CpuKind::M68020, Dialect::Vasm},
        {"\tbsr.s\tfar\n\tdata\nfar:\tdc.w\t0\n", m68k::CpuKind::M68000, Dialect::Vasm},
        {"\tbra.l\t*\n", m68k::CpuKind::M68000, Dialect::Vasm},  // no long form here
        {"\tbra\t(a0)\n", m68k::CpuKind::M68000, Dialect::Vasm},  // no target
        {"\tjsr\t4(a1)\n", m68k::CpuKind::M68010, Dialect::Vasm},
        {"\tjmp\tlab\nlab:\tnop\n", m68k::CpuKind::M68040, Dialect::Devpac3},
        {"\tdbra\td0,*\n", m68k::CpuKind::M68030, Dialect::Vasm},
        {"\tsne\t(a0)\n", m68k::CpuKind::M68060, Dialect::Madmac},
        {"\tbral\t*\n", m68k::CpuKind::M68020, Dialect::Vasm},  // suffixed: handed back
        {"\tbral\t*\n", m68k::CpuKind::M68020, Dialect::Gas},   // folded by the encoder
        {"\tdbra\td0,\n", m68k::CpuKind::M68000, Dialect::Vasm},
        {"\tbra\t*\n", m68k::CpuKind::ColdFire, Dialect::Vasm},
        {"\tlsl.w\t#3,d0\n\tmovem.l\td0-d2,-(sp)\n", m68k::CpuKind::M68060, Dialect::Vasm},
        {"\tbtst\t#9,(a0)\n", m68k::CpuKind::M68000, Dialect::Devpac3},
        {"\tadda.l\td0,a0\n", m68k::CpuKind::M68000, Dialect::Vasm},  // always handed back
        {"\tmove.l\td0,d1\n", m68k::CpuKind::M68000, Dialect::Vasm},  // from the record
        {"\tbfextu\td0{4:8},d1\n", m68k::CpuKind::M68020, Dialect::Vasm},
        // MOVE, ADD, SUB and CMP from an immediate take the statement's
        // view at every level: quick forms, an equate, an address
        // register, a value out of range, a suffixed spelling, no operand.
        {"\tmove.l\t#1,d0\n", m68k::CpuKind::M68000, Dialect::Vasm},
        {"\tmove.w\t#e,d0\ne\tequ\t3\n", m68k::CpuKind::M68030, Dialect::Vasm},
        {"\tmovea.l\t#lab,a2\nlab:\tnop\n", m68k::CpuKind::M68040, Dialect::Devpac3},
        {"\tadd.w\t#8,d1\n", m68k::CpuKind::M68060, Dialect::Vasm},
        {"\tsub.l\t#9,a0\n", m68k::CpuKind::M68010, Dialect::Madmac},
        {"\tcmp.l\t#e,d2\ne\tequ\t300\n", m68k::CpuKind::M68020, Dialect::Vasm},
        {"\tcmp.b\t#$1ff,(a0)\n", m68k::CpuKind::M68000, Dialect::Vasm},
        {"\taddl\t#1,d0\n", m68k::CpuKind::M68000, Dialect::Gas},
        {"\taddl\t#1,d0\n", m68k::CpuKind::M68000, Dialect::Vasm},
        {"\tmove.w\t#1,\n", m68k::CpuKind::M68000, Dialect::Vasm},
        {"\tmove.w\td0,#1\n", m68k::CpuKind::M68000, Dialect::Vasm},  // from the record
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(fmt::format("{}(cpu {}, dialect {})", entry.text,
                                 static_cast<int>(entry.cpu), static_cast<int>(entry.dialect)));
        auto chain = run_typed_source(entry.text, entry.cpu, entry.dialect);
        auto direct = run_typed_source(entry.text, entry.cpu, entry.dialect);
        const Statement& statement = direct->state.inputs.statements.front();
        const IrInstruction record = classify_statement(statement);
        ASSERT_TRUE(record.is_instruction);
        const InstructionLine line =
            instruction_line_of(*body_payload<InstructionBody>(statement.body), statement);

        Diagnostics chain_sink = default_diagnostics();
        EvalContext chain_context = make_encode_context(chain->state, true);
        const IrInstruction chain_record =
            classify_statement(chain->state.inputs.statements.front());
        const std::optional<TypedAnswer> expected = encode_typed_for_target(
            entry.cpu, chain_record, encode_target_of(chain->state), chain_context, chain_sink,
            "t.s");
        Diagnostics direct_sink = default_diagnostics();
        EvalContext direct_context = make_encode_context(direct->state, true);
        const std::optional<TypedAnswer> answer = encode_typed_line(
            entry.cpu, record, line, encode_target_of(direct->state), direct_context,
            direct_sink, "t.s");

        EXPECT_EQ(answer, expected);
        EXPECT_EQ(direct->state.model.sections.text.bytes, chain->state.model.sections.text.bytes);
        EXPECT_EQ(section_pc(direct->state.model.sections.text),
                  section_pc(chain->state.model.sections.text));
        EXPECT_EQ(direct->state.model.sections.text.relocs.size(),
                  chain->state.model.sections.text.relocs.size());
        EXPECT_EQ(message_text(direct_sink.records), message_text(chain_sink.records));
    }
}

// One (address, 68000 cycles) pair per instruction of text and data, on
// both paths of the final pass; none for an instruction in bss.
TEST(TypedPass, TimingCallbackGetsOnePairPerInstruction) {
    const std::string source = "\tmoveq\t#1,d0\n\tmove.l\td0,-(a1)\n\tdc.w\t$4e71\n"
                               "\tdata\n\tnop\n\tbss\n\tori.b\t#0,d0\n\ttext\n\trts\n";
    using CyclePairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    for (const bool statement_path : {false, true}) {
        SCOPED_TRACE(statement_path ? "statement path" : "typed path");
        auto pairs = std::make_shared<CyclePairs>();
        AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
        options.statement_path_only = statement_path;
        options.size_opt_flags = 0;  // keeps the zero ORI in bss, where only zeros may stand
        options.timing_hook = [pairs](std::uint32_t address, std::uint32_t cycles) {
            pairs->emplace_back(address, cycles);
        };
        auto result = assemble_in_memory(source, "t.s", options);
        ASSERT_TRUE(result.has_value()) << message_text(result.error().diagnostics);
        // In statement order; the data NOP stands at its section's start.
        EXPECT_EQ(*pairs, (CyclePairs{{0, 4}, {2, 12}, {0, 4}, {6, 16}}));
    }
}

// Without a timing hook nothing is costed or queued for it; texts for the
// message hook still are.
TEST(TypedPass, NoTimingHookQueuesNoCycleNotes) {
    auto source = testing_support::parse_source("\tmoveq\t#1,d0\n\tprint\t\"hi\"\n\trts\n", {});
    for (const bool statement_path : {false, true}) {
        SCOPED_TRACE(statement_path ? "statement path" : "typed path");
        AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
        options.statement_path_only = statement_path;
        options.timing_hook = nullptr;
        PassState state = new_pass_state(source->statements(), source->text, "t.s",
                                         resolve_build_timestamp(options));
        Diagnostics sink = default_diagnostics();
        run_statement_pass(state, false, sink);
        run_layout_passes(state, sink, false);
        run_typed_pass(state, sink);
        EXPECT_FALSE(sink.had_error) << message_text(sink.records);
        ASSERT_EQ(state.control.host_output.size(), 1U);
        EXPECT_EQ(std::get<std::string>(state.control.host_output[0]), "hi");
    }
}

// The typed pass marks where each instruction starts, per section.
TEST(TypedPass, AlcyonInstructionStartsPerSection) {
    auto run = run_typed_source("\tmoveq\t#1,d0\n\tdc.b\t1\n\tmove.l\td0,d1\n\tcmpa.l\t(a0),a1\n"
                                "\tdata\n\tdc.w\t2\n\tnop\n",
                                m68k::CpuKind::M68000, Dialect::Alcyon);
    EXPECT_FALSE(run->sink.had_error) << message_text(run->sink.records);
    EXPECT_EQ(run->state.model.sections.text.extra_offsets, (std::vector<std::uint32_t>{0, 4, 6}));
    EXPECT_EQ(run->state.model.sections.data.extra_offsets, (std::vector<std::uint32_t>{2}));
}

// Instructions whose bytes pass 1 kept are emitted a run at a time; whatever
// cuts or precedes a run must leave the output and the messages as the
// statement path makes them.
TEST(TypedPass, KeptRunsMatchTheStatementPath) {
    struct KeptRunCase {
        const char* name;
        const char* source;
        const char* raw;  // the raw image and messages of the typed path
    };
    const KeptRunCase cases[] = {
        {"label inside a run, branch back to it",
         "\tmoveq\t#1,d0\nmid:\tmoveq\t#2,d1\n\tmoveq\t#3,d2\n\tbra.s\tmid\n",
         "70 01 72 02 74 03 60 FA\n"},
        {"local labels under global ones inside a run",
         "g1:\tmoveq\t#1,d0\n.l:\tmoveq\t#2,d1\ng2:\tnop\n.l:\tbra.s\t.l\n\tbra.s\tg2\n",
         nullptr},
        {"instruction the target lacks inside a run",
         "\tmoveq\t#1,d0\n\tbkpt\t#3\n\tmoveq\t#2,d1\n",
         "70 01 48 4B 72 02\n2:2: 'BKPT' requires MC68010 or later (target is M68000)\n"},
        {"addressing mode the target lacks inside a run",
         "\tmoveq\t#1,d0\n\tmove.w\t(4.l,a0),d1\n\tmoveq\t#2,d1\n", nullptr},
        {"size the target lacks inside a run", "\tmoveq\t#1,d0\n\tlink.l\ta6,#-8\n\tnop\n",
         nullptr},
        {"odd location before a run", "\tdc.b\t1\n\tmoveq\t#1,d0\n\tmoveq\t#2,d1\n", nullptr},
        {"processor switch between runs",
         "\tmoveq\t#1,d0\n\tcpu\t68020\n\textb.l\td0\n\tcpu\t68000\n\textb.l\td1\n", nullptr},
        {"register alias between runs",
         "\tmoveq\t#1,d0\ncount\tequr\td3\n\tmoveq\t#2,count\n\tmoveq\t#3,d1\n", nullptr},
        {"macro of a mnemonic's name defined after its first use",
         "\tnop\n\tnop\nnop\tmacro\n\tdc.w\t1\n\tendm\n\tnop\n", nullptr},
        {"section switch inside a run",
         "\tmoveq\t#1,d0\n\tdata\n\tmoveq\t#2,d1\n\ttext\n\tmoveq\t#3,d2\n", nullptr},
        {"run up to the end of the source", "\tmoveq\t#1,d0\n\tmove.l\td0,d1\n\tlea\t8(a0),a1\n",
         "70 01 22 00 43 E8 00 08\n"},
        // Words are looked up by their spelling as written: each letter
        // case is a word of its own, with the same answers.
        {"one word in several letter cases inside a run",
         "top:\tmoveq\t#1,d0\n\tMOVEQ\t#2,d1\n\tMoveQ\t#3,d2\n\tBRA\ttop\n\tbra\ttop\n"
         "\tBra.w\ttop\n\tBKPT\t#1\n\tbkpt\t#2\n",
         "70 01 72 02 74 03 60 F8 60 F6 60 00 FF F4 48 49 48 4A\n"
         "7:2: 'BKPT' requires MC68010 or later (target is M68000)\n"
         "8:2: 'BKPT' requires MC68010 or later (target is M68000)\n"},
    };
    for (const KeptRunCase& c : cases) {
        for (const Dialect dialect : {Dialect::Vasm, Dialect::Devpac3, Dialect::Gas}) {
            SCOPED_TRACE(fmt::format("{} (dialect {})", c.name, static_cast<int>(dialect)));
            // A timing hook takes a note per instruction, and with it the
            // statement by statement path.
            AssembleOptions options = object_options(m68k::CpuKind::M68000, dialect);
            options.timing_hook = nullptr;
            if (dialect == Dialect::Vasm) {
                options.output_kind = output_kind_raw;
                const std::string raw = assembly_outcome(c.source, options);
                if (c.raw != nullptr) {
                    EXPECT_EQ(raw, c.raw);
                }
                options.statement_path_only = true;
                EXPECT_EQ(assembly_outcome(c.source, options), raw);
                options.statement_path_only = false;
                options.output_kind = output_kind_elf;
            }
            const std::string typed = assembly_outcome(c.source, options);
            EXPECT_TRUE(settles_in_one_attempt(c.source, options));
            options.statement_path_only = true;
            EXPECT_EQ(assembly_outcome(c.source, options), typed);
        }
    }
}

// A run of kept lines stops where the final pass's execution steps run out:
// the line the budget no longer admits reports as it does on the statement
// path. The repeat counts are equates defined after the loops, so pass 1
// refuses the loops and only the final pass spends their steps.
TEST(TypedPass, KeptRunsStopWhereTheStepsRunOut) {
    const std::string loops = "\trept\tcount\n\tnop\t; " + std::string(8000, 'x') +
                              "\n\tendr\n\trept\tcount2\n\tnop\n\tendr\n";
    std::string run;
    for (int line = 0; line < 40; ++line) {
        run += "\tmoveq\t#1,d0\n";
    }
    // The run takes lines 7 to 46.
    const std::string budget_report = "statement execution budget exceeded";
    int cut_inside = 0;
    for (int extra = 228; extra <= 276; extra += 4) {
        const std::string source = loops + run + "count\tequ\t6260\ncount2\tequ\t" +
                                   std::to_string(extra) + "\n";
        SCOPED_TRACE(extra);
        AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
        options.timing_hook = nullptr;
        options.output_kind = output_kind_raw;
        const std::string typed = assembly_outcome(source, options);
        options.statement_path_only = true;
        EXPECT_EQ(assembly_outcome(source, options), typed);
        for (int line = 8; line <= 46; ++line) {
            if (typed.find(fmt::format("{}:2: {}", line, budget_report)) != std::string::npos) {
                ++cut_inside;
            }
        }
    }
    // Most of the counts cut the run after its first line.
    EXPECT_GE(cut_inside, 8);
}

// Branches to labels of their own section, and jumps the size
// optimisations make branches, take their bytes from the label's value in
// the final pass, on their own or inside a run of kept bytes; every
// neighbouring shape (distance 0 or 2, a BSR before its target, out of
// range, another section, an import, an equate, no definition, a local
// name, a written size) keeps the encoder's bytes and messages.
TEST(TypedPass, LabelBranchesMatchTheStatementPath) {
    struct BranchCase {
        const char* name;
        const char* source;
        const char* raw;  // the raw image and messages with the standard settings
    };
    const BranchCase cases[] = {
        {"backward, short", "top:\tnop\n\tbra\ttop\n\tbne\ttop\n", "4E 71 60 FC 66 FA\n"},
        {"forward, short once relaxed", "\tbra\tnext\n\tnop\nnext:\tbsr\tnext\n",
         "60 02 4E 71 61 FE\n"},
        {"to itself", "loop:\tbra\tloop\n\tbsr\tloop\n", "60 FE 61 FC\n"},
        {"to the next statement", "\tbra\tnext\nnext:\tbsr\tlast\nlast:\trts\n", nullptr},
        {"BSR over one word", "\tbsr\tlast\n\tnop\nlast:\trts\n", nullptr},
        {"written word size", "top:\tbeq.w\ttop\n\tbra.w\tnext\nnext:\tbsr.w\ttop\n",
         "67 00 FF FE 60 00 00 02 61 00 FF F6\n"},
        {"short and long sizes", "top:\tbra.s\ttop\n\tbra.l\ttop\n\tbsr.s\tnext\nnext:\tnop\n",
         nullptr},
        {"one past the short reach", "top:\tds.b\t126\n\tbra\ttop\n\tbra\ttop\n", nullptr},
        {"beyond the word reach", "\tbra\tfar\n\tds.b\t40000\nfar:\tbra\tnear\nnear:\tnop\n",
         nullptr},
        {"label in another section", "\tbra\tdat\n\tdata\ndat:\tdc.w\t0\n", nullptr},
        {"imported name", "\txref\text\n\tbra\text\n\tbsr\text\n", nullptr},
        {"exported label", "\txdef\ttop\ntop:\tnop\n\tbra\ttop\n", nullptr},
        {"equate", "abs\tequ\t$100\n\tbra\tabs\n", nullptr},
        {"undefined name", "\tbra\tnowhere\n", nullptr},
        {"local name", "g:\tnop\n.l:\tbra\t.l\n\tbra\tg\n", nullptr},
        {"jumps within reach", "top:\tjsr\tnext\n\tjmp\ttop\nnext:\tjsr\tlast\nlast:\tjmp.w\ttop\n",
         nullptr},
        {"jumps beyond the word reach", "\tjsr\tfar\n\tds.b\t40000\nfar:\tjmp\tnear\nnear:\tjsr\tdat\n"
         "\tdata\ndat:\tdc.w\t0\n",
         nullptr},
        {"string definition of the name", "top\tsetstr\t\"4\"\n\tbra\ttop\n", nullptr},
        // Pass 1 writes these shapes without the encoder as well.
        {"forward and backward in the data section",
         "\tdata\ntop:\tdc.w\t0\n\tbra\ttop\n\tbeq.w\tlater\n\tbsr\tlater\nlater:\tdc.w\t1\n",
         nullptr},
        {"forward to a label exported after it", "\tbra\ttop\n\tbsr\ttop\ntop:\tnop\n\txdef\ttop\n",
         nullptr},
        {"inside a macro expansion",
         "jump\tmacro\n\tbra\ttop\n\tjsr\ttop\n\tbne\tlast\n\tendm\ntop:\tnop\n\tjump\nlast:\trts\n",
         nullptr},
        {"under a register alias",
         "count\tequr\td3\ntop:\tnop\n\tbra\ttop\n\tbsr\tnext\nnext:\tjsr\ttop\n", nullptr},
        // A run looks up macro names only where a macro is defined.
        {"with a macro named like a branch word",
         "bra\tmacro\n\tdc.w\t\\1\n\tendm\ntop:\tnop\n\tmoveq\t#1,d0\n\tbra\t7\n\tbne\ttop\n",
         nullptr},
        {"beside a macro of another name",
         "twice\tmacro\n\t\\1\n\t\\1\n\tendm\ntop:\tnop\n\tmoveq\t#1,d0\n\tbra\ttop\n"
         "\ttwice\tnop\n\tbne\ttop\n",
         nullptr},
        {"jumps back within the short reach", "top:\tnop\n\tjsr\ttop\n\tjmp\ttop\n\tjmp.w\ttop\n",
         "4E 71 61 FC 60 FA 60 00 FF F8\n"},
        // A branch inside a run is written after the run's bytes before it
        // are emitted: it reads the location they leave.
        {"between kept bytes",
         "top:\tnop\n\tmoveq\t#1,d0\n\tbra\ttop\n\tmoveq\t#2,d1\n\tbne\ttop\n\tmoveq\t#3,d2\n",
         "4E 71 70 01 60 FA 72 02 66 F6 74 03\n"},
        // A run may start with a branch: after a line whose bytes pass 1
        // could not keep, or after data.
        {"starting a run",
         "e\tequ\t3\ntop:\tnop\n\tmove.w\t#e,d0\n\tbra\ttop\n\tbne\ttop\n\tmoveq\t#1,d1\n"
         "\tbsr\ttop\n",
         "4E 71 30 3C 00 03 60 F8 66 F6 72 01 61 F2\n"},
        {"starting a run after data", "top:\tdc.w\t1\n\tbra\tnext\nnext:\tbeq\ttop\n\tdc.b\t2\n\tbra\ttop\n",
         nullptr},
        {"starting a run in the data section",
         "\tdata\ntop:\tdc.w\t0\n\tbra\ttop\n\tbne\tlater\n\tdc.w\t1\nlater:\tbsr\ttop\n", nullptr},
        // A raw image places the code at its origin.
        {"after an origin", "\torg\t$1000\ntop:\tnop\n\tbra\ttop\n\tbsr\tnext\nnext:\tbeq.w\ttop\n",
         "4E 71 60 FC 61 00 00 02 67 00 FF F6\n"},
        {"word forms between kept bytes",
         "\tmoveq\t#1,d0\n\tbra\tfar\n\tmoveq\t#2,d1\n\tbeq\tback\n\tmoveq\t#3,d2\n"
         "\tbsr.w\tback\nback:\tds.b\t200\nfar:\tnop\n\tmoveq\t#4,d3\n\tbra\tback\n",
         nullptr},
        // Jumps to labels not defined yet: pass 1 writes their absolute
        // form without the encoder where nothing else is read.
        {"jumps ahead to labels not defined yet",
         "top:\tjsr\tnext\n\tjmp\tnext\n\tnop\nnext:\tjsr\tlast\n\tjmp\ttop\nlast:\trts\n",
         "61 04 60 02 4E 71 61 02 60 F6 4E 75\n"},
        {"jumps ahead beyond the word reach",
         "\tjsr\tfar\n\tjmp\tfar\n\tds.b\t40000\nfar:\tnop\n", nullptr},
        {"jump ahead to the next statement", "\tjmp\tnext\nnext:\tjsr\tnext2\nnext2:\trts\n",
         nullptr},
        {"jumps ahead written with a size or a long address",
         "\tjsr.w\tnext\n\tjmp.l\tnext\n\tjsr\tnext.l\n\tjmp\t(next).w\nnext:\tnop\n", nullptr},
        {"jumps ahead to a label exported before it",
         "\txdef\tnext\n\tjsr\tnext\n\tjmp\tnext\nnext:\tnop\n", nullptr},
        {"jumps to a name never defined", "\tjsr\tnowhere\n\tjmp\tnowhere\n\tnop\n", nullptr},
        {"jumps ahead to labels of the data section",
         "\tdata\n\tjsr\tnext\n\tjmp\tnext\nnext:\tdc.w\t0\n\ttext\n\tjsr\tnext\n", nullptr},
        {"jumps ahead with an offset or to a local name",
         "g:\tjsr\tnext+2\n\tjmp\t.l\n.l:\tnop\nnext:\tnop\n\tnop\n", nullptr},
        {"jumps ahead in a repeated block",
         "\trept\t2\n\tjsr\tnext\n\tjmp\tnext\n\tendr\nnext:\trts\n", nullptr},
    };
    const SizeOptFlags size_opts[] = {standard_size_opts, 0, ~SizeOptFlags{0}};
    std::size_t combination = 0;
    for (const BranchCase& c : cases) {
        // Without a timing hook the branches after a kept line join its run
        // of kept bytes; with one, each takes its own steps.
        const std::pair<std::string, bool> variants[] = {
            {c.source, true}, {std::string("\tmoveq\t#1,d0\n") + c.source, false}};
        for (const auto& [source, hooked] : variants) {
            for (const m68k::CpuKind cpu : {m68k::CpuKind::M68000, m68k::CpuKind::M68020}) {
                for (const Dialect dialect : {Dialect::Vasm, Dialect::Devpac3, Dialect::Gas}) {
                    for (const SizeOptFlags flags : size_opts) {
                        for (const bool forward : {false, true}) {
                            if (fs::testing::sampled_out(combination++, 7)) {
                                continue;
                            }
                            SCOPED_TRACE(fmt::format(
                                "{} (cpu {}, dialect {}, size opts {:#x}, forward {}, hook {})\n{}",
                                c.name, static_cast<int>(cpu), static_cast<int>(dialect), flags,
                                forward, hooked, source));
                            AssembleOptions options = object_options(cpu, dialect);
                            options.size_opt_flags = flags;
                            options.opt_forward_branches = forward;
                            if (!hooked) {
                                options.timing_hook = nullptr;
                            }
                            for (const std::uint8_t kind : {output_kind_elf, output_kind_raw}) {
                                options.output_kind = kind;
                                options.statement_path_only = false;
                                const std::string typed = assembly_outcome(source, options);
                                options.statement_path_only = true;
                                EXPECT_EQ(assembly_outcome(source, options), typed);
                            }
                        }
                    }
                }
            }
        }
        SCOPED_TRACE(c.name);
        if (c.raw != nullptr) {
            AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
            options.output_kind = output_kind_raw;
            EXPECT_EQ(assembly_outcome(c.source, options), c.raw);
        }
    }
}

// What pass 1 leaves for the layout: the bytes and counted relocations of
// each section, every tape entry with its sizing slot, the slots' names and
// the messages.
struct Pass1Record {
    std::string text;
    std::vector<RelocSlot> slots;
};
Pass1Record pass1_record(const std::string& text, const AssembleOptions& options) {
    auto source = testing_support::parse_source(text, {});
    PassState state = new_pass_state(source->statements(), source->text, "t.s",
                                     resolve_build_timestamp(options));
    Diagnostics sink = default_diagnostics();
    run_statement_pass(state, false, sink);
    std::string record;
    std::vector<RelocSlot> slots;
    for (const Section* section : {&state.model.sections.text, &state.model.sections.data}) {
        record += fmt::format("{:02X} relocs {}\n", fmt::join(section->bytes, " "),
                              section->counted_relocs);
    }
    const LayoutTape& tape = state.layout.tape;
    for (const TapeEntry& entry : tape.entries) {
        record += fmt::format("entry {} {} {} {} {}", entry.location, entry.size,
                              static_cast<unsigned>(entry.destination),
                              static_cast<unsigned>(entry.statement_class),
                              static_cast<unsigned>(entry.has_request));
        const RelocSlot slot = tape_entry_slot(tape, entry);
        if (slot.target_kind != slot_target_none) {
            const TapeSourceSpan span = tape_entry_source(tape, entry);
            record += fmt::format(
                " slot {} rungs {}/{} {}..{} want {} at {}+{} name {}:{} source {}..{} "
                "flags {}{}{}{}{}",
                static_cast<int>(slot.rule->id), +slot.initial_rung, +slot.pass1_rung,
                +slot.floor, +slot.ceiling, +slot.absolute_target_rung, slot.constant,
                slot.addend, static_cast<unsigned>(slot.first.start), slot.first.length,
                span.start, span.end, +slot.zero_ok, +slot.absolute_short_allowed,
                +slot.pc_relative_veto, +slot.constant_address, +slot.pin_eligible);
            // Every other field as well, without spelling each out.
            slots.push_back(slot);
        }
        record += "\n";
    }
    return {record + state.model.sections.name_arena + "\n" + message_text(sink.records), slots};
}

// Pass 1 writes branches to labels, and jumps to labels not defined yet,
// without the encoders where they would read nothing else: in an object and
// in a raw image (with and without its relocation table) alike, it leaves
// what the encoders leave. A raw image never offers an absolute address to
// the PC-relative form, and resolves an imported name of its own section.
TEST(TypedPass, Pass1LabelBranchesMatchTheEncoders) {
    struct Pass1Case {
        const char* name;
        const char* source;
    };
    const Pass1Case cases[] = {
        {"backward, forward and to itself",
         "top:\tnop\n\tbra\ttop\n\tbne\tnext\n\tbsr\ttop\nnext:\tbeq.w\ttop\nloop:\tbra\tloop\n"},
        {"to the next statement", "\tbra\tnext\nnext:\tbsr\tlast\nlast:\trts\n"},
        {"beyond the short reach", "top:\tds.b\t200\n\tbra\ttop\n\tbsr\tfar\n\tds.b\t300\nfar:\tnop\n"},
        {"jumps within reach", "top:\tjsr\tnext\n\tjmp\ttop\nnext:\tjsr\tlast\nlast:\tjmp.w\ttop\n"},
        {"jumps ahead, near and far",
         "\tjsr\tnext\n\tjmp\tnext\nnext:\tnop\n\tjsr\tfar\n\tjmp\tfar\n\tds.b\t40000\nfar:\trts\n"},
        {"jumps to a name never defined", "\tjsr\tnowhere\n\tjmp\tnowhere\n\tbra\tnowhere\n"},
        {"jumps ahead to a label exported before it",
         "\txdef\tnext\n\tjsr\tnext\n\tjmp\tnext\nnext:\tnop\n"},
        {"in the data section and after an origin",
         "\torg\t$1000\ntop:\tnop\n\tjsr\tlater\n\tbra\ttop\n\tdata\nd:\tdc.w\t0\n\tbra\td\n"
         "\tjmp\tlater\n\ttext\nlater:\trts\n"},
        {"to a label of another section", "\tbra\tdat\n\tjsr\tdat\n\tdata\ndat:\tdc.w\t0\n"},
        {"imported names", "\txref\text\n\tbra\text\n\tjsr\text\n"},
        {"imported name of the section", "\txref\tmine\nmine:\tnop\n\tbra\tmine\n\tjsr\tmine\n"},
    };
    // Without optimisation 0 a jump offers its target to the PC-relative
    // form alone.
    const SizeOptFlags size_opts[] = {standard_size_opts, standard_size_opts & ~SizeOptFlags{1},
                                      0, ~SizeOptFlags{0}};
    for (const Pass1Case& c : cases) {
        for (const Dialect dialect : {Dialect::Vasm, Dialect::Devpac3}) {
            for (const SizeOptFlags flags : size_opts) {
                for (const int output : {0, 1, 2}) {
                    SCOPED_TRACE(fmt::format("{} (dialect {}, size opts {:#x}, output {})", c.name,
                                             static_cast<int>(dialect), flags, output));
                    AssembleOptions options = object_options(m68k::CpuKind::M68000, dialect);
                    options.size_opt_flags = flags;
                    options.timing_hook = nullptr;
                    options.output_kind = output == 0 ? output_kind_elf : output_kind_raw;
                    options.raw_reloc_table = output == 2;
                    const Pass1Record road = pass1_record(c.source, options);
                    options.statement_path_only = true;
                    const Pass1Record encoders = pass1_record(c.source, options);
                    EXPECT_EQ(road.text, encoders.text);
                    EXPECT_TRUE(road.slots == encoders.slots);
                }
            }
        }
    }
}

std::string reorder_bytes(const std::string& source, bool reorder,
                          void (*adjust)(AssembleOptions&) = nullptr) {
    AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
    options.output_kind = output_kind_raw;
    options.reorder = reorder;
    if (adjust != nullptr) adjust(options);
    return assembly_outcome(source, options);
}

// The shift pairs with the pre-decrement move once the independent CLR
// steps aside.
constexpr std::string_view pairing_run = "\tlsl.w\t#2,d0\n\tclr.w\td4\n\tmove.w\t-(a0),d1\n";

TEST(PairingReorder, PermutesAnIndependentRun) {
    const std::string source = "top:\tnop\n" + std::string(pairing_run) + "\trts\n";
    EXPECT_EQ(reorder_bytes(source, false), "4E 71 E5 48 42 44 32 20 4E 75\n");
    EXPECT_EQ(reorder_bytes(source, true), "4E 71 E5 48 32 20 42 44 4E 75\n");

    // In an object the run moves while labels and relocations stay put.
    const std::string object_source =
        "top:\tnop\n" + std::string(pairing_run) + "after:\tmove.l\t#after,d5\n\trts\n";
    AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
    std::string plain = assembly_outcome(object_source, options);
    options.reorder = true;
    const std::string reordered = assembly_outcome(object_source, options);
    const std::size_t at = plain.find("E5 48 42 44 32 20");
    ASSERT_NE(at, std::string::npos) << plain;
    plain.replace(at, 17, "E5 48 32 20 42 44");
    EXPECT_EQ(reordered, plain);
}

TEST(PairingReorder, RunsAreCutAndSwitchesTurnItOff) {
    struct ReorderCutCase {
        const char* name;
        const char* cut;  // placed after the shift
    };
    const ReorderCutCase cuts[] = {
        {"labelled instruction", "here:\tmoveq\t#3,d6\n"},
        {"branch", "\tbra\ttop\n"},
        {"jump", "\tjmp\t(a2)\n"},
        {"return", "\trts\n"},
        {"no operands", "\tnop\n"},
        {"pc-relative operand", "\tmove.w\ttop(pc),d5\n"},
        {"relocation", "\tmove.l\t#top,d5\n"},
        {"other size", "\tmove.w\t2(a0),d5\n"},
        {"directive", "\tdc.w\t$4e71\n"},
        {"switch out of text", "\tdata\n\tdc.w\t1\n\ttext\n"},
    };
    const std::string head = "top:\tnop\n\tlsl.w\t#2,d0\n";
    const std::string tail = "\tclr.w\td4\n\tmove.w\t-(a0),d1\n\trts\n";
    for (const ReorderCutCase& c : cuts) {
        SCOPED_TRACE(c.name);
        const std::string source = head + c.cut + tail;
        AssembleOptions options = object_options(m68k::CpuKind::M68000, Dialect::Vasm);
        const std::string plain = assembly_outcome(source, options);
        options.reorder = true;
        EXPECT_EQ(assembly_outcome(source, options), plain);
    }

    const std::string source = "top:\tnop\n" + std::string(pairing_run) + "\trts\n";
    const std::string plain = reorder_bytes(source, false);
    EXPECT_EQ(reorder_bytes(source, true, [](AssembleOptions& o) { o.pic = true; }), plain);
    // A listing or summary reports the reordered bytes; it never keeps them
    // from being written.
    EXPECT_EQ(reorder_bytes(source, true, [](AssembleOptions& o) { o.want_listing = true; }),
              reorder_bytes(source, true));
    EXPECT_EQ(reorder_bytes(source, true, [](AssembleOptions& o) { o.want_summary = true; }),
              reorder_bytes(source, true));
    EXPECT_NE(reorder_bytes(source, true), plain);
    const std::string synonym = "zap\topsyn\tnop\n" + source;
    EXPECT_EQ(reorder_bytes(synonym, true), reorder_bytes(synonym, false));
}

}  // namespace
}  // namespace asm_core
