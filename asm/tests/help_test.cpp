/*
 * Tests the help output from several sides: exact text against golden files, the set and order of
 * listed options, and the agreement between --help and the user guide. Help reaches the tests
 * either through the command-line parser, which returns it as an error result, or straight from
 * render_help. Two small scanners turn that text into data: entries cuts out the option column,
 * and long_option_names reduces text to bare option names. The guide test chains them, so a change
 * in the help layout can affect several tests at once.
 */
#include "asm/src/cli/help.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "asm/src/cli/arg_def.hpp"
#include "asm/tests/cli_test_support.hpp"

namespace asm_tool {
namespace {

using test::parse;

// Opens the file in binary mode so that the comparison sees its exact bytes. A missing file is
// reported through EXPECT, since a function that returns a value cannot use ASSERT.
std::string read_golden(const std::string& name) {
    std::ifstream in(std::string(RE_ROV_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The option column of each entry line ("  --obj[=<KIND>]  ..." gives
// "--obj[=<KIND>]").
std::vector<std::string> entries(std::string_view help) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t end = help.find('\n', start);
        // The last line may lack a newline. The end is then the text's size, and the step to end +
        // 1 finishes the loop.
        if (end == std::string_view::npos) end = help.size();
        const std::string_view line = help.substr(start, end - start);
        // Exactly two blanks of indent mark an entry. The value lists of the long form also start
        // with a dash, but they are indented further and so are passed over.
        if (line.starts_with("  -") || line.starts_with("  [")) {
            const std::string_view rest = line.substr(2);
            // Two blanks in a row end the option column, so the single blank in "--path-map
            // <FROM=TO>" stays part of the entry. When no such gap follows, as with an entry alone
            // on its line, the rest of the line is taken.
            found.emplace_back(rest.substr(0, rest.find("  ")));
        }
        start = end + 1;
    }
    return found;
}

TEST(Help, BothFormsMatchTheirGoldenFiles) {
    struct Case {
        std::string_view word;
        std::string golden;
    };
    for (const Case& c : {Case{"-h", "help_short.txt"}, Case{"--help", "help_long.txt"}}) {
        SCOPED_TRACE(c.word);
        const auto result = parse({c.word});
        // A help request yields no parsed options. The text travels in the error result, with exit
        // code 0 and standard output marking it as a success.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().stream, OutputStream::Stdout);
        EXPECT_EQ(result.error().exit_code, 0);
        EXPECT_EQ(result.error().text, read_golden(c.golden));
        EXPECT_TRUE(result.error().text.starts_with(
            "680x0 & DSP 56k assembler and linker CLI (vasm Motorola syntax)\n\n"
            "Usage: re-rov [OPTIONS] [INPUTS]...\n"));
    }
}

TEST(Help, HiddenArgumentsAreListedInNeitherForm) {
    const std::vector<std::string_view> hidden{"-o",
                                               "-c",
                                               "-m",
                                               "--compat-vendor",
                                               "--no-compat-vendor",
                                               "--lenient",
                                               "-4",
                                               "-I",
                                               "-D",
                                               "-W",
                                               "-w",
                                               "-O",
                                               "--obj-format",
                                               "-M",
                                               "-q",
                                               "-h",
                                               "-V"};
    for (const HelpForm form : {HelpForm::Short, HelpForm::Long}) {
        const std::vector<std::string> listed =
            entries(render_help(build_cli_command(), "re-rov", form));
        // Changes whenever a visible argument is added or removed. It also keeps the loop below
        // from passing merely because entries found nothing.
        EXPECT_EQ(listed.size(), 90u);  // 106 arguments less 16 hidden ones
        for (std::string_view name : hidden) {
            SCOPED_TRACE(name);
            for (const std::string& entry : listed) {
                // Compares the whole entry, or the name followed by a blank or "=" and its value.
                // A plain prefix test would also match longer options that merely begin with a
                // hidden name.
                EXPECT_FALSE(entry == name || entry.starts_with(std::string(name) + " ") ||
                             entry.starts_with(std::string(name) + "="));
            }
        }
    }
}

TEST(Help, ListsVisibleArgumentsInDeclarationOrder) {
    // One stretch of the declaration order from each group of arguments.
    const std::vector<std::string> expected_runs[] = {
        {"[INPUTS]...", "--output=<FILE>", "--prg", "--obj[=<KIND>]", "--raw", "--reloc",
         "--strip-bss", "--no-emit", "--lsp", "--cpu=<CPU>", "--fpu=<FPU>", "--cf-isa=<REV>",
         "--cf-firebee", "--cf-div", "--cf-no-div"},
        {"--dialect=<DIALECT>", "--strict-dialect", "--allow-missing-macros", "--strict", "--allmp",
         "--c-precedence", "--include=<DIR>", "--path-map <FROM=TO>", "--define=<DEFINE>", "--pic"},
        {"--dump-tokens", "--warn-level=<WARN_LEVEL>", "--warn=<SPEC>", "--no-warnings",
         "--list-warnings", "--sym-locals"},
        {"--sym-abs <STYLE>", "--sym-order <ORDER>", "--no-opt-size", "--opt-size",
         "--size-opt <TOKEN>"},
        {"--opt-relax-passes=<N>", "--prg-flags=<PRG_FLAGS>", "--listing[=<FILE>]",
         "--listing-cpus=<LISTING_CPUS>", "--cycles[=<FILE>]"},
        {"--list-dependencies", "--dependencies-rule", "--MD", "--MMD", "--MF=<FILE>", "--MP",
         "--depend=<STYLE>", "--depfile=<FILE>", "--quiet", "--color <WHEN>", "--ascii",
         "--banner <STYLE>", "--help", "--version", "--format=<FORMAT>", "--org-p=<ADDR>",
         "--org-x=<ADDR>", "--org-y=<ADDR>", "--entry-symbol=<SYM>"},
    };
    for (const HelpForm form : {HelpForm::Short, HelpForm::Long}) {
        const std::vector<std::string> listed =
            entries(render_help(build_cli_command(), "re-rov", form));
        // Each run must appear without gaps, so a new argument declared in the middle of one has
        // to be added here. Between the runs the order is left open.
        for (const std::vector<std::string>& run : expected_runs) {
            SCOPED_TRACE(run.front());
            const auto at = std::find(listed.begin(), listed.end(), run.front());
            // This and the length check must come before the slice below, which would otherwise
            // run past the end of the list.
            ASSERT_NE(at, listed.end());
            ASSERT_GE(listed.end() - at, static_cast<std::ptrdiff_t>(run.size()));
            EXPECT_EQ(std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(run.size())),
                      run);
        }
    }
}

TEST(Help, FormsDifferInHowValueSetsAreShown) {
    const std::string brief = render_help(build_cli_command(), "re-rov", HelpForm::Short);
    const std::string full = render_help(build_cli_command(), "re-rov", HelpForm::Long);
    // The short form names the members on the argument's own line, aliases never.
    EXPECT_NE(brief.find("KIND selects the container [possible values: elf, gst, aout, purec, "
                         "dri, lout, seka, hunk]\n"),
              std::string::npos);
    EXPECT_NE(brief.find("FPU target [default: none] [possible values: none, 68881, 68882]\n"),
              std::string::npos);
    // The capital P matters: the short form writes "possible values:" in brackets on the
    // argument's line, and only the long form has the heading.
    EXPECT_EQ(brief.find("Possible values:"), std::string::npos);
    EXPECT_EQ(brief.find("dsp56k"), std::string::npos);
    EXPECT_EQ(full.find("dsp56k"), std::string::npos);
    // The long form describes members with help texts one per line, the texts
    // in one column after the longest name.
    EXPECT_NE(full.find("          Possible values:\n"
                        "          - elf:   ELF32 big-endian m68k (vlink / vbcc / gcc-binutils)\n"
                        "          - gst:   GST"),
              std::string::npos);
    // The padding follows the longest name of the set: "purec:" with one blank and "elf:" with
    // three both reach column 7.
    EXPECT_NE(full.find("          - purec: Pure C object"), std::string::npos);
    EXPECT_NE(full.find("          - auto:       Heuristic detection"), std::string::npos);
    // Members without a help text stand bare, with no colon, even next to a member that has one.
    EXPECT_NE(full.find("          - dri\n          - gst\n          - extern: Write"),
              std::string::npos);
    // Sets without member help keep the list, as a paragraph of its own.
    EXPECT_NE(full.find("FPU target\n\n          [default: none] [possible values: none, 68881, "
                        "68882]\n"),
              std::string::npos);
}

TEST(Help, UsageLineNamesTheInvokedProgram) {
    // Calls the parser directly because the first word, the program path, is what matters here.
    // Only its last component appears in the usage line.
    const std::vector<std::string> args{"/opt/bin/vasmm68k_mot", "-h"};
    const auto result = parse_command_line(args);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().text.find("\nUsage: vasmm68k_mot [OPTIONS] [INPUTS]...\n"),
              std::string::npos);
}

// The long option names of a text: each "--name" up to "=", "[", a blank or
// a back quote.
std::set<std::string> long_option_names(std::string_view text) {
    std::set<std::string> names;
    std::size_t at = 0;
    while ((at = text.find("--", at)) != std::string_view::npos) {
        std::size_t end = at + 2;
        // Hyphens belong to a name, so "--no-compat-vendor" is read whole, while "--obj[=<KIND>]"
        // stops at the bracket and gives "--obj". The cast is needed because the guide contains
        // non-ASCII bytes, and isalnum is undefined for negative values.
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '-')) {
            ++end;
        }
        // Two dashes with no name after them add nothing. The search resumes at end, which is at
        // least two characters further on, so the loop always advances.
        if (end > at + 2) names.emplace(text.substr(at, end - at));
        at = end;
    }
    return names;
}

