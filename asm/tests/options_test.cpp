/*
 * Checks how command-line words become settings for the assembler and the linker. Small parsers
 * for definitions, origins, program flags and path maps are tried first on single texts, mostly in
 * tables where nullopt means the text is refused. The later tests parse a whole command line with
 * test::parse and hand the result to the functions that derive warning levels, assembler options,
 * link switches or the dialect. Many of these take the dialect as a separate argument, so a
 * dialect named on the command line and one merely passed in can give different results, and
 * several cases depend on that.
 */
#include "asm/src/driver/options.hpp"

#include <gtest/gtest.h>

#include "asm/src/driver/console.hpp"
#include "asm/tests/cli_test_support.hpp"
#include "asm/tests/driver_test_support.hpp"

namespace asm_tool {
namespace {

using asm_core::Dialect;
using asm_core::WarningCategory;

// A text is split at its first equals sign and the rest must be one decimal integer that fits 64
// bits. A bare name stands for 0, and an empty name is accepted.
TEST(DefineList, DecimalValuesOnly) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
        const char* name;
    };
    // FOO=1=2 leaves the value 1=2, which is no number. The two long values mark the edges:
    // -9223372036854775808 is the lowest int64, while 9223372036854775808 is one above the highest
    // and is refused.
    const Case cases[] = {
        {"FOO", 0, "FOO"},
        {"FOO=-3", -3, "FOO"},
        {"FOO=+3", 3, "FOO"},
        {"=5", 5, ""},
        {"FOO=-9223372036854775808", INT64_MIN, "FOO"},
        {"FOO=1=2", std::nullopt, ""},
        {"FOO=0x10", std::nullopt, ""},
        {"FOO=$10", std::nullopt, ""},
        {"FOO= 5", std::nullopt, ""},
        {"FOO=", std::nullopt, ""},
        {"FOO=+-1", std::nullopt, ""},
        {"FOO=9223372036854775808", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto list = parse_define_list({c.text});
        ASSERT_EQ(list.has_value(), c.value.has_value());
        // Refused cases have no entry to compare; their name column is never read.
        if (!list) continue;
        EXPECT_EQ((*list)[0].name, c.name);
        EXPECT_EQ((*list)[0].value, *c.value);
    }
    // One bad value spoils the list.
    EXPECT_FALSE(parse_define_list({"A=1", "B=x", "C"}));
}

// Bad values are reported one line each in command-line order, and a --define is also named as -D
// in the text. Good values and bare names give no line.
TEST(DefineList, InvalidCommandLineValuesAreNamed) {
    auto cli =
        test::parse({"-D", "FOO=0x10", "-D", "OK=1", "--define=BAR=1=2", "-D", "BARE", "x.s"});
    ASSERT_TRUE(cli);
    EXPECT_EQ(invalid_define_lines(*cli),
              (std::vector<std::string>{"re-rov: -D FOO: invalid value '0x10' (expected integer)",
                                        "re-rov: -D BAR: invalid value '1=2' (expected integer)"}));
}

// Looser rules than parse_define_list: a bare name means 1 instead of 0, hex is read after 0x or
// $, and blanks around the value are dropped. A sign may follow the dollar, so $-10 is -16, but a
// prefix without digits is refused.
TEST(DefineList, DspDefinitions) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"FOO", 1},   {"FOO=0x10", 16},        {"FOO=$10", 16},   {"FOO= 5 ", 5},
        {"FOO=0", 0}, {"FOO=x", std::nullopt}, {"FOO=$-10", -16}, {"FOO=0x", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto symbol = parse_dsp_define(c.text);
        ASSERT_EQ(symbol.has_value(), c.value.has_value());
        if (symbol) {
            EXPECT_EQ(symbol->value, *c.value);
        }
    }
}

