/*
 * Drives the command-line program from argument clean-up to exit code, without starting a process.
 * Words are first normalised into the parser's spelling, then parsed, checked by the dispatcher
 * and run against an in-memory host, with both output streams captured. Exit code 0 means success,
 * 1 a run that failed and 2 a usage error. Failures are tested in two forms: text on standard
 * error, or a JSON document on standard output with standard error left empty.
 */
#include "asm/src/driver/run.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "asm/src/cli/command_line.hpp"
#include "asm/src/driver/banner.hpp"
#include "asm/src/driver/console.hpp"
#include "asm/tests/cli_test_support.hpp"
#include "asm/tests/driver_test_support.hpp"

namespace asm_tool {
namespace {

using Json = nlohmann::ordered_json;

// Splits at newlines without adding an empty last entry: "a\nb\n" gives "a" and "b", while blank
// lines in the middle are kept. Text after the last newline still counts as a line, because
// `substr` clamps the oversized length that `npos` produces.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Normalising only rewrites spellings; a word that it cannot pair up is passed on unchanged. `-MF`
// takes whatever follows, even `-x`. `--color` and `--banner` take the next word only if it is a
// value they know, so `--color NEVER` becomes `--color=always` and leaves `NEVER` as a separate
// word.
TEST(Normalize, GccAndVasmForms) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // The single-dash `-depend` and `-depfile` are recognised in any case. A value joined by `=`
    // keeps its case, but a separate `LIST` is lowered to `list`. `-depfile` does not swallow a
    // following `.s` source or `-MD`, which is then normalised by itself, yet it does accept an
    // empty word and becomes `--depfile=`.
    const Case cases[] = {
        {{"-MF", "deps.d"}, {"--MF=deps.d"}},
        {{"-MF", "-x"}, {"--MF=-x"}},
        {{"-MF"}, {"-MF"}},
        {{"-MF=a.d"}, {"--MF=a.d"}},
        {{"-MF="}, {"--MF="}},
        {{"-M", "-MD", "-MP", "-MMD"}, {"--dependencies-rule", "--MD", "--MP", "--MMD"}},
        {{"-MX"}, {"-MX"}},
        {{"--color", "x.s"}, {"--color=always", "x.s"}},
        {{"--color", "never"}, {"--color=never"}},
        {{"--color", "NEVER"}, {"--color=always", "NEVER"}},
        {{"--color"}, {"--color=always"}},
        {{"--banner", "logo"}, {"--banner=logo"}},
        {{"--banner", "big"}, {"--banner", "big"}},
        {{"--banner"}, {"--banner"}},
        {{"-DEPEND=MixedCase"}, {"--depend=MixedCase"}},
        {{"-Depend", "LIST"}, {"--depend=list"}},
        {{"-depend", "x.s"}, {"-depend", "x.s"}},
        {{"-depend", ""}, {"-depend", ""}},
        {{"-DEPFILE=Out.D"}, {"--depfile=Out.D"}},
        {{"-depfile", "x.d"}, {"--depfile=x.d"}},
        {{"-DepFile", "x.S"}, {"-DepFile", "x.S"}},
        {{"-depfile", "x.s"}, {"-depfile", "x.s"}},
        {{"-depfile", "-MD"}, {"-depfile", "--MD"}},
        {{"-depfile", ""}, {"--depfile="}},
        {{"", "-M"}, {"", "--dependencies-rule"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::joined(c.in));
        EXPECT_EQ(normalize_cli_args(c.in), c.out);
    }
}

TEST(Normalize, OnlyTheJoinedDialectFormCountsAsGiven) {
    auto joined =
        parse_command_line(normalize_cli_args(test::argv_of({"--dialect=devpac3", "x.s"})));
    // An assertion that stops the test, because the next line dereferences the result and that is
    // only valid when parsing succeeded.
    ASSERT_TRUE(joined);
    EXPECT_TRUE(joined->dialect_given);
    auto none = parse_command_line(normalize_cli_args(test::argv_of({"x.s"})));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->dialect_given);
}

TEST(CompatMode, FromTheEnvironment) {
    struct Case {
        std::optional<const char*> value;
        CompatMode mode;
    };
    // Only the exact text "0" turns the mode off. An empty value or "00" forces it, and an unset
    // variable leaves it automatic.
    const Case cases[] = {{std::nullopt, CompatMode::Auto},
                          {"0", CompatMode::Off},
                          {"", CompatMode::Forced},
                          {"00", CompatMode::Forced},
                          {"1", CompatMode::Forced}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        host::MockEnvironmentState state;
        // The variable is added only when the row has a value, which keeps unset distinct from set
        // but empty.
        if (c.value) state.vars.emplace(std::string(compat_mode_variable), *c.value);
        const host::MockEnvironment env(std::move(state));
        EXPECT_EQ(read_compat_mode(env), c.mode);
    }
}

TEST(Run, VersionIsOneLineOnStandardOutput) {
    const test::MemoryHost host;
    const CapturedRun run = host.run({"--version"});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.stdout_text, "re-rov 0.9.11\n");
    EXPECT_EQ(run.stderr_text, "");
    // The version wins over the category list and needs no inputs.
    EXPECT_EQ(host.run({"-V", "--list-warnings", "--raw", "--obj-format=bin"}).stdout_text,
              "re-rov 0.9.11\n");

