/*
 * Checks the command line in its two stages: words are parsed into ArgMatches, and the matches are
 * then turned into a new Cli record or laid over an existing one. matches_of runs the first stage,
 * so a test can inspect or empty single matches before the second stage sees them. The tests share
 * no state. Messages are compared as whole strings, so rewording one in the CLI code fails here.
 */
#include <gtest/gtest.h>

#include "asm/tests/cli_test_support.hpp"

namespace asm_tool {
namespace {

using test::argv_of;

// A failed parse is recorded by the EXPECT, and value_or then hands back empty matches, so the
// calling test goes on instead of reading a value that is not there.
ArgMatches matches_of(std::initializer_list<std::string_view> words) {
    const auto args = argv_of(words);
    auto matches = get_arg_matches(build_cli_command(), args);
    EXPECT_TRUE(matches.has_value());
    return matches.value_or(ArgMatches{});
}

TEST(CommandLine, RecordNeedsEveryFlagAndDefaultedField) {
    // A parse result that lacks a value for a flag: the record names the
    // first such field in declaration order and reads no further.
    ArgMatches matches = matches_of({});
    matches[ArgId::prg] = ArgMatch{};
    matches[ArgId::fpu] = ArgMatch{};
    auto cli = cli_from_arg_matches(matches);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().message, "the following required argument was not provided: prg");

    // Fresh matches give prg its value back, which leaves fpu as the first field without one.
    matches = matches_of({});
    matches[ArgId::fpu] = ArgMatch{};
    cli = cli_from_arg_matches(matches);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().message, "the following required argument was not provided: fpu");

    // The error holds the bare message; format_cli_error adds the prefix, the usage line and the
    // help hint, and picks stderr and exit code 2.
    const CliExit exit = format_cli_error(cli.error());
    EXPECT_EQ(exit.stream, OutputStream::Stderr);
    EXPECT_EQ(exit.exit_code, 2);
    EXPECT_EQ(exit.text,
              "error: the following required argument was not provided: fpu\n"
              "\n"
              "Usage: re-rov [OPTIONS] [INPUTS]...\n"
              "\n"
              "For more information, try '--help'.\n");
}

TEST(CommandLine, BuildingFromSharedMatchesLeavesThemUnchanged) {
    const ArgMatches matches = matches_of({"a.s", "-I", "inc", "--cpu=68030"});
    const ArgMatches before = matches;
    const auto cli = cli_from_arg_matches(matches);
    ASSERT_TRUE(cli.has_value());
    EXPECT_EQ(matches, before);
    EXPECT_EQ(cli->inputs, std::vector<std::string>{"a.s"});
    // -I fills include_short, while the long --include fills the separate field include, as the
    // update test shows.
    EXPECT_EQ(cli->include_short, std::vector<std::string>{"inc"});
    EXPECT_EQ(cli->cpu, CpuChoice::M68030);
    EXPECT_FALSE(cli->dialect_given);
}

TEST(CommandLine, MatchesRecordWhereValuesCameFrom) {
    const ArgMatches matches = matches_of({"--raw", "--fpu=68881", "--listing"});
    EXPECT_EQ(matches[ArgId::raw].source, ValueSource::CommandLine);
    EXPECT_EQ(matches[ArgId::prg].source, ValueSource::Default);
    EXPECT_EQ(matches[ArgId::fpu].source, ValueSource::CommandLine);
    EXPECT_EQ(matches[ArgId::dialect].source, ValueSource::Default);
    // A default is stored like a given value, here as the enumeration member's number in eight
    // bits, not as text.
    ASSERT_EQ(matches[ArgId::dialect].values.size(), 1u);
    EXPECT_EQ(matches[ArgId::dialect].values.front().member,
              static_cast<std::uint8_t>(DialectChoice::Vasm));
    EXPECT_EQ(matches[ArgId::output].source, ValueSource::Absent);
    EXPECT_EQ(matches[ArgId::help_flag].source, ValueSource::Absent);
    // --listing without a file name still carries one value, the name ":stdout:".
    ASSERT_EQ(matches[ArgId::listing].values.size(), 1u);
    EXPECT_EQ(matches[ArgId::listing].values.front().bytes, ":stdout:");
}

TEST(CommandLine, UpdateOverwritesOnlyFieldsPresentInTheMatches) {
    Cli cli;
    cli.output = "keep.prg";
    cli.include = {"old"};
    cli.prg = true;
    cli.fpu = FpuChoice::M68882;
    cli.dialect_given = true;
    // The words name only raw, include and cpu; the other preset fields show what an update resets
    // and what it keeps. The new include list replaces {"old"} and does not extend it.
    const auto updated =
        update_cli_from_arg_matches(cli, matches_of({"--raw", "--include=new", "--cpu=68020"}));
    ASSERT_TRUE(updated.has_value());
    EXPECT_TRUE(cli.raw);
    EXPECT_EQ(cli.include, std::vector<std::string>{"new"});
    EXPECT_EQ(cli.cpu, CpuChoice::M68020);
    // Flags and defaulted fields are always present: they take their defaults.
    EXPECT_FALSE(cli.prg);
    EXPECT_EQ(cli.fpu, FpuChoice::None);
    // Absent optional fields and the scan's flag stay as they were.
    EXPECT_EQ(cli.output, std::optional<std::string>("keep.prg"));
    EXPECT_TRUE(cli.dialect_given);
}

TEST(CommandLine, BothFormsOfTheCommandCarryTheSameTexts) {
    for (const CliCommand& command : {build_cli_command(), build_cli_command_for_update()}) {
        EXPECT_EQ(command.name, "re-rov");
        EXPECT_EQ(command.about, "680x0 & DSP 56k assembler and linker CLI (vasm Motorola syntax)");
        EXPECT_EQ(command.version, "0.9.11");
    }
}

}  // namespace
}  // namespace asm_tool
