/*
 * Checks the exact text, stream and exit code that come back when a command line is refused. Most
 * tests pass a table of words and expected messages to check_refused, which parses each row and
 * compares the whole error. with_usage and without_usage append the shared endings, so a row
 * spells out only what differs. The last two tests read the result themselves: one covers help
 * requests, which also arrive as an error result but with Stdout and exit code 0, the other the
 * program name shown in the usage line.
 */
#include <gtest/gtest.h>

#include "asm/tests/cli_test_support.hpp"

namespace asm_tool {
namespace {

using test::joined;
using test::parse;

// The leading newline makes a blank line, because the messages put before it already end in one.
// The program name is fixed here, so these texts hold only while parse() runs under a name that is
// shown as re-rov.
constexpr std::string_view kUsage = "\nUsage: re-rov [OPTIONS] [INPUTS]...\n";
constexpr std::string_view kHelpTip = "\nFor more information, try '--help'.\n";

// Ending for errors about how arguments are put together: unknown, repeated, conflicting or
// missing ones. The usage line comes before the help tip.
std::string with_usage(std::string_view lines) {
    return std::string(lines) + std::string(kUsage) + std::string(kHelpTip);
}

// Ending for errors about a value itself. The message already carries the possible values or the
// reason for the refusal, so no usage line follows.
std::string without_usage(std::string_view lines) {
    return std::string(lines) + std::string(kHelpTip);
}

// The words are the arguments alone, without the program name that parse_command_line expects in
// first place.
struct Refused {
    std::vector<std::string> words;
    std::string text;  // all of standard error
};

// A refusal is a full match of the text, so a changed space, newline or tip fails the row. Exit
// code 2 on standard error is shared by all rows passed here, which is why the table has no
// columns for them.
void check_refused(const std::vector<Refused>& cases) {
    for (const Refused& c : cases) {
        SCOPED_TRACE(joined(c.words));
        const auto result = parse(c.words);
        // error() may be read only when the result holds no value, so this has to be an ASSERT. It
        // leaves the function, which means that one row that parses also keeps the rows after it
        // from being checked.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().stream, OutputStream::Stderr);
        EXPECT_EQ(result.error().exit_code, 2);
        EXPECT_EQ(result.error().text, c.text);
    }
}

// The message quotes only the part that was not understood. For "--outptu=a.prg" that is the name
// before the equals sign, and for "--=out.prg" the name is empty, so just the two dashes are
// shown. A tip follows when a known name is close enough: "--outptu" leads to "--output", while
// "--zzz" gets none.
TEST(UsageError, UnknownArguments) {
    // Single-dash words are read letter by letter: in "-qx" the q is accepted and only "-x" is
    // reported. A letter may take several bytes, so the two bytes c3 a9 are shown together. The
    // rows with a zero byte pass an explicit length, since a string built from a plain literal
    // would stop there; 38 counts the whole message, with the zero byte and the newline.
    check_refused({
        {{"--zzz"}, with_usage("error: unexpected argument '--zzz' found\n")},
        {{"--outptu"},
         with_usage("error: unexpected argument '--outptu' found\n"
                    "\n  tip: a similar argument exists: '--output'\n")},
        // The value part is not the option's name.
        {{"--outptu=a.prg"},
         with_usage("error: unexpected argument '--outptu' found\n"
                    "\n  tip: a similar argument exists: '--output'\n")},
        // Long names are whole and case-sensitive.
        {{"--md"}, with_usage("error: unexpected argument '--md' found\n")},
        {{"--list-dep"},
         with_usage("error: unexpected argument '--list-dep' found\n"
                    "\n  tip: a similar argument exists: '--list-dependencies'\n")},
        {{"-x"}, with_usage("error: unexpected argument '-x' found\n")},
        {{"--=out.prg"}, with_usage("error: unexpected argument '--' found\n")},
        {{"-qx"}, with_usage("error: unexpected argument '-x' found\n")},
        {{"-\xc3\xa9"}, with_usage("error: unexpected argument '-\xc3\xa9' found\n")},
        {{std::string("-\0", 2)},
         with_usage(std::string("error: unexpected argument '-\0' found\n", 38))},
        // The single-dash forms of the help texts are the driver's business.
        {{"-MF"}, with_usage("error: unexpected argument '-F' found\n")},
    });
}

// These options take a value only after an equals sign, and the message shows them in that form.
// The word that follows plays no part: "--output" alone and "--output" with "a.prg" after it give
// the same text. Options with a fixed set of values, such as --cpu, also end with the usage line
// here, because no value has been looked at yet.
TEST(UsageError, ValuesThatMustBeJoinedWithEquals) {
    check_refused({
        {{"--output", "a.prg"},
         with_usage("error: equal sign is needed when assigning values to '--output=<FILE>'\n")},
        {{"--output"},
         with_usage("error: equal sign is needed when assigning values to '--output=<FILE>'\n")},
        {{"--cpu", "68040"},
         with_usage("error: equal sign is needed when assigning values to '--cpu=<CPU>'\n")},
        {{"--fpu"},
         with_usage("error: equal sign is needed when assigning values to '--fpu=<FPU>'\n")},
        {{"--dialect", "auto"},
         with_usage(
             "error: equal sign is needed when assigning values to '--dialect=<DIALECT>'\n")},
        {{"--opt-relax-passes", "7"},
         with_usage("error: equal sign is needed when assigning values to "
                    "'--opt-relax-passes=<N>'\n")},
        {{"--listing-cpus", "68000"},
         with_usage("error: equal sign is needed when assigning values to "
                    "'--listing-cpus=<LISTING_CPUS>'\n")},
        {{"--MF", "deps.mk"},
         with_usage("error: equal sign is needed when assigning values to '--MF=<FILE>'\n")},
        {{"--format", "lod"},
         with_usage("error: equal sign is needed when assigning values to '--format=<FORMAT>'\n")},
        {{"--org-p"},
         with_usage("error: equal sign is needed when assigning values to '--org-p=<ADDR>'\n")},
    });
}

// An equals sign with nothing after it counts as a missing value, not as a missing sign, so
// "--output=" and "--output" fail with different messages. An empty word is treated the same way,
// both after "-o" and as an input. Square brackets in the shown form, as in '--cycles[=<FILE>]',
// mark a value that may be left out, yet "--cycles=" is still refused.
TEST(UsageError, MissingValues) {
    // A list is checked piece by piece: "68000,,68030" splits into three pieces, and the empty
    // middle one causes the error although its neighbours are valid.
    check_refused({
        {{""}, with_usage("error: a value is required for '[INPUTS]...' but none was supplied\n")},
        {{"--output="},
         with_usage("error: a value is required for '--output=<FILE>' but none was supplied\n")},
        {{"-o", ""},
         with_usage("error: a value is required for '-o <FILE>' but none was supplied\n")},
        {{"-o"}, with_usage("error: a value is required for '-o <FILE>' but none was supplied\n")},
        {{"-I"}, with_usage("error: a value is required for '-I <DIR>' but none was supplied\n")},
        {{"--include="},
         with_usage("error: a value is required for '--include=<DIR>' but none was supplied\n")},
        {{"--cycles="},
         with_usage("error: a value is required for '--cycles[=<FILE>]' but none was supplied\n")},
        {{"--path-map"},
         with_usage(
             "error: a value is required for '--path-map <FROM=TO>' but none was supplied\n")},
        // A word that starts an option is never taken as a value.
        {{"--size-opt", "-O"},
         with_usage("error: a value is required for '--size-opt <TOKEN>' but none was supplied\n")},
        {{"-W", "--raw"},
         with_usage("error: a value is required for '-W <SPEC>' but none was supplied\n")},
        // Enumerated arguments list their values instead of the usage.
        {{"--sym="},
         without_usage("error: a value is required for '--sym=<SYM_FORMAT>' but none was supplied\n"
                       "  [possible values: dri, gst, extern]\n")},
        {{"--color"},
         without_usage("error: a value is required for '--color <WHEN>' but none was supplied\n"
                       "  [possible values: auto, always, never]\n")},
        {{"--banner"},
         without_usage("error: a value is required for '--banner <STYLE>' but none was supplied\n"
                       "  [possible values: none, line, logo]\n")},
        {{"--obj="},
         without_usage("error: a value is required for '--obj[=<KIND>]' but none was supplied\n"
                       "  [possible values: elf, gst, aout, purec, dri, lout, seka, hunk]\n")},
        {{"--listing-cpus=68000,,68030"},
         without_usage("error: a value is required for '--listing-cpus=<LISTING_CPUS>' but none "
                       "was supplied\n"
                       "  [possible values: 68000, 68010, 68020, 68030, 68040, 68060, 56001]\n")},
    });
}

// Values from a fixed set are compared with letter case, and the message lists the set of that
// very option: hunk is a value of --obj but is refused for --obj-format. The option is shown in
// its own form, not as typed, so "--sym-abs=equated" is reported under '--sym-abs <STYLE>'.
TEST(UsageError, RefusedValues) {
    // A tip needs a close match: "6803" lacks one digit of 68030 and gets one, "coldfire" does
    // not. In a list only the bad piece is quoted, here "68j30" and not the whole value. Numbers
    // give a reason after the colon instead of a set. 18446744073709551616 is 2^64, one more than
    // 64 bits can hold. An empty number also goes through the number parser, so it reads "cannot
    // parse integer from empty string" and not "a value is required".
    check_refused({
        {{"--sym=EXTERN"},
         without_usage("error: invalid value 'EXTERN' for '--sym=<SYM_FORMAT>'\n"
                       "  [possible values: dri, gst, extern]\n")},
        {{"--cpu=6803"},
         without_usage("error: invalid value '6803' for '--cpu=<CPU>'\n"
                       "  [possible values: 68000, 68010, 68020, 68030, 68040, 68060, 56001]\n"
                       "\n  tip: a similar value exists: '68030'\n")},
        {{"--cpu=coldfire"},
         without_usage("error: invalid value 'coldfire' for '--cpu=<CPU>'\n"
                       "  [possible values: 68000, 68010, 68020, 68030, 68040, 68060, 56001]\n")},
        // Aliases ("dsp56k") are accepted but never offered.
        {{"-m", "dsp56"},
         without_usage("error: invalid value 'dsp56' for '-m <CPU>'\n"
                       "  [possible values: 68000, 68010, 68020, 68030, 68040, 68060, 56001]\n")},
        {{"--cf-isa=A"},
         without_usage("error: invalid value 'A' for '--cf-isa=<REV>'\n"
                       "  [possible values: a, aplus, b, c]\n")},
        {{"--warn-level=4"},
         without_usage("error: invalid value '4' for '--warn-level=<WARN_LEVEL>'\n"
                       "  [possible values: 0, 1, 2, 3]\n")},
        {{"--sym-abs=equated"},
         without_usage("error: invalid value 'equated' for '--sym-abs <STYLE>'\n"
                       "  [possible values: vlink, rmac]\n")},
        {{"--color=Auto"},
         without_usage("error: invalid value 'Auto' for '--color <WHEN>'\n"
                       "  [possible values: auto, always, never]\n"
                       "\n  tip: a similar value exists: 'auto'\n")},
        {{"--obj-format=hunk"},
         without_usage("error: invalid value 'hunk' for '--obj-format=<OBJ_FORMAT>'\n"
                       "  [possible values: elf, gst, dri, aout, purec, bin]\n")},
        {{"--format=LOD"},
         without_usage("error: invalid value 'LOD' for '--format=<FORMAT>'\n"
                       "  [possible values: lod, out, p56, bin, dsp, cld, cln, c.4, c.3, asm.4, "
                       "asm.3]\n")},
        {{"--listing-cpus=68000,68j30"},
         without_usage("error: invalid value '68j30' for '--listing-cpus=<LISTING_CPUS>'\n"
                       "  [possible values: 68000, 68010, 68020, 68030, 68040, 68060, 56001]\n"
                       "\n  tip: a similar value exists: '68030'\n")},
        {{"--opt-relax-passes=18446744073709551616"},
         without_usage("error: invalid value '18446744073709551616' for '--opt-relax-passes=<N>': "
                       "number too large to fit in target type\n")},
        {{"--opt-relax-passes="},
         without_usage("error: invalid value '' for '--opt-relax-passes=<N>': "
                       "cannot parse integer from empty string\n")},
        {{"--opt-relax-passes=-1"},
         without_usage("error: invalid value '-1' for '--opt-relax-passes=<N>': "
                       "invalid digit found in string\n")},
        {{"--listing=-"},
         without_usage("error: invalid value '-' for '--listing[=<FILE>]': "
                       "use --listing for stdout — --listing=- is not supported\n")},
    });
}

// An equals sign is enough to count as a value, so "--json=" is refused with an empty one. The
// argument is reported under its main name: "--lenient=yes" names '--allow-missing-macros'. Even
// --help is refused when it carries a value, instead of printing the help.
TEST(UsageError, FlagsTakeNoValue) {
    check_refused({
        {{"--raw=yes"},
         with_usage("error: unexpected value 'yes' for '--raw' found; no more were expected\n")},
        {{"--lenient=yes"},
         with_usage("error: unexpected value 'yes' for '--allow-missing-macros' found; "
                    "no more were expected\n")},
        {{"--json="},
         with_usage("error: unexpected value '' for '--json' found; no more were expected\n")},
        {{"--help=1"},
         with_usage("error: unexpected value '1' for '--help' found; no more were expected\n")},
        {{"-q=yes"},
         with_usage("error: unexpected value 'yes' for '-q' found; no more were expected\n")},
    });
}

// What counts is the argument, not its spelling or value. "--lenient" and "--allow-missing-macros"
// are one argument, so using both is a repeat, and so is "--obj" followed by "--obj=gst". Two
// letters in one word count as well, as "-qq" shows. By contrast, "-o" and "--output" are separate
// arguments, and giving both is a conflict, covered in the next test.
TEST(UsageError, RepeatedArguments) {
    check_refused({
        {{"--raw", "--raw"},
         with_usage("error: the argument '--raw' cannot be used multiple times\n")},
        {{"-o", "a.prg", "-o", "b.prg"},
         with_usage("error: the argument '-o <FILE>' cannot be used multiple times\n")},
        {{"--obj", "--obj=gst"},
         with_usage("error: the argument '--obj[=<KIND>]' cannot be used multiple times\n")},
        {{"--lenient", "--allow-missing-macros"},
         with_usage(
             "error: the argument '--allow-missing-macros' cannot be used multiple times\n")},
        {{"-4", "-4"}, with_usage("error: the argument '-4' cannot be used multiple times\n")},
        {{"-qq"}, with_usage("error: the argument '-q' cannot be used multiple times\n")},
        {{"--dialect=vasm", "--dialect=gas"},
         with_usage("error: the argument '--dialect=<DIALECT>' cannot be used multiple times\n")},
        {{"--cf-div", "--cf-div"},
         with_usage("error: the argument '--cf-div' cannot be used multiple times\n")},
        {{"--no-compat-vendor", "--no-compat-vendor"},
         with_usage("error: the argument '--no-compat-vendor' cannot be used multiple times\n")},
        {{"--opt-size", "--opt-size"},
         with_usage("error: the argument '--opt-size' cannot be used multiple times\n")},
        {{"--sym-locals", "--sym-locals"},
         with_usage("error: the argument '--sym-locals' cannot be used multiple times\n")},
        {{"--listing", "--listing"},
         with_usage("error: the argument '--listing[=<FILE>]' cannot be used multiple times\n")},
        {{"--entry-symbol=start", "--entry-symbol=main"},
         with_usage("error: the argument '--entry-symbol=<SYM>' cannot be used multiple times\n")},
        // The repeat is refused before its value is looked at.
        {{"--sym=dri", "--sym=bogus"},
         with_usage("error: the argument '--sym=<SYM_FORMAT>' cannot be used multiple times\n")},
    });
}

// The message starts with the argument that was given first, so swapping --prg and --raw swaps the
// names in the text. Equal values do not help: "-m 68000" and "--cpu=68000" still conflict.
TEST(UsageError, ConflictsAndRequirements) {
    // With one opponent the message stays on one line; with several they are listed below it. In
    // the row with --no-emit, -o and --output, the last two also conflict with each other, but
    // only the conflict of --no-emit is reported. A missing requirement is named once, even when
    // --prg, which cannot be combined with it, is present.
    check_refused({
        {{"--prg", "--raw"},
         with_usage("error: the argument '--prg' cannot be used with '--raw'\n")},
        {{"--raw", "--prg"},
         with_usage("error: the argument '--raw' cannot be used with '--prg'\n")},
        {{"-c", "--obj=gst"},
         with_usage("error: the argument '-c' cannot be used with '--obj[=<KIND>]'\n")},
        {{"-m", "68000", "--cpu=68000"},
         with_usage("error: the argument '-m <CPU>' cannot be used with '--cpu=<CPU>'\n")},
        {{"--cpu=68000", "--cf-isa=a"},
         with_usage("error: the argument '--cpu=<CPU>' cannot be used with '--cf-isa=<REV>'\n")},
        {{"--cf-firebee", "-m", "68000"},
         with_usage("error: the argument '--cf-firebee' cannot be used with '-m <CPU>'\n")},
        {{"--no-emit", "-o", "x.prg"},
         with_usage("error: the argument '--no-emit' cannot be used with '-o <FILE>'\n")},
        {{"-o", "a", "--output=b"},
         with_usage("error: the argument '-o <FILE>' cannot be used with '--output=<FILE>'\n")},
        {{"--no-emit", "-o", "x", "--output=y"},
         with_usage("error: the argument '--no-emit' cannot be used with:\n"
                    "  -o <FILE>\n"
                    "  --output=<FILE>\n")},
        {{"--allow-undefined", "--error-on-undefined"},
         with_usage("error: the argument '--allow-undefined' cannot be used with "
                    "'--error-on-undefined'\n")},
        {{"--error-on-undefined", "--allow-undefined"},
         with_usage("error: the argument '--error-on-undefined' cannot be used with "
                    "'--allow-undefined'\n")},
        {{"--reloc"},
         with_usage("error: the following required arguments were not provided:\n  --raw\n")},
        {{"--prg", "--reloc", "--strip-bss"},
         with_usage("error: the following required arguments were not provided:\n  --raw\n")},
    });
}

// Undecodable bytes are reported ahead of other complaints: "--zz\xff" would be an unknown
// argument anyway, but the message is about the encoding.
TEST(UsageError, TextThatIsNotUtf8) {
    // One text serves nearly all rows, because this message does not say which argument was at
    // fault.
    const std::string invalid =
        with_usage("error: invalid UTF-8 was detected in one or more arguments\n");
    // The byte ff never occurs in UTF-8, and c3 alone is the start of a two-byte sequence that is
    // cut short. In the last row the bad byte appears as ef bf bd, the encoding of the replacement
    // character U+FFFD, and the value is still compared with the set, which yields the tip 'gst'.
    check_refused({
        {{"--define=\xff"}, invalid},
        {{"-D\xff"}, invalid},
        {{"--path-map", "a=\xff"}, invalid},
        {{"--org-p=\xc3"}, invalid},
        {{"--listing=\xff"}, invalid},
        {{"--opt-relax-passes=\xff"}, invalid},
        {{"--zz\xff"}, invalid},
        {{"--zz\xff=a"}, invalid},
        {{"-\xff"}, invalid},
        // An enumerated value shows the undecodable bytes replaced.
        {{"--sym=g\xffst"},
         without_usage("error: invalid value 'g\xef\xbf\xbdst' for '--sym=<SYM_FORMAT>'\n"
                       "  [possible values: dri, gst, extern]\n"
                       "\n  tip: a similar value exists: 'gst'\n")},
    });
}

// Words are read from left to right, so the outcome depends on whether the help request or the
// faulty word comes first. A help request hides faults after it but not those before it.
TEST(UsageError, HelpEndsTheParseWhereItStands) {
    struct Case {
        std::vector<std::string> words;
        OutputStream stream;
        int exit_code;
        std::string starts_with;
    };
    // In "-qh" the help letter works from inside a group of letters. A version request does not
    // end the parse: "--version --zzz" is still refused for the second word. A repeat is noticed
    // as soon as it is read, so "--raw --raw -h" fails before the help is reached.
    const std::vector<Case> cases{
        {{"--help", "--zzz"}, OutputStream::Stdout, 0, "680x0 & DSP 56k"},
        {{"-h", "--raw=1"}, OutputStream::Stdout, 0, "680x0 & DSP 56k"},
        {{"-qh"}, OutputStream::Stdout, 0, "680x0 & DSP 56k"},
        // Relations are checked only once every word is read.
        {{"--prg", "--raw", "--help"}, OutputStream::Stdout, 0, "680x0 & DSP 56k"},
        {{"--reloc", "-h"}, OutputStream::Stdout, 0, "680x0 & DSP 56k"},
        {{"--zzz", "--help"}, OutputStream::Stderr, 2, "error: unexpected argument '--zzz'"},
        {{"--raw", "--raw", "-h"}, OutputStream::Stderr, 2, "error: the argument '--raw'"},
        {{"--version", "--zzz"}, OutputStream::Stderr, 2, "error: unexpected argument"},
        {{"-V", "--zzz"}, OutputStream::Stderr, 2, "error: unexpected argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        const auto result = parse(c.words);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().stream, c.stream);
        EXPECT_EQ(result.error().exit_code, c.exit_code);
        // Only the beginning is compared, which tells help from an error without repeating the
        // long help text here. The full text is printed on failure.
        EXPECT_TRUE(result.error().text.starts_with(c.starts_with)) << result.error().text;
    }
}

// The usage line shows the last part of the path the program was started with. Letter case and
// extension are kept, so "C:\\TOOLS\\RE-ROV.EXE" shows as RE-ROV.EXE. An empty name falls back to
// re-rov.
TEST(UsageError, UsageLineNamesTheInvokedProgram) {
    struct Case {
        std::string invocation;
        std::string usage;
    };
    const std::vector<Case> cases{
        {"/usr/local/bin/re-rov", "Usage: re-rov [OPTIONS] [INPUTS]..."},
        {"C:\\TOOLS\\RE-ROV.EXE", "Usage: RE-ROV.EXE [OPTIONS] [INPUTS]..."},
        {"./as68", "Usage: as68 [OPTIONS] [INPUTS]..."},
        {"", "Usage: re-rov [OPTIONS] [INPUTS]..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invocation);
        // parse_command_line is called directly, with the invocation as first element, because the
        // name has to vary. The unknown option is there only to provoke an error that carries a
        // usage line.
        const std::vector<std::string> args{c.invocation, "--zzz"};
        const auto result = parse_command_line(args);
        ASSERT_FALSE(result.has_value());
        // The newlines on both sides make this match a complete line, so extra text before or
        // after the usage would fail.
        EXPECT_NE(result.error().text.find("\n" + c.usage + "\n"), std::string::npos)
            << result.error().text;
    }
    // An empty argument list still parses.
    EXPECT_TRUE(parse_command_line(std::span<const std::string>{}).has_value());
}

}  // namespace
}  // namespace asm_tool