    auto cli = test::parse({"--version"});
    ASSERT_TRUE(cli);
    // This entry point takes an already parsed command line and must give the same result as the
    // run that starts from words.
    const CapturedRun direct = run_cli_captured_in(*cli, host.context);
    EXPECT_EQ(direct.exit_code, 0u);
    EXPECT_EQ(direct.stdout_text, "re-rov 0.9.11\n");
}

TEST(Run, JsonVersionIsOnlyTheDocument) {
    const test::MemoryHost host;
    const CapturedRun run = host.run({"--json", "--version"});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.stderr_text, "");
    // Compared as text rather than parsed, so key order, indentation and the final newline are
    // pinned as well. The `command` block shows the defaults, since no other options are given.
    EXPECT_EQ(run.stdout_text,
              "{\n"
              "  \"schema\": 1,\n"
              "  \"tool\": \"re-rov\",\n"
              "  \"version\": \"0.9.11\",\n"
              "  \"status\": \"ok\",\n"
              "  \"command\": {\n"
              "    \"cpu\": \"68000\",\n"
              "    \"cycles\": null,\n"
              "    \"dialect\": \"vasm\",\n"
              "    \"fpu\": \"none\",\n"
              "    \"functions\": false,\n"
              "    \"inputs\": [],\n"
              "    \"listing\": null,\n"
              "    \"no_emit\": false,\n"
              "    \"optimize\": true,\n"
              "    \"output\": null,\n"
              "    \"output_kind\": \"prg\"\n"
              "  },\n"
              "  \"outputs\": [],\n"
              "  \"summaries\": [],\n"
              "  \"diagnostics\": []\n"
              "}\n");
}

TEST(Run, NoInputs) {
    const test::MemoryHost host;
    const CapturedRun plain = host.run({"--banner=none"});
    EXPECT_EQ(plain.exit_code, 1u);
    EXPECT_EQ(plain.stdout_text, "");
    EXPECT_EQ(plain.stderr_text, "re-rov: no input files\n");

    const CapturedRun coloured = host.run({"--banner=none", "--color=always"});
    // Only the program prefix is painted, in bold red, and the reset comes before the message so
    // that the message stays plain.
    EXPECT_EQ(coloured.stderr_text, "\x1b[1m\x1b[31mre-rov:\x1b[0m no input files\n");

    const CapturedRun json = host.run({"--json"});
    EXPECT_EQ(json.exit_code, 1u);
    EXPECT_EQ(json.stderr_text, "");
    const Json document = Json::parse(json.stdout_text);
    EXPECT_EQ(document["status"], "error");
    // Each inner pair starts with a string, so nlohmann builds an object from the braces, not an
    // array of arrays.
    EXPECT_EQ(document["error"], (Json{{"code", "no_inputs"}, {"message", "no input files"}}));
}

