/*
 * Pins down how a parsed command line becomes the settings of a run: terminal behaviour, CPU, FPU,
 * DSP output format, split inputs, output kind and listing path. Most tests are tables of argument
 * words that go through the real parser by way of `parsed` and then into one resolver.
 * Combinations of fields are also set directly on a `Cli`, which tests precedence without the
 * parser. Each resolver is called on its own, so the tests share no state and can run in any
 * order.
 */
#include "asm/src/driver/resolve.hpp"

#include <gtest/gtest.h>

#include "asm/src/driver/console.hpp"
#include "asm/tests/cli_test_support.hpp"

namespace asm_tool {
namespace {

// A parse failure is recorded with the parser's own text and a default `Cli` is returned, so the
// calling test keeps running. When this expectation fails, later mismatches in the same case are
// usually just its consequence.
Cli parsed(const std::vector<std::string>& words) {
    auto cli = test::parse(words);
    EXPECT_TRUE(cli) << (cli ? "" : cli.error().text);
    return cli ? *cli : Cli{};
}

TEST(UiSettings, ColourBannerTablesAndProgress) {
    struct Case {
        std::vector<std::string> words;
        bool terminal;
        bool no_colour;
        // Filled by position in the table: colour, Unicode, tables, progress, banner kind. Four of
        // the five are plain booleans, so reordering the struct's fields would change what the
        // rows mean without a compile error.
        UiSettings expected;
    };
    // `--color=always` overrides both a missing terminal and NO_COLOR and brings the logo back,
    // while progress stays off because there is no terminal. JSON and quiet runs win over requests
    // for tables, colour or a banner. Dependency listings are as silent as quiet runs, but once
    // `--MF=x.d` names a file, `--depend=make` gets the normal terminal settings again.
    const Case cases[] = {
        {{}, true, false, {true, true, false, true, BannerKind::Logo}},
        {{}, true, true, {false, true, false, true, BannerKind::Line}},
        {{}, false, false, {false, true, false, false, BannerKind::Line}},
        {{"--color=always"}, false, true, {true, true, false, false, BannerKind::Logo}},
        {{"--color=never", "--summary"}, true, false, {false, true, true, true, BannerKind::Line}},
        {{"--banner=none", "--functions", "--ascii"},
         true,
         false,
         {true, false, true, true, BannerKind::None}},
        {{"--json", "--summary", "--ascii"},
         true,
         false,
         {false, false, false, false, BannerKind::None}},
        {{"-q", "--banner=logo", "--color=always"},
         true,
         false,
         {false, true, false, false, BannerKind::None}},
        {{"-M"}, true, false, {false, true, false, false, BannerKind::None}},
        {{"--list-dependencies"}, true, false, {false, true, false, false, BannerKind::None}},
        {{"--depend=make"}, true, false, {false, true, false, false, BannerKind::None}},
        {{"--depend=make", "--MF=x.d"}, true, false, {true, true, false, true, BannerKind::Logo}},
    };
    for (const Case& c : cases) {
        // The first three rows have no words at all, so the terminal and NO_COLOR tags are what
        // tells them apart in a failure.
        SCOPED_TRACE(test::joined(c.words) + (c.terminal ? " [tty]" : "") +
                     (c.no_colour ? " [NO_COLOR]" : ""));
        EXPECT_EQ(compute_ui_settings(parsed(c.words), c.terminal, c.no_colour), c.expected);
    }
}

TEST(CpuChoice, NamedOrImpliedByInputs) {
    // The extension is matched without regard to case, and one DSP source among several inputs is
    // enough to select the DSP. A named `--cpu` beats the extension.
    EXPECT_EQ(resolve_cpu_choice(parsed({"x.ASM56"})), CpuChoice::Dsp56001);
    EXPECT_EQ(resolve_cpu_choice(parsed({"x.s", "y.p56"})), CpuChoice::Dsp56001);
    EXPECT_EQ(resolve_cpu_choice(parsed({"--cpu=68000", "x.asm56"})), CpuChoice::M68000);
    // Both fields are set by hand to show that `cpu` takes precedence over `cpu_short`.
    Cli both;
    both.cpu_short = CpuChoice::M68020;
    both.cpu = CpuChoice::M68040;
    EXPECT_EQ(resolve_cpu_choice(both), CpuChoice::M68040);
    // Only the last extension counts: `x.asm56.o` is an `.o` file and implies no CPU.
    EXPECT_EQ(resolve_cpu_choice(parsed({"x.s", "x.asm56.o"})), std::nullopt);
    EXPECT_FALSE(is_dsp_run(parsed({"x.s"})));
    EXPECT_TRUE(is_dsp_run(parsed({"-m", "dsp", "x.s"})));

    using m68k::CpuKind;
    // With no CPU named, the dialect supplies the default: 68000 for Vasm, 68020 for Josy.
    EXPECT_EQ(cpu_kind_for_run(parsed({"x.s"}), asm_core::Dialect::Vasm), CpuKind::M68000);
    EXPECT_EQ(cpu_kind_for_run(parsed({"x.s"}), asm_core::Dialect::Josy), CpuKind::M68020);
    EXPECT_EQ(cpu_kind_for_run(parsed({"--cpu=68060", "x.s"}), asm_core::Dialect::Josy),
              CpuKind::M68060);
    EXPECT_EQ(cpu_kind_for_run(parsed({"x.a56"}), asm_core::Dialect::Vasm), CpuKind::M68000);
    Cli coldfire;
    // An ISA revision decides for ColdFire even though a 68030 is named as well.
    coldfire.isa = CfIsaRevision::B;
    coldfire.cpu = CpuChoice::M68030;
    EXPECT_EQ(cpu_kind_for_run(coldfire, asm_core::Dialect::Vasm), CpuKind::ColdFire);
}

TEST(FpuChoice, IntegratedFpusWinAndSayWhy) {
    struct Case {
        std::vector<std::string> words;
        asm_core::Dialect dialect;
        asm_core::FpuKind fpu;
        const char* message;
    };
    // The 68040 and 68060 keep their integrated FPU whatever `--fpu` says, and the message appears
    // only when an option was really ignored. With neither option given, Josy assumes a 68881 and
    // Vasm no FPU.
    const Case cases[] = {
        {{"--cpu=68060", "--fpu=68881"},
         asm_core::Dialect::Vasm,
         asm_core::FpuKind::M68060,
         "re-rov: --fpu ignored for 68060 (uses its integrated FPU)\n"},
        {{"--cpu=68040", "--fpu=68882"},
         asm_core::Dialect::Vasm,
         asm_core::FpuKind::M68040,
         "re-rov: --fpu ignored for 68040 (uses its integrated FPU)\n"},
        {{"--cpu=68040"}, asm_core::Dialect::Vasm, asm_core::FpuKind::M68040, ""},
        {{"--fpu=68882"}, asm_core::Dialect::Josy, asm_core::FpuKind::M68882, ""},
        {{}, asm_core::Dialect::Josy, asm_core::FpuKind::M68881, ""},
        {{}, asm_core::Dialect::Vasm, asm_core::FpuKind::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        std::vector<std::string> words = c.words;
        words.push_back("x.s");
        const Cli cli = parsed(words);
        // Capture has to start before the resolver runs, since the resolver itself writes the
        // message. Rows with an empty message thereby prove silence too.
        begin_output_capture();
        EXPECT_EQ(resolve_fpu_choice(cli, c.dialect), c.fpu);
        EXPECT_EQ(take_captured_output().stderr_text, c.message);
    }
}

TEST(DspFormat, FromFormatRawOrOutputName) {
    struct Case {
        std::vector<std::string> words;
        DspOutputFormat format;
    };
    // `--format` beats `--raw`. With neither, the extension of the `-o` name decides, ignoring
    // case, so `out.H` gives C4. An unknown extension, no extension or no `-o` at all falls back
    // to Lod.
    const Case cases[] = {
        {{"x.asm56"}, DspOutputFormat::Lod},
        {{"--raw", "x.asm56"}, DspOutputFormat::Bin},
        {{"--format=cld", "--raw", "x.asm56"}, DspOutputFormat::Cld},
        {{"-o", "out.H", "x.asm56"}, DspOutputFormat::C4},
        {{"-o", "out.inc", "x.asm56"}, DspOutputFormat::Asm4},
        {{"-o", "out.s", "x.asm56"}, DspOutputFormat::Asm4},
        {{"-o", "out.p56", "x.asm56"}, DspOutputFormat::P56},
        {{"-o", "out.xyz", "x.asm56"}, DspOutputFormat::Lod},
        {{"-o", "out", "x.asm56"}, DspOutputFormat::Lod},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        EXPECT_EQ(resolve_dsp_output_format(parsed(c.words)), c.format);
    }
}

TEST(Inputs, PartitionAndKindChecks) {
    // Known source extensions match in either case; everything else, including a name without an
    // extension, counts as an object. Both lists keep the order of the command line. They hold
    // string views, which own no text, so the inputs live in a named vector.
    const std::vector<std::string> inputs{"a.S", "b.o", "c.asm",  "lib",  "d.Mac",
                                          "e.i", "f.q", "g.\xff", "h.s68"};
    const InputPartition partition = partition_inputs(inputs);
    EXPECT_EQ(partition.sources,
              (std::vector<std::string_view>{"a.S", "c.asm", "d.Mac", "e.i", "f.q"}));
    EXPECT_EQ(partition.objects, (std::vector<std::string_view>{"b.o", "lib", "g.\xff", "h.s68"}));
    EXPECT_EQ(check_inputs_for_kind(OutputKind::Executable, partition.objects), std::nullopt);
    EXPECT_EQ(check_inputs_for_kind(OutputKind::Raw, {}), std::nullopt);
    // The byte 0xFF is not valid UTF-8, so the message must show the replacement character U+FFFD
    // (EF BF BD) in its place.
    const std::vector<std::string_view> bad{"g.\xff"};
    EXPECT_NE(check_inputs_for_kind(OutputKind::Gst, bad)->find("(g.\xEF\xBF\xBD)"),
              std::string::npos);
}

TEST(OutputKinds, AndRunKindLabels) {
    struct Case {
        std::vector<std::string> words;
        OutputKind kind;
        const char* label;
    };
    // `-c` alone means ELF, and `-c --obj-format=bin` ends up as Raw, labelled "raw" rather than
    // "object".
    const Case cases[] = {
        {{"x.s"}, OutputKind::Executable, "executable"},
        {{"--raw", "x.s"}, OutputKind::Raw, "raw"},
        {{"--obj=hunk", "x.s"}, OutputKind::Hunk, "object"},
        {{"-c", "x.s"}, OutputKind::Elf, "object"},
        {{"-c", "--obj-format=dri", "x.s"}, OutputKind::Dri, "object"},
        {{"-c", "--obj-format=aout", "x.s"}, OutputKind::Aout, "object"},
        {{"-c", "--obj-format=bin", "x.s"}, OutputKind::Raw, "raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        const Cli cli = parsed(c.words);
        EXPECT_EQ(resolve_output_kind(cli), c.kind);
        // The two resolvers must agree on every row; a change of precedence in one has to be made
        // in the other.
        EXPECT_EQ(resolve_output_kind_alt(cli), c.kind);
        EXPECT_EQ(run_kind_label(cli, false), c.label);
    }
    // The same record is altered step by step to rank the fields: `obj` beats `prg`, `prg` beats
    // `assemble_only`, and `raw` beats both `obj` and `prg`.
    Cli record;
    record.obj = ObjKind::Seka;
    record.prg = true;
    EXPECT_EQ(resolve_output_kind(record), OutputKind::Seka);
    EXPECT_EQ(run_kind_label(record, false), "object");
    record.obj.reset();
    record.assemble_only = true;
    EXPECT_EQ(resolve_output_kind(record), OutputKind::Executable);
    EXPECT_EQ(run_kind_label(record, false), "executable");
    record.obj = ObjKind::Gst;
    record.raw = true;
    record.obj = ObjKind::Gst;
    record.prg = true;
    EXPECT_EQ(resolve_output_kind(record), OutputKind::Raw);
    EXPECT_EQ(resolve_output_kind_alt(record), OutputKind::Raw);
    EXPECT_EQ(run_kind_label(parsed({"x.asm56"}), true), "dsp");
    // Raw output wins over the DSP label even in a DSP run.
    EXPECT_EQ(run_kind_label(parsed({"--raw", "x.asm56"}), true), "raw");
}

TEST(ListingPath, CopiedAsGiven) {
    struct Case {
        std::vector<std::string> words;
        std::optional<std::string> expected;
    };
    // A bare `--listing` is stored as the marker `:stdout:`, so an empty optional means that no
    // listing was asked for.
    const Case cases[] = {
        {{"x.s"}, std::nullopt},
        {{"--listing", "x.s"}, ":stdout:"},
        {{"--listing=out/x.lst", "x.s"}, "out/x.lst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        const Cli cli = parsed(c.words);
        EXPECT_EQ(listing_path_copy(cli), c.expected);
        EXPECT_EQ(listing_path_copy(cli), cli.listing);
    }
}

}  // namespace
}  // namespace asm_tool
