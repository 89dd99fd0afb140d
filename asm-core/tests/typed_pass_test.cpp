// The record-driven final pass against the statement path, its handed-back
// forms, synthetic records and the pairing reorder.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "asm-core/src/assemble_in_memory.hpp"
#include "asm-core/src/encoder/layout_passes.hpp"
#include "asm-core/src/encoder/statement_executor.hpp"
#include "asm-core/src/encoder/typed_pass.hpp"
#include "asm-core/src/frontend.hpp"
#include "asm-core/src/ir/ir_instruction.hpp"
#include "asm-core/tests/statement_test_support.hpp"

namespace asm_core {
namespace {

// Assembles small m68k sources in memory and compares the outcomes as text. Bytes and diagnostics
// become one string, so a single string comparison covers a success as well as a failure. The
// first test flips one switch between two otherwise equal runs. The next two drive the passes by
// hand to look at the decisions and the re-encoding of a single record, which the finished bytes
// do not show. The reorder tests compare runs with the pairing reorder on and off, against
// spelled-out bytes or against each other. The options built here are the common start of all
// these runs, so runs differ only in what a test sets afterwards.
AssembleOptions typed_pass_options(m68k::CpuKind cpu, Dialect dialect) {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_elf;
    options.build_date = 0;
    options.build_time = 0;
    options.cpu = cpu;
    options.dialect = dialect;
    return options;
}

// One "line:col: message" line for each record, in the order given, and an empty string for none.
// Category is not printed, so two outcomes that differ in that alone compare equal.
std::string diagnostic_lines(const std::vector<Diagnostic>& diagnostics) {
    std::string text;
    for (const Diagnostic& record : diagnostics) {
        text += fmt::format("{}:{}: {}\n", record.line, record.col, record.message);
    }
    return text;
}

// Bytes (sections, relocations and symbols of the object) and every
// diagnostic, or the diagnostics of the failure.
std::string assembly_outcome(const std::string& source, const AssembleOptions& options) {
    auto result = assemble_in_memory(source, "t.s", options);
    // The leading word keeps a failure apart from a success, whose text starts with a hex byte or
    // with a newline.
    if (!result) return "failed\n" + diagnostic_lines(result.error().diagnostics);
    std::string text;
    for (std::uint8_t byte : result->bytes) {
        // The space goes before every byte but the first, so 0x4E and 0x71 give "4E 71" with
        // nothing trailing.
        text += fmt::format("{}{:02X}", text.empty() ? "" : " ", byte);
    }
    // The newline follows the bytes even when there are no diagnostics, which is why the byte
    // strings expected further down end in one.
    return text + "\n" + diagnostic_lines(result->diagnostics);
}

// Sources over every encoder level; each is assembled for every CPU, so the
// lines a CPU lacks exercise the availability reports on both paths too.
const std::vector<std::string>& differential_sources() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Neighbouring literals join into one source and only a comma starts the next: a comma
    // dropped between two groups would silently merge them.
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
    };
    return sources;
}

// Five sources, seven CPUs and four dialects make 140 combinations, each assembled twice. No
// combination has to succeed: where a CPU or dialect rejects lines, the two failures must carry
// the same messages at the same positions.
TEST(TypedPass, MatchesTheStatementPathOverTheCorpus) {
    const m68k::CpuKind cpus[] = {m68k::CpuKind::M68000, m68k::CpuKind::M68010,
                                  m68k::CpuKind::M68020, m68k::CpuKind::M68030,
                                  m68k::CpuKind::M68040, m68k::CpuKind::M68060,
                                  m68k::CpuKind::ColdFire};
    const Dialect dialects[] = {Dialect::Vasm, Dialect::Devpac3, Dialect::Gas, Dialect::Madmac};
    for (const std::string& source : differential_sources()) {
        for (const m68k::CpuKind cpu : cpus) {
            for (const Dialect dialect : dialects) {
                SCOPED_TRACE(fmt::format("cpu {} dialect {}\n{}", static_cast<int>(cpu),
                                         static_cast<int>(dialect), source));
                AssembleOptions options = typed_pass_options(cpu, dialect);
                const std::string typed = assembly_outcome(source, options);
                // The same options object serves both runs, so this switch is their only
                // difference. It has to be set after the first outcome is taken.
                options.reserved_switch = true;
                EXPECT_EQ(typed, assembly_outcome(source, options));
            }
        }
    }
}

// A pass state through pass 1 and the layout passes on the typed path.
struct TypedPassRun {
    // The statements in here view its text, so it must live as long as the state made from them.
    // Declared first, it is destroyed last.
    std::unique_ptr<testing_support::ParsedSource> source;
    PassState state;
    // Collects what the passes report. Messages from parsing go to the source's own sink, so a
    // look at this one alone does not show them.
    Diagnostics sink = default_diagnostics();
};

std::unique_ptr<TypedPassRun> run_typed_source(std::string text, m68k::CpuKind cpu) {
    auto run = std::make_unique<TypedPassRun>();
    // Parsed with the default setup, whose dialect is Vasm like that of the options below. A
    // change to one needs the same change to the other.
    run->source = testing_support::parse_source(std::move(text));
    AssembleOptions options = typed_pass_options(cpu, Dialect::Vasm);
    run->state = new_pass_state(run->source->statements(), run->source->text, "t.s",
                                resolve_build_timestamp(options));
    // Both steps work on one state and report into one sink, and the statement pass has to come
    // before the layout passes.
    run_statement_pass(run->state, false, run->sink);
    run_layout_passes(run->state, run->sink, false);
    return run;
}