// Definitions come back as NAME=value texts, or just NAME for a bare line, in file order. The
// sample mixes both forms, = and equ in either case, with a CRLF ending, a trailing comment,
// whole-line comments and blank lines, none of which may leave a trace in the result.
TEST(EquateFile, ReadsDefinitionsAndSkipsComments) {
    test::MemoryHost host;
    host.write("eq.txt",
               "SCREEN = $8000\r\nLIMIT equ 10 ; the limit\n* star comment\n// slash comment\n"
               "FLAG\n\n   \nOTHER\tEQU\t2\n");
    EXPECT_EQ(read_equ_file(*host.fs, "eq.txt"),
              (std::vector<std::string>{"SCREEN=$8000", "LIMIT=10", "FLAG", "OTHER=2"}));

    // The first line is good, so the reported 2 shows that lines count from 1. The quote inside
    // the bad line is escaped in the message.
    host.write("bad.txt", "OK=1\nA \"B\n");
    EXPECT_EQ(read_equ_file(*host.fs, "bad.txt"),
              std::unexpected(std::string("bad.txt:2: unrecognised equate line \"A \\\"B\"")));
    // rfind with position 0 can only match at the start, so this asks whether the error begins
    // with the file name.
    EXPECT_EQ(read_equ_file(*host.fs, "none.txt").error().rfind("none.txt: ", 0), 0u);

    auto cli = test::parse({"-D", "X=1", "--define=Y", "--equ-file=eq.txt", "x.s"});
    ASSERT_TRUE(cli);
    // Definitions from the command line come first and those of the file after them, still as
    // unparsed text. That is why $8000 passes here but makes parse_define_list refuse the whole
    // list below.
    const auto texts = load_equ_file(*cli, *host.fs);
    ASSERT_TRUE(texts);
    EXPECT_EQ(*texts, (std::vector<std::string>{"X=1", "Y", "SCREEN=$8000", "LIMIT=10", "FLAG",
                                                "OTHER=2"}));
    // The equate values go through the same decimal check.
    EXPECT_FALSE(parse_define_list(*texts));
}

// Digits are hex with or without a prefix, and leading $ and 0x may repeat as long as the dollars
// come first: $$0x0x1F is 0x1F, while 0x$1 is refused. An upper-case 0X does not count as a
// prefix.
TEST(HexOrigin, PrefixesAndLimits) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    // The limit is on the value, not on the number of digits: 000000001 has nine digits and gives
    // 1, while 100000000 is 2^32 and no longer fits 32 bits.
    const Case cases[] = {
        {"$$0x0x1F", 0x1F},     {"0X10", std::nullopt},   {"100000000", std::nullopt},
        {"000000001", 1},       {" ffFF ", 0xFFFF},       {"+10", 0x10},
        {"", std::nullopt},     {"$", std::nullopt},      {"-1", std::nullopt},
        {"0x$1", std::nullopt}, {"FFFFFFFF", 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hex_origin(c.text), c.value);
    }
}

// One value is either a flag word, in any mix of case, or a number in decimal, 0x, 0X or $ form.
// The word private gives 0, which is a valid result and differs from nullopt, the answer for text
// that is not understood.
TEST(PrgFlags, NumbersAndWords) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> flags;
    };
    const Case cases[] = {{"FastLoad", 0x0001},
                          {"0x20", 0x20},
                          {"7", 7},
                          {"$zz", std::nullopt},
                          {"$10", 0x10},
                          {"0X1f", 0x1F},
                          {"+3", 3},
                          {"private", 0},
                          {"readable", 0x30},
                          {"TTRAMMEM", 4},
                          {"sharedtext", 0x1000},
                          {"0xzz", std::nullopt},
                          {"4294967296", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_prg_flags(c.text), c.flags);
    }
    // The comma list reaches cli->prg_flags as separate values, which are combined with OR. The
    // bit of FastLoad is already part of 7, so 0x1 | 0x20 | 7 gives 0x27; adding them would give
    // 0x28.
    auto cli = test::parse({"--prg-flags=FastLoad,0x20,7", "x.s"});
    ASSERT_TRUE(cli);
    std::uint32_t flags = 0;
    for (const std::string& value : cli->prg_flags) flags |= parse_prg_flags(value).value_or(0);
    EXPECT_EQ(flags, 0x0027u);
}

// A command line without its source file, and only the categories worth checking for it. Level 0
// is off, 1 warns and 2 is an error.
struct WarningCase {
    std::vector<std::string> words;
    std::vector<std::pair<WarningCategory, asm_core::CategoryLevel>> expected;
};

