/*
 * Translates command lines written for other assemblers into this program's own option list and
 * compares the result. Table rows hold a whole argument vector, program name first, and a mode,
 * and expect one of three outcomes: left unchanged, replaced by a new list, or failed with a
 * message. Further tests enter by program name, by tool kind and through a mock environment. The
 * last two pass translated lists on to parse_command_line, to see which fields they set or that
 * the parser refuses them. No source is assembled here: the tests work on argument lists alone.
 */
#include "asm/src/compat/heritage.hpp"

#include <gtest/gtest.h>

#include "asm/src/cli/command_line.hpp"
#include "asm/tests/translation_cases.hpp"
#include "host/src/mock_environment.hpp"

namespace asm_tool {
namespace {

using Args = std::vector<std::string>;

// One row of a translation table. The outcome is compared as a whole, so a row fixes the order of
// the translated options as well as their presence.
struct FrameCase {
    Args args;  // the program name first
    CompatMode mode;
    CompatOutcome outcome;
};

// A mismatch does not stop the loop, so one run reports every wrong row. The trace names the row,
// because all failures come from the same line.
void expect_outcomes(std::span<const FrameCase> cases) {
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(testing::joined(c.args) + " mode " + std::to_string(static_cast<int>(c.mode)));
        EXPECT_EQ(translate_heritage_argv(c.args, c.mode), c.outcome);
    }
}

// Declared as the variant and not as CompatUnchanged, so that it compares directly with a returned
// outcome.
const CompatOutcome unchanged = CompatUnchanged{};

// These builders take their argument by value and move it into the variant, so a table row can
// pass a braced list or a literal.
CompatOutcome replaced(Args args) { return CompatReplaced{std::move(args)}; }
CompatOutcome failed(std::string message) { return CompatFailed{std::move(message)}; }

// The name picks the translator after the directory is cut, for both slash styles, and case is
// ignored. The suffix counts: gstasm and rmac.exe stay unchanged, while gstasm.ttp and rmac are
// translated further down. The veto --no-compat-vendor wins over Forced and over --compat-vendor,
// and mode Off wins over --compat-vendor too.
TEST(HeritageFrame, DetectionByProgramName) {
    // The name asm.ttp stands for two dialects, so the arguments decide: -link or -bin gives
    // gstasm, and a plain source gives brainstorm. In the -bin row the next word is taken as the
    // output name, so x.s ends up behind -o and not as an input.
    const FrameCase cases[] = {
        {{"C:\\TOOLS\\GENST3.TTP", "prog.s"},
         CompatMode::Auto,
         replaced({"re-rov", "--dialect=devpac3", "prog.s"})},
        {{"/usr/bin/genst3.ttp", "prog.s"},
         CompatMode::Forced,
         replaced({"re-rov", "--dialect=devpac3", "prog.s"})},
        {{"re-rov", "prog.s"}, CompatMode::Auto, unchanged},
        {{"rmac.exe", "prog.s"}, CompatMode::Auto, unchanged},
        {{"gstasm", "prog.s"}, CompatMode::Auto, unchanged},
        {{"m68k-elf-as.exe", "x.s"},
         CompatMode::Auto,
         replaced({"re-rov", "--dialect=gas", "x.s", "--obj=elf"})},
        {{"asm.ttp", "x.s", "-link"},
         CompatMode::Auto,
         replaced({"re-rov", "--dialect=gstasm", "--obj=gst", "x.s"})},
        {{"ASM.TTP", "-bin", "x.s"},
         CompatMode::Auto,
         replaced({"re-rov", "--dialect=gstasm", "--raw", "-o", "x.s"})},
        {{"asm.ttp", "x.s"}, CompatMode::Auto, replaced({"re-rov", "--dialect=brainstorm", "x.s"})},
        // The program name alone, a vetoed or a switched-off translation.
        {{"genst3.ttp"}, CompatMode::Forced, unchanged},
        {{"re-rov"}, CompatMode::Forced, unchanged},
        {{"genst3.ttp", "x.s", "--no-compat-vendor"}, CompatMode::Forced, unchanged},
        {{"re-rov", "--no-compat-vendor", "--compat-vendor", "-FBIN"}, CompatMode::Auto, unchanged},
        {{"genst3.ttp", "x.s"}, CompatMode::Off, unchanged},
        {{"genst3.ttp", "--compat-vendor", "x.s"}, CompatMode::Off, unchanged},
        // A translator's failure is the outcome.
        {{"genst3.ttp", "--raw", "x.s"},
         CompatMode::Auto,
         failed("re-rov compat: unrecognised Devpac flag --raw")},
        {{"pasm", "-5", "x.s"},
         CompatMode::Auto,
         failed("re-rov compat: PASM -5 (68851) not supported (slug: vasm-mmu-apollo)")},
    };
    expect_outcomes(cases);
}

// Under the program's own name there is no tool name to go by, so a forced run guesses the tool
// from its flags: -FBIN means vasm, --mri means mri and --defsym= means gas. A word of native
// shape, such as --obj=elf beside -LINK, keeps the line as it is.
TEST(HeritageFrame, ForcedGuessingAndNativeShapes) {
    // Shared by the rows that must come out alike, whether -FBIN is in capitals or not and whether
    // the mode or --compat-vendor asked for the translation.
    const Args vasm_list{"re-rov", "--dialect=vasm", "--raw", "x.s"};
    // The -Werror= row fails and does not stay unchanged: without a value the word has no native
    // shape, so -FBIN still picks vasm, whose translator then rejects -Werror=. With
    // --compat-vendor and x.s alone, no flag names a tool, so Auto changes nothing.
    const FrameCase cases[] = {
        {{"re-rov", "-FBIN", "x.s"}, CompatMode::Forced, replaced(vasm_list)},
        {{"re-rov", "-fbin", "x.s"}, CompatMode::Forced, replaced(vasm_list)},
        {{"re-rov", "-FBIN", "x.s"}, CompatMode::Auto, unchanged},
        {{"re-rov", "-q", "x.s"}, CompatMode::Forced, unchanged},
        {{"re-rov", "-LINK", "--obj=elf"}, CompatMode::Forced, unchanged},
        {{"re-rov", "-Wno-branch-promotion", "x.s"}, CompatMode::Forced, unchanged},
        {{"re-rov", "-MD"}, CompatMode::Forced, unchanged},
        {{"re-rov", "--mri", "x.s"},
         CompatMode::Forced,
         replaced({"re-rov", "--dialect=mri", "x.s", "--obj=elf"})},
        {{"re-rov", "--defsym=A=1", "x.s"},
         CompatMode::Forced,
         replaced({"re-rov", "--dialect=gas", "--define=A=1", "x.s", "--obj=elf"})},
        {{"re-rov", "-Werror=", "-FBIN"},
         CompatMode::Forced,
         failed("re-rov compat: unrecognised vasm flag -Werror=")},
        {{"re-rov", "-Wno-", "-FBIN"},
         CompatMode::Forced,
         failed("re-rov compat: unrecognised vasm flag -Wno-")},
        // "--compat-vendor" asks for translation and is never translated.
        {{"re-rov", "--compat-vendor", "-FBIN", "x.s"}, CompatMode::Forced, replaced(vasm_list)},
        {{"re-rov", "--compat-vendor", "-FBIN", "x.s"}, CompatMode::Auto, replaced(vasm_list)},
        {{"re-rov", "--compat-vendor", "x.s"}, CompatMode::Auto, unchanged},
        {{"genst3.ttp", "--compat-vendor", "x.s"},
         CompatMode::Auto,
         replaced({"re-rov", "--dialect=devpac3", "x.s"})},
    };
    expect_outcomes(cases);
}

// The shape is judged from one word alone, without its neighbours. After -Wno- any non-empty tail
// in the table will do (-Wno-x), but a plain -W name has to be a known one: -Wbranch-range passes
// and -Wbogus does not.
TEST(HeritageFrame, NativeOptionShapes) {
    struct Case {
        std::string_view arg;
        bool native;
    };
    // Words with two dashes count as native except the GAS spellings --MRI and --defsym, which are
    // recognised in any case so that they can still select a translator. The -M words ignore case
    // as well.
    const Case cases[] = {
        {"-w", true},        {"-W", false},         {"-Werror", true},     {"-Werror=", false},
        {"-Werror=x", true}, {"-Wno-", false},      {"-Wno-x", true},      {"-Wbranch-range", true},
        {"-Wbogus", false},  {"-Winternal", false}, {"--obj=elf", true},   {"--", true},
        {"--MRI", false},    {"--defsym", false},   {"--DefSym=A", false}, {"-M", true},
        {"-md", true},       {"-MP", true},         {"-Mf", true},         {"-MMD", true},
        {"-MF=x.d", true},   {"-MG", false},        {"-FBIN", false},      {"x.s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(has_native_option_shape(c.arg), c.native);
    }
}

TEST(HeritageFrame, EntriesOutsideTheRun) {
    // These entries take the arguments without the program name, unlike translate_heritage_argv,
    // whose vector starts with it.
    const Args args{"x.s"};
    // A name that is not known is an error here, whereas the argv entry leaves such a command line
    // unchanged.
    const Translation unknown = translate_for_program("foo", args);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "re-rov compat: unknown program foo");

    // The directory, the capitals and the suffix do not hinder the lookup of as68. The parentheses
    // around the expected list keep its commas from splitting the macro arguments.
    EXPECT_EQ(translate_for_program("bin/AS68.TTP", args),
              (ArgList{"re-rov", "--dialect=alcyon", "--obj=dri", "x.s"}));
    // With the tool kind given, the name is not looked up, so any text will do.
    EXPECT_EQ(translate_for_tool("anything", args, ToolKind::Genpc),
              (ArgList{"re-rov", "--dialect=genpc", "--raw", "x.s"}));

    const Args command{"re-rov", "-FBIN", "x.s"};
    // With the variable unset the result is that of Auto, which leaves -FBIN under the program's
    // own name alone; the value 1 below acts as Forced.
    const host::MockEnvironment unset(host::MockEnvironmentState{});
    EXPECT_EQ(translate_heritage_argv_from_env(command, unset), unchanged);
    const host::MockEnvironment forced(
        host::MockEnvironmentState{.vars = {{"VO_VAD_EVAVOZ", "1"}}});
    EXPECT_EQ(translate_heritage_argv_from_env(command, forced),
              replaced({"re-rov", "--dialect=vasm", "--raw", "x.s"}));
}

// What the translators produce is what the option parser reads: each list
// below parses, and the fields it sets are the ones the heritage flags meant.
TEST(HeritageFrame, TranslatedListsParse) {
    // The check is a plain function pointer, which a lambda converts to only while it captures
    // nothing. Each one looks at the fields its flags should set and leaves the others open.
    struct Case {
        std::string_view program;
        Args args;
        void (*check)(const Cli&);
    };
    // Rows go through both stages, translator and parser, so an option that one side renames
    // without the other shows up here.
    const Case cases[] = {
        {"vasmm68k_mot",
         {"-Fbin", "-o", "x.bin", "x.s"},
         [](const Cli& cli) {
             EXPECT_TRUE(cli.raw);
             EXPECT_EQ(cli.output_short, "x.bin");
             EXPECT_EQ(cli.dialect, DialectChoice::Vasm);
             EXPECT_EQ(cli.inputs, Args{"x.s"});
         }},
        {"genst3.ttp",
         {"prog.s"},
         [](const Cli& cli) {
             EXPECT_EQ(cli.dialect, DialectChoice::Devpac3);
             EXPECT_TRUE(cli.dialect_given);
             EXPECT_EQ(cli.inputs, Args{"prog.s"});
         }},
        {"gstasm.ttp",
         {"prog.s", "-BIN", "out.prg"},
         [](const Cli& cli) {
             EXPECT_EQ(cli.dialect, DialectChoice::GstAsm);
             EXPECT_TRUE(cli.raw);
             EXPECT_EQ(cli.output_short, "out.prg");
         }},
        {"gstasm.ttp",
         {"a.s", "b.s", "-NOSYM", "c.s"},
         [](const Cli& cli) {
             EXPECT_TRUE(cli.strip);
             EXPECT_TRUE(cli.raw);
             // Sources behind the flag come before those in front of it: a.s b.s -NOSYM c.s is
             // read as c.s, a.s, b.s.
             EXPECT_EQ(cli.inputs, (Args{"c.s", "a.s", "b.s"}));
         }},
        {"genst2",
         {"-eFOO=Bar", "-l2", "x.s"},
         [](const Cli& cli) {
             EXPECT_EQ(cli.dialect, DialectChoice::Devpac2);
             EXPECT_EQ(cli.define, Args{"FOO=Bar"});
             EXPECT_EQ(cli.obj, ObjKind::Dri);
         }},
        {"as68",
         {"-u", "-l", "x.s"},
         [](const Cli& cli) {
             EXPECT_EQ(cli.dialect, DialectChoice::Alcyon);
             EXPECT_EQ(cli.obj, ObjKind::Dri);
             EXPECT_TRUE(cli.long_addresses);
         }},
        {"pasm",
         {"-Ofile.o", "x.s"},
         [](const Cli& cli) {
             EXPECT_EQ(cli.dialect, DialectChoice::PureC);
             EXPECT_EQ(cli.output_short, "file.o");
             EXPECT_EQ(cli.obj, ObjKind::PureC);
         }},
        {"asm.ttp",
         {"-L+2", "x.s"},
         [](const Cli& cli) {
             // Neither -link nor -bin is given, so asm.ttp means brainstorm, as in the detection
             // table.
             EXPECT_EQ(cli.dialect, DialectChoice::Brainstorm);
             EXPECT_EQ(cli.obj, ObjKind::Dri);
         }},
        {"assem",
         {"FROM", "a.s", "TO", "a.o", "LIST"},
         [](const Cli& cli) {
             EXPECT_EQ(cli.dialect, DialectChoice::Metacomco);
             EXPECT_EQ(cli.output_short, "a.o");
             // LIST without a file name sends the listing to standard output. FROM and TO are
             // keywords here, each taking the word after it.
             EXPECT_EQ(cli.listing, ":stdout:");
             EXPECT_EQ(cli.obj, ObjKind::Gst);
             EXPECT_EQ(cli.inputs, Args{"a.s"});
         }},
        {"madmac",
         {"+oall", "x.s"},
         [](const Cli& cli) {
             EXPECT_EQ(cli.dialect, DialectChoice::Madmac);
             // The argument +oall is handed on in capitals.
             EXPECT_EQ(cli.size_opt, Args{"+OALL"});
             EXPECT_EQ(cli.obj, ObjKind::Dri);
         }},
        {"rmac",
         {"-p", "x.s"},
         [](const Cli& cli) {
             EXPECT_EQ(cli.dialect, DialectChoice::Rmac);
             EXPECT_TRUE(cli.prg);
         }},
        {"vasmm68k",
         {"-depend", "MAKE", "-m68030", "-DFOO=1", "-D", "BAR", "x.s"},
         [](const Cli& cli) {
             EXPECT_EQ(cli.depend, "make");
             EXPECT_EQ(cli.cpu, CpuChoice::M68030);
             // The joined form -DFOO=1 and the split form -D BAR both end up as defines, in
             // command-line order.
             EXPECT_EQ(cli.define, (Args{"FOO=1", "BAR"}));
         }},
        {"as",
         {"x.s", "--defsym=A=1", "--md"},
         [](const Cli& cli) {
             EXPECT_EQ(cli.dialect, DialectChoice::Mri);
             EXPECT_EQ(cli.define, Args{"A=1"});
             EXPECT_TRUE(cli.md);
             EXPECT_EQ(cli.obj, ObjKind::Elf);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + testing::joined(c.args));
        // The program name goes in front because translate_heritage_argv reads it from the first
        // word.
        Args command{std::string(c.program)};
        command.insert(command.end(), c.args.begin(), c.args.end());
        // Kept in a named variable, because get_if returns a pointer into it that is used until
        // the end of the loop body.
        const CompatOutcome outcome = translate_heritage_argv(command, CompatMode::Auto);
        const auto* translated = std::get_if<CompatReplaced>(&outcome);
        // An assertion and not an expectation: the pointer is dereferenced next, and it is null
        // when the outcome is unchanged or failed.
        ASSERT_NE(translated, nullptr);
        const auto cli = parse_command_line(translated->args);
        ASSERT_TRUE(cli) << cli.error().text;
        c.check(*cli);
    }
}

// Translators spell options and check no values: a list the parser refuses
// ends in its usage error.
TEST(HeritageFrame, TranslatedListsTheParserRefuses) {
    // The second command asks for raw output and for a gst object at once; the translator passes
    // both on and leaves the conflict to the parser.
    const Args commands[] = {
        {"rmac", "-o", "-x", "x.s"},
        {"gstasm.ttp", "-BIN", "x", "-LINK"},
        {"rmac", "-mjerry", "x.s", "-u"},
    };
    for (const Args& command : commands) {
        SCOPED_TRACE(testing::joined(command));
        const CompatOutcome outcome = translate_heritage_argv(command, CompatMode::Auto);
        const auto* translated = std::get_if<CompatReplaced>(&outcome);
        // The translation itself has to succeed, so that the refusal below can only come from the
        // parser.
        ASSERT_NE(translated, nullptr);
        const auto cli = parse_command_line(translated->args);
        ASSERT_FALSE(cli);
        // Usage errors carry exit code 2, which tells them apart from a failed translation, which
        // ends a run with 1.
        EXPECT_EQ(cli.error().exit_code, 2);
    }
}

}  // namespace
}  // namespace asm_tool