TEST(Run, BannersUnderCapture) {
    const test::MemoryHost host;
    // Not a console: the default banner is the line, on standard output.
    const CapturedRun line = host.run({});
    // The banner goes to standard output and the error to standard error, so neither text shows up
    // in the other stream.
    EXPECT_EQ(line.stdout_text, long_version_line() + "\n");
    EXPECT_EQ(line.stderr_text, "re-rov: no input files\n");
    // The masthead is never captured: under capture the line stands for it.
    EXPECT_EQ(host.run({"--banner=logo", "--ascii", "--color=never"}).stdout_text,
              long_version_line() + "\n");
    // Quiet wins even over a banner asked for by name.
    EXPECT_EQ(host.run({"--quiet", "--banner=line"}).stdout_text, "");
}

TEST(Run, WarningCategoryList) {
    const test::MemoryHost host;
    const CapturedRun run = host.run({"--list-warnings"});
    EXPECT_EQ(run.exit_code, 0u);
    const std::vector<std::string> lines = lines_of(run.stdout_text);
    // Two heading lines and 25 categories. The JSON catalogue below holds 24 entries, so adding a
    // category means updating both counts.
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines[0], "Warning categories (use with -W<cat>, -Wno-<cat>, -Werror=<cat>):");
    EXPECT_EQ(lines[1],
              "Base verbosity: --warn-level=0 (silent) .. 3 (strict); default 1 (regular).");
    EXPECT_EQ(lines[2], "  branch-promotion   explicit short branch out of range promoted to word");
    // The order is checked from the third line on, as the two headings are not part of the sorted
    // list.
    EXPECT_TRUE(std::ranges::is_sorted(lines.begin() + 2, lines.end()));
    // The blanks around the name make the match exact, so a category whose name merely begins with
    // the same letters is not picked.
    auto line_of = [&](std::string_view name) {
        return *std::ranges::find_if(lines, [&](const std::string& l) {
            return l.starts_with("  " + std::string(name) + " ");
        });
    };
    EXPECT_EQ(line_of("ea-mode"),
              "  ea-mode            effective-address mode not allowed for this operand");
    // Names are padded to 18 characters plus one blank. This one has 21, so it overruns the column
    // and is followed by a single blank instead of being cut.
    EXPECT_EQ(
        line_of("numeric-local-dialect"),
        "  numeric-local-dialect GAS-style numeric local in a dialect without numeric locals");
    EXPECT_EQ(line_of("internal"),
              "  internal           internal encoder fault (not user-configurable)");

    const CapturedRun json = host.run({"--json", "--list-warnings"});
    EXPECT_EQ(json.exit_code, 0u);
    const Json catalog = Json::parse(json.stdout_text)["warnings_catalog"];
    ASSERT_EQ(catalog.size(), 24u);
    EXPECT_EQ(catalog.front()["name"], "branch-promotion");
    EXPECT_EQ(catalog.back()["name"], "unknown-mnemonic");
}

TEST(Run, HelpAndUsageErrors) {
    const test::MemoryHost host;
    const CapturedRun help = host.run({"-h"});
    EXPECT_EQ(help.exit_code, 0u);
    EXPECT_TRUE(help.stdout_text.find("Usage: re-rov") != std::string::npos) << help.stdout_text;
    EXPECT_EQ(help.stderr_text, "");
    const CapturedRun unknown = host.run({"--no-such-option"});
    // Usage errors exit with 2 and start with "error:", unlike failures of a run, which exit with
    // 1 and carry the program's prefix.
    EXPECT_EQ(unknown.exit_code, 2u);
    EXPECT_EQ(unknown.stdout_text, "");
    EXPECT_TRUE(unknown.stderr_text.starts_with("error: unexpected argument '--no-such-option'"));
    // The two-dash `--depend` with a separate value is a usage error, whereas normalising joins
    // the single-dash `-Depend LIST`.
    EXPECT_EQ(host.run({"--depend", "make", "x.s", "--banner=none"}).exit_code, 2u);
}

// One rejected command line: `code` is the identifier expected in the JSON error, `lines` the
// messages expected on the console. Empty `lines` leaves the console wording unchecked, though
// exit code and `code` still are.
struct DispatchCase {
    std::vector<std::string> words;
    std::string code;
    std::vector<std::string> lines;  // after "re-rov: "
};