TEST(WarningOptions, LevelsInCommandLineOrder) {
    // A category named on its own wins over the general switches wherever it stands: expr-fallback
    // stays at 1 before or after -w, and branch-promotion stays off before or after -Werror. An
    // enabled category is raised to 2 by -Werror. --error-on-undefined beats -Wno-implicit-extern,
    // and --strict after --warn-level=0 gives the levels of table 3.
    const WarningCase cases[] = {
        {{"-w", "-Wexpr-fallback"},
         {{WarningCategory::ExprFallback, 1},
          {WarningCategory::EaMode, 0},
          {WarningCategory::UnknownMnemonic, 0}}},
        {{"-Wexpr-fallback", "-w"},
         {{WarningCategory::ExprFallback, 1}, {WarningCategory::SyntaxError, 0}}},
        {{"-Werror", "-Wno-branch-promotion"}, {{WarningCategory::BranchPromotion, 0}}},
        {{"-Wno-branch-promotion", "-Werror"}, {{WarningCategory::BranchPromotion, 0}}},
        {{"-Wbranch-promotion", "-Werror"}, {{WarningCategory::BranchPromotion, 2}}},
        {{"-Werror=ea-mode"}, {{WarningCategory::EaMode, 2}}},
        {{"--allow-missing-macros"}, {{WarningCategory::UnknownMnemonic, 1}}},
        {{}, {{WarningCategory::UnknownMnemonic, 2}}},
        {{"--error-on-undefined", "-Wno-implicit-extern"}, {{WarningCategory::ImplicitExtern, 2}}},
        {{"--warn-level=0", "--strict"},
         {{WarningCategory::ExprFallback,
           asm_core::category_levels_for(3)[WarningCategory::ExprFallback]}}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        std::vector<std::string> words = c.words;
        words.push_back("x.s");
        auto cli = test::parse(words);
        ASSERT_TRUE(cli);
        std::vector<std::string> messages;
        // Unknown names would arrive through this callback; an empty list shows that each word of
        // the case was recognised.
        const auto levels =
            parse_warning_options(*cli, [&](std::string m) { messages.push_back(std::move(m)); });
        EXPECT_TRUE(messages.empty());
        for (const auto& [category, level] : c.expected) {
            SCOPED_TRACE(static_cast<int>(category));
            EXPECT_EQ(levels[category], level);
        }
    }
}

// A bad category name is reported but does not stop the parsing, so -Wfile-io after two bad ones
// still takes effect. The no- prefix is removed before the lookup, which is why the message names
// bogus. Internal exists as a category but cannot be set by name, and it keeps its default level.
TEST(WarningOptions, UnknownAndInternalCategoriesGoToTheSink) {
    auto cli = test::parse({"-Werror=internal", "--warn=no-bogus", "-Wfile-io", "x.s"});
    ASSERT_TRUE(cli);
    std::vector<std::string> messages;
    const auto levels =
        parse_warning_options(*cli, [&](std::string m) { messages.push_back(std::move(m)); });
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "re-rov: unknown warning category 'internal' (see --list-warnings)",
                            "re-rov: unknown warning category 'bogus' (see --list-warnings)"}));
    EXPECT_EQ(levels[WarningCategory::FileIo], 1);
    EXPECT_EQ(levels[WarningCategory::Internal],
              asm_core::default_category_levels()[WarningCategory::Internal]);
}

// Runs the usual two steps, parsing and building, for tests that only look at the finished
// options. It uses EXPECT because the ASSERT macros return without a value, which a function with
// a result does not allow. If building fails, the caller gets default options and the failure is
// already recorded.
asm_core::AssembleOptions options_for(std::initializer_list<std::string_view> words,
                                      Dialect dialect = Dialect::Vasm,
                                      OutputKind kind = OutputKind::Executable) {
    auto cli = test::parse(words);
    EXPECT_TRUE(cli);
    auto source = build_assemble_options(*cli, dialect, kind, {});
    EXPECT_TRUE(source);
    return source ? source->options : asm_core::AssembleOptions{};
}