// The user guide describes every option that --help prints, and every short
// form; its option entries name no option the program lacks.
TEST(Help, TheUserGuideDescribesEveryOption) {
    std::ifstream in(std::string(RE_ROV_DOCS_DIR) + "/guide.md", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::ostringstream read;
    read << in.rdbuf();
    const std::string guide = read.str();

    // The option entries: list items of the "## Options" chapter.
    const std::size_t options_at = guide.find("\n## Options\n");
    // Must stop the test here, since substr below throws when its start is npos.
    ASSERT_NE(options_at, std::string::npos);
    // Searching from options_at + 1 avoids finding the same heading again. Deeper headings such as
    // "###" do not match, because a blank must follow the second #. If no chapter follows, the end
    // is npos and substr takes the rest of the guide.
    const std::size_t options_end = guide.find("\n## ", options_at + 1);
    std::set<std::string> described;
    std::istringstream chapter(guide.substr(options_at, options_end - options_at));
    std::vector<std::string> items;
    for (std::string line; std::getline(chapter, line);) {
        // Joins each option item with its indented continuation lines, so names that wrap onto a
        // second line are still found. The appended line keeps its indent, which separates it from
        // the text before.
        if (line.starts_with("- `-")) {
            items.push_back(line);
        } else if (line.starts_with("  ") && !items.empty()) {
            items.back().append(line);
        }
    }
    // Only names ahead of the dash count, so an option merely mentioned in another one's
    // description is not taken as described. An item without the dash is searched whole.
    for (const std::string& item : items) {
        // The names before the dash that starts the description.
        described.merge(long_option_names(item.substr(0, item.find(" \u2014 "))));
    }

    const auto help = parse({"--help"});
    ASSERT_FALSE(help.has_value());
    std::set<std::string> printed;
    for (const std::string& entry : entries(help.error().text)) {
        printed.merge(long_option_names(entry));
    }
    // Guards the next loop, which would pass with nothing to check if the entries could not be
    // read from the help text.
    ASSERT_GT(printed.size(), 80u);
    for (const std::string& name : printed) {
        EXPECT_TRUE(described.contains(name)) << name << " is not described in the guide";
    }
    // Options that --help leaves out but a user meets in old build lines.
    const std::set<std::string> hidden{"--obj-format", "--compat-vendor", "--no-compat-vendor"};
    // The opposite direction: an entry left in the guide after its option was removed or renamed
    // fails here.
    for (const std::string& name : described) {
        EXPECT_TRUE(printed.contains(name) || hidden.contains(name))
            << name << " is described but --help does not print it";
    }
    for (const ArgDef& def : arg_table()) {
        // A null character marks an argument that has no short form.
        if (def.short_name == '\0') continue;
        const std::string spelled = std::string("`-") + def.short_name;
        // Searches the whole guide, not just the Options chapter, for the back quote, dash and
        // letter. The closing quote is left out of the search, so a form written with a value,
        // such as "`-o <FILE>`", matches as well.
        EXPECT_NE(guide.find(spelled), std::string::npos) << spelled << "` is not in the guide";
    }
}

}  // namespace
}  // namespace asm_tool