TEST(Run, DispatcherChecks) {
    test::MemoryHost host;
    host.write("eq.txt", "GOOD=1\nA B\n");
    // `--raw` does not excuse `--obj-format=bin`; the format is still rejected. The wording about
    // object inputs changes between one and several, and a name without an extension such as `lib`
    // is listed among the objects. `0x10` is no integer for `-D`, which reports two lines: the
    // detail and a summary.
    const DispatchCase cases[] = {
        {{"--obj-format=bin", "x.s"},
         "unsupported_obj_format",
         {"`--obj-format bin` is not supported \u2014 `bin` is not an object container, it is a "
          "raw flat "
          "image. Use `--raw` (with `-o <file>` if you need a specific name)."}},
        {{"--raw", "--obj-format=bin", "x.s"}, "unsupported_obj_format", {}},
        {{"--raw", "x.s", "y.o"},
         "invalid_inputs",
         {"--raw produces a terminal artifact and cannot consume object inputs, but one was given "
          "(y.o). "
          "Object files are only meaningful to the linker \u2014 drop it, or drop --raw to link a "
          "GEMDOS executable."}},
        {{"--obj", "x.s", "y.o", "lib"},
         "invalid_inputs",
         {"--obj produces a terminal artifact and cannot consume object inputs, but several were "
          "given "
          "(y.o, lib). Object files are only meaningful to the linker \u2014 drop them, or drop "
          "--obj to "
          "link a GEMDOS executable."}},
        {{"--obj", "-o", "o.o", "a.s", "b.s"},
         "ambiguous_output",
         {"-o with multiple inputs is ambiguous when not linking; omit -o to use per-file names"}},
        {{"-D", "FOO=0x10", "x.s"},
         "invalid_define",
         {"-D FOO: invalid value '0x10' (expected integer)", "invalid -D define value"}},
        {{"--equ-file=eq.txt", "x.s"},
         "invalid_equ_file",
         {"eq.txt:2: unrecognised equate line \"A B\""}},
        {{"--equ-file=missing.txt", "x.s"}, "invalid_equ_file", {}},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        std::vector<std::string> args{"re-rov", "--banner=none"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const CapturedRun console = run_captured(args, host.context);
        EXPECT_EQ(console.exit_code, 1u);
        EXPECT_EQ(console.stdout_text, "");
        if (!c.lines.empty()) {
            std::string expected;
            for (const std::string& line : c.lines) expected += "re-rov: " + line + "\n";
            EXPECT_EQ(console.stderr_text, expected);
        }

        // The same arguments run again with JSON added, so both forms of one failure are checked
        // against a single row.
        args.push_back("--json");
        const CapturedRun json = run_captured(args, host.context);
        EXPECT_EQ(json.exit_code, 1u);
        EXPECT_EQ(json.stderr_text, "");
        const Json document = Json::parse(json.stdout_text);
        EXPECT_EQ(document["status"], "error");
        EXPECT_EQ(document["error"]["code"], c.code);
    }
}

TEST(Run, ChecksPassWhenLinking) {
    const test::MemoryHost host;
    // Two sources with -o are fine when they are linked into one executable;
    // the run then reaches the assembly pipeline, which tries every input.
    const CapturedRun run = host.run({"--banner=none", "-o", "o.prg", "a.s", "b.s", "x.o"});
    // Nothing was written to the host, so each input fails. All three names must be reported,
    // which shows that the first failure does not end the run.
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_TRUE(run.stderr_text.starts_with("re-rov: a.s: ")) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find("re-rov: b.s: "), std::string::npos) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find("re-rov: x.o: "), std::string::npos) << run.stderr_text;
}

TEST(Run, LspBesideAnotherInputIsAFileName) {
    const test::MemoryHost host;
    // "lsp" beside another input is a file name like any other.
    const CapturedRun two = host.run({"--banner=none", "--json", "lsp", "x.s"});
    // The code `io_error` shows that the run got as far as opening its inputs.
    EXPECT_EQ(Json::parse(two.stdout_text)["error"]["code"], "io_error") << two.stdout_text;
}

}  // namespace
}  // namespace asm_tool