TEST(AssembleOptions, ColdFireUnits) {
    struct Case {
        std::vector<std::string> words;
        std::array<std::uint8_t, 5> units;  // div, mac, emac, usp, fpu
        asm_core::ColdFireIsa isa;
    };
    using asm_core::ColdFireIsa;
    // ISA C with hardware divide is the starting point, and --cf-isa=a takes the divide away
    // unless --cf-div asks for it. --cf-firebee selects ISA B with divide, emac, usp and fpu but
    // no mac, and a --cf-no- switch removes a single unit from such a set.
    const Case cases[] = {
        {{"--cf-firebee", "--cf-no-fpu"}, {1, 0, 1, 1, 0}, ColdFireIsa::B},
        {{"--cf-firebee"}, {1, 0, 1, 1, 1}, ColdFireIsa::B},
        {{"--cf-isa=a"}, {0, 0, 0, 0, 0}, ColdFireIsa::A},
        {{"--cf-isa=a", "--cf-div"}, {1, 0, 0, 0, 0}, ColdFireIsa::A},
        {{"--cf-isa=c", "--cf-mac", "--cf-emac"}, {1, 1, 1, 0, 0}, ColdFireIsa::C},
        {{"--cf-mac", "--cf-no-mac"}, {1, 0, 0, 0, 0}, ColdFireIsa::C},
        {{"--cf-usp", "--cf-no-usp", "--cf-fpu"}, {1, 0, 0, 0, 1}, ColdFireIsa::C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        std::vector<std::string> words = c.words;
        words.push_back("x.s");
        auto cli = test::parse(words);
        ASSERT_TRUE(cli);
        auto source = build_assemble_options(*cli, Dialect::Vasm, OutputKind::Executable, {});
        ASSERT_TRUE(source);
        const auto& o = source->options;
        // The extra parentheses hold the braced list together; the preprocessor would otherwise
        // split the macro arguments at its commas.
        EXPECT_EQ(
            (std::array<std::uint8_t, 5>{o.cf_hw_divide, o.cf_mac, o.cf_emac, o.cf_usp, o.cf_fpu}),
            c.units);
        EXPECT_EQ(o.cf_isa, c.isa);
        // Only --cf-isa or --cf-firebee changes the processor. Unit switches alone set their
        // fields but leave the CPU at 68000.
        EXPECT_EQ(o.cpu, cli->isa || cli->firebee ? m68k::CpuKind::ColdFire : m68k::CpuKind::M68000);
    }
}

// Covers options whose value depends on the output kind or the dialect and not just on a switch of
// their own.
TEST(AssembleOptions, KindsSwitchesAndDialectDefaults) {
    const auto linked = options_for({"--no-emit", "x.s"});
    EXPECT_EQ(linked.output_kind, 0);  // a linked source is emitted as ELF
    EXPECT_FALSE(linked.check_only);   // the link still runs
    // With raw output no link follows, so here --no-emit does turn the assembly into a check only.
    const auto raw = options_for({"--raw", "--no-emit", "x.s"}, Dialect::Vasm, OutputKind::Raw);
    EXPECT_EQ(raw.output_kind, 10);
    EXPECT_TRUE(raw.check_only);

    // The default depends on the dialect, on for Vasm and off for Rmac, and the switch turns it on
    // for Gas too.
    EXPECT_TRUE(options_for({"x.s"}).opt_forward_branches);
    EXPECT_FALSE(options_for({"x.s"}, Dialect::Rmac).opt_forward_branches);
    EXPECT_TRUE(options_for({"--opt-forward-branches", "x.s"}, Dialect::Gas).opt_forward_branches);
    // Madmac orders symbols by discovery until --sym-order asks for something else.
    EXPECT_TRUE(options_for({"x.s"}, Dialect::Madmac).sym_order_discovery);
    EXPECT_FALSE(options_for({"--sym-order=alpha", "x.s"}, Dialect::Madmac).sym_order_discovery);

    // The Josy dialect brings its own processor and FPU, without any -m or --fpu on the command
    // line.
    EXPECT_EQ(options_for({"x.s"}, Dialect::Josy).cpu, m68k::CpuKind::M68020);
    EXPECT_EQ(options_for({"x.s"}, Dialect::Josy).fpu_kind, asm_core::FpuKind::M68881);
    EXPECT_EQ(options_for({"-m", "68030", "x.s"}).cpu, m68k::CpuKind::M68030);
    EXPECT_EQ(options_for({"--fpu=68882", "x.s"}).fpu_kind, asm_core::FpuKind::M68882);
    EXPECT_EQ(options_for({"--no-opt-size", "x.s"}).size_opt_flags, 0u);
    EXPECT_EQ(options_for({"--listing-cpus=68000,68040", "x.s"}).listing_cpus,
              (std::vector<m68k::CpuKind>{m68k::CpuKind::M68000, m68k::CpuKind::M68040}));
    // A cycle file needs the listing data, so --cycles asks for it even though no listing was
    // requested.
    EXPECT_TRUE(options_for({"--cycles=x.cyc", "x.s"}).want_listing);
    // Directories from -I are searched before those from --include, whatever their order on the
    // command line; within one option the order is kept.
    EXPECT_EQ(options_for({"-I", "a", "--include=b", "-I", "c", "x.s"}).include_dirs,
              (std::vector<std::string>{"a", "c", "b"}));

    // Alcyon named explicitly asks for long addresses: bit 0 of the size word goes.
    const auto alcyon = options_for({"--dialect=alcyon", "x.s"}, Dialect::Alcyon);
    EXPECT_EQ(alcyon.size_opt_flags & 1u, 0u);
    // The same dialect passed in without being named on the command line keeps the default bit.
    EXPECT_EQ(options_for({"x.s"}, Dialect::Alcyon).size_opt_flags & 1u,
              asm_core::default_size_opts(Dialect::Alcyon) & 1u);
}

TEST(AssembleOptions, RefusedTokensAndPathMaps) {
    auto cli = test::parse({"--size-opt=bogus", "x.s"});
    ASSERT_TRUE(cli);
    // The failure carries the full message, a fixed identifier and a shorter text; for a bad path
    // map, below, the full message serves as the shorter text as well.
    EXPECT_EQ(build_assemble_options(*cli, Dialect::Vasm, OutputKind::Executable, {}).error(),
              (OptionsFailure{"re-rov: unrecognised --size-opt token 'bogus'", "invalid_size_opt",
                              "invalid --size-opt token"}));

    struct Case {
        const char* value;
        const char* message;
    };
    // FROM and the equals sign are required. TO may be empty, as the map a= further down shows.
    const Case cases[] = {{"nomap", "invalid --path-map 'nomap': expected FROM=TO"},
                          {"=x", "invalid --path-map '=x': FROM prefix cannot be empty"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto bad = test::parse({std::string("--path-map=") + c.value, "x.s"});
        ASSERT_TRUE(bad);
        EXPECT_EQ(build_assemble_options(*bad, Dialect::Vasm, OutputKind::Executable, {}).error(),
                  (OptionsFailure{c.message, "invalid_path_map", c.message}));
    }
    auto good = test::parse({"--path-map=C:\\src=/home/src", "--path-map=a=", "x.s"});
    ASSERT_TRUE(good);
    EXPECT_EQ(parse_path_maps(*good),
              (std::vector<asm_core::PathMapping>{{"C:\\src", "/home/src"}, {"a", ""}}));
}

// Devpac1 and TurboAsm strip symbols only when --dialect names them. With the same dialect merely
// passed in the result is 0, and --no-strip overrides the named one.
TEST(LinkSymbolSwitches, StripFollowsTheNamedDialect) {
    struct Case {
        std::vector<std::string> words;
        Dialect dialect;
        std::uint32_t switches;
    };
    // The result is a set of bits: 0x10000 for strip, 0x100 for local symbols and 1 for allowed
    // undefined symbols, so --strip with --allow-undefined gives 0x10001.
    const Case cases[] = {
        {{}, Dialect::Devpac1, 0},
        {{"--dialect=devpac1"}, Dialect::Devpac1, 0x10000},
        {{"--dialect=turboasm"}, Dialect::TurboAsm, 0x10000},
        {{"--dialect=devpac1", "--no-strip"}, Dialect::Devpac1, 0},
        {{"--strip", "--allow-undefined"}, Dialect::Vasm, 0x10001},
        {{"--sym-locals"}, Dialect::Vasm, 0x100},
        {{"--sym-locals", "--no-sym-locals"}, Dialect::Vasm, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        std::vector<std::string> words = c.words;
        words.push_back("x.s");
        auto cli = test::parse(words);
        // error() may only be called when there is no value, hence the choice inside the message.
        ASSERT_TRUE(cli) << (cli ? "" : cli.error().text);
        EXPECT_EQ(link_symbol_switches(*cli, c.dialect), c.switches);
    }
}

// Without --dialect only the ER68_ASS comment changes the result, and a csect line is still read
// as Vasm. A named dialect ignores the text altogether, while auto recognises both samples.
TEST(SourceDialect, DetectionOnlyForAutoAndEasyriderOnlyWithoutADialect) {
    const std::string easyrider = "; for ER68_ASS\n";
    const std::string lattice = "\tcsect text\n";
    auto plain = test::parse({"x.s"});
    auto named = test::parse({"--dialect=devpac3", "x.s"});
    auto automatic = test::parse({"--dialect=auto", "x.s"});
    ASSERT_TRUE(plain && named && automatic);
    EXPECT_EQ(resolve_source_dialect(*plain, easyrider), Dialect::Easyrider);
    EXPECT_EQ(resolve_source_dialect(*plain, lattice), Dialect::Vasm);
    EXPECT_EQ(resolve_source_dialect(*named, easyrider), Dialect::Devpac3);
    EXPECT_EQ(resolve_source_dialect(*automatic, lattice), Dialect::Lattice);
    EXPECT_EQ(resolve_source_dialect(*automatic, easyrider), Dialect::Easyrider);
}

TEST(OptionPieces, SizeOptsIncludeDirsAndDialectChoice) {
    auto cli = test::parse({"--size-opt=nope", "-I", "a", "--include=b", "--dialect=auto", "x.s"});
    ASSERT_TRUE(cli);
    const auto refused = compute_size_opts(*cli, Dialect::Vasm);
    // Stops the test here if the token was accepted, because error() below needs a failed result.
    ASSERT_FALSE(refused);
    // Only the start and the end of the message are fixed, so the list of valid tokens between
    // them can grow.
    EXPECT_TRUE(refused.error().starts_with(
        "re-rov: unrecognised --size-opt token 'nope' (valid: O+, O-, "));
    EXPECT_TRUE(refused.error().ends_with("accepted as no-ops))")) << refused.error();
    auto plain = test::parse({"--no-opt-size", "x.s"});
    ASSERT_TRUE(plain);
    EXPECT_EQ(compute_size_opts(*plain, Dialect::Vasm), 0u);
    EXPECT_EQ(collect_include_dirs(*cli), (std::vector<std::string>{"a", "b"}));
    // No EasyRider check here: only detection.
    EXPECT_EQ(resolve_dialect_choice(*plain, "; for ER68_ASS\n"), Dialect::Vasm);
    // This command line says --dialect=auto, so the csect line is enough to choose Lattice.
    EXPECT_EQ(resolve_dialect_choice(*cli, "\tcsect text\n"), Dialect::Lattice);
    EXPECT_FALSE(forward_branch_opt(*plain, Dialect::Genpc));
}

// The JSON report always holds the tables; other quiet runs show none and
// collect none (a quiet run of a large source kept every statement's
// cycles for nothing).
TEST(WantsTables, TheReportAndShownTablesCollect) {
    auto json = test::parse({"--json", "x.s"});
    auto plain = test::parse({"x.s"});
    ASSERT_TRUE(json && plain);
    EXPECT_TRUE(wants_tables(*json, UiSettings{}));
    EXPECT_FALSE(wants_tables(*plain, UiSettings{}));
    for (const char* quiet : {"-q", "--MD"}) {
        SCOPED_TRACE(quiet);
        auto parsed = test::parse({quiet, "x.s"});
        ASSERT_TRUE(parsed);
        EXPECT_FALSE(wants_tables(*parsed, UiSettings{}));
    }
    // The setting alone is enough: the same plain command line that wanted no tables above wants
    // them now.
    UiSettings tables;
    tables.tables = true;
    EXPECT_TRUE(wants_tables(*plain, tables));
}

}  // namespace
}  // namespace asm_tool