TEST(TypedPass, HandedBackFormsTakeNoExtraDecision) {
    for (const char* source : {"\tnop\n\tcmpa.l\t(a0),a1\n", "\tnop\n\tadda.l\td0,a0\n",
                               "lab:\tcmpa.l\t(a0),a1\n\trts\n"}) {
        SCOPED_TRACE(source);
        auto run = run_typed_source(source, m68k::CpuKind::M68000);
        EXPECT_FALSE(run->sink.had_error) << diagnostic_lines(run->sink.records);
        // A form that took one more decision when it was handed back would leave pass 2 out of
        // step with pass 1. Each source gets a run of its own, so nothing carries over from the
        // one before.
        EXPECT_EQ(run->state.pass2_decisions, run->state.pass1_decisions);
    }
}

TEST(TypedPass, SyntheticRecordNoEntryEncodesIsAnInternalError) {
    // Supplies a state that has been through the passes. The record under test is built by hand
    // and is not one of that state's own.
    auto run = run_typed_source("\tnop\n", m68k::CpuKind::M68000);
    IrInstruction record;
    record.is_instruction = true;
    // An ADDA needs operands and the record gets none, so the typed path has nothing to encode it
    // from.
    record.instruction_class = m68k::InstructionClass::Adda;
    // Offsets 1 up to 4 cover "nop" in the text, after the tab at 0 and before the newline at 4.
    record.span_start = 1;
    record.span_end = 4;
    Diagnostics sink = default_diagnostics();
    reencode_instruction(run->state, record, sink);
    // Stops the test here on any other count, because the checks below index the first record.
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message,
              "internal error: synthetic instruction could not be encoded by the typed path");
    EXPECT_EQ(sink.records[0].category, WarningCategory::Internal);
    EXPECT_TRUE(sink.had_error);

    // A fixed word needs no statement.
    record.instruction_class = m68k::InstructionClass::Nop;
    // A second sink, since the first already holds the error from above.
    Diagnostics quiet = default_diagnostics();
    reencode_instruction(run->state, record, quiet);
    EXPECT_TRUE(quiet.records.empty());
}

// Raw output leaves just the code bytes, short enough to spell out in a test. The adjustment runs
// last and so can override anything set before it. It is a plain function pointer, so a lambda
// passed here cannot capture.
std::string reorder_bytes(const std::string& source, bool reorder,
                          void (*adjust)(AssembleOptions&) = nullptr) {
    AssembleOptions options = typed_pass_options(m68k::CpuKind::M68000, Dialect::Vasm);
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
    // The shift E5 48 stays in place while the move 32 20 passes the clear 42 44. The clear
    // touches d4 alone and the move uses a0 and d1, so neither needs the other's result.
    EXPECT_EQ(reorder_bytes(source, true), "4E 71 E5 48 32 20 42 44 4E 75\n");

    // In an object the run moves while labels and relocations stay put.
    const std::string object_source =
        "top:\tnop\n" + std::string(pairing_run) + "after:\tmove.l\t#after,d5\n\trts\n";
    AssembleOptions options = typed_pass_options(m68k::CpuKind::M68000, Dialect::Vasm);
    // Not const, because it is edited below into the outcome expected from the reordered run.
    std::string plain = assembly_outcome(object_source, options);
    options.reorder = true;
    const std::string reordered = assembly_outcome(object_source, options);
    const std::size_t at = plain.find("E5 48 42 44 32 20");
    // Without a match there would be no valid position for the replacement.
    ASSERT_NE(at, std::string::npos) << plain;
    // Six bytes of two digits and the five spaces between them make 17 characters. Nothing else in
    // the text changes, so the comparison also holds the symbols, the relocation and the
    // diagnostics to their unreordered form.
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
    // The cut lands between the shift and the clear of the run that the previous test sees
    // permuted. The label here gives the branch, the pc-relative operand and the relocation their
    // target.
    const std::string head = "top:\tnop\n\tlsl.w\t#2,d0\n";
    const std::string tail = "\tclr.w\td4\n\tmove.w\t-(a0),d1\n\trts\n";
    for (const ReorderCutCase& c : cuts) {
        SCOPED_TRACE(c.name);
        const std::string source = head + c.cut + tail;
        // Object output is kept here, unlike in the raw helper, so a change to relocations or
        // symbols would show as well.
        AssembleOptions options = typed_pass_options(m68k::CpuKind::M68000, Dialect::Vasm);
        const std::string plain = assembly_outcome(source, options);
        options.reorder = true;
        EXPECT_EQ(assembly_outcome(source, options), plain);
    }

    const std::string source = "top:\tnop\n" + std::string(pairing_run) + "\trts\n";
    // This source does get permuted under the reorder option alone, so equality with the plain
    // bytes shows that the extra switch held it back.
    const std::string plain = reorder_bytes(source, false);
    EXPECT_EQ(reorder_bytes(source, true, [](AssembleOptions& o) { o.pic = true; }), plain);
    EXPECT_EQ(reorder_bytes(source, true, [](AssembleOptions& o) { o.want_listing = true; }), plain);
    const std::string synonym = "zap\topsyn\tnop\n" + source;
    // Compared with its own unreordered run, because its source has one line more than the one
    // above.
    EXPECT_EQ(reorder_bytes(synonym, true), reorder_bytes(synonym, false));
}

}  // namespace
}  // namespace asm_core
