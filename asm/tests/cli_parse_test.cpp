/*
 * Checks how command-line words turn into a Cli record, mostly through tables of words paired with
 * the fields they should change. For each case check_accepted parses the words, applies the case's
 * function to a default record and compares the two records as a whole, so an unexpected change in
 * an unrelated field fails as well. The cases pin down what the parser leaves alone: values are
 * largely stored as written, and short and long spellings fill separate fields. The last test also
 * covers dialect_given_in, which looks at the raw argument list instead of a parsed record.
 */
#include <gtest/gtest.h>

#include <functional>

#include "asm/tests/cli_test_support.hpp"

namespace asm_tool {
namespace {

using test::joined;
using test::parse;

// The fields are named one by one so that a wrong default is easy to spot. The final comparison
// with Cli{} alone could not notice a wrong default, since both sides would share it.
TEST(CliParse, BareCommandLineGivesTheDefaults) {
    const auto cli = parse({});
    // The result must be tested before it is dereferenced below; the fatal form ends the test on a
    // failed parse.
    ASSERT_TRUE(cli.has_value());
    EXPECT_TRUE(cli->inputs.empty());
    // Optional values and plain flags are tested together: an optional counts as true once it
    // holds anything, even a value equal to some default.
    EXPECT_FALSE(cli->output_short || cli->output || cli->obj || cli->cpu || cli->cpu_short);
    EXPECT_FALSE(cli->prg || cli->raw || cli->lsp || cli->cf_div || cli->cf_no_div);
    EXPECT_EQ(cli->fpu, FpuChoice::None);
    EXPECT_EQ(cli->dialect, DialectChoice::Vasm);
    EXPECT_FALSE(cli->dialect_given);
    EXPECT_EQ(cli->sym_format, SymFormat::Gst);
    EXPECT_EQ(cli->warn_level, WarnLevelChoice::Regular);
    EXPECT_EQ(cli->color, ColorChoice::Auto);
    EXPECT_FALSE(cli->sym_abs || cli->sym_order || cli->banner || cli->format);
    EXPECT_FALSE(cli->listing || cli->cycles || cli->opt_relax_passes || cli->obj_format);
    EXPECT_FALSE(cli->help_flag || cli->help_short);
    EXPECT_FALSE(cli->version_flag || cli->version_short);
    // Every field the record declares, compared at once.
    EXPECT_EQ(*cli, Cli{});
}

// One table entry: the words after the program name, and a function that turns a default record
// into the expected one.
struct Accepted {
    std::vector<std::string> words;
    std::function<void(Cli&)> expect;  // applied to a default record
};

// Each case states every field it changes; the rest must stay at its default.
void check_accepted(const std::vector<Accepted>& cases) {
    for (const Accepted& c : cases) {
        // Adds the words of the current case to any failure message, as all cases share the same
        // assertion lines.
        SCOPED_TRACE(joined(c.words));
        const auto cli = parse(c.words);
        // A fatal assertion returns from this helper only, so a case that fails to parse skips the
        // rest of its table. It also keeps the dereference below from running on an error.
        ASSERT_TRUE(cli.has_value()) << cli.error().text;
        Cli expected;
        c.expect(expected);
        EXPECT_EQ(*cli, expected);
    }
}

TEST(CliParse, OutputAndModeOptions) {
    check_accepted({
        {{"a.s", "-o", "out.prg", "b.s"},
         [](Cli& e) {
             // Inputs are collected in order around the options: -o takes only "out.prg", and
             // "b.s" after it is an input again.
             e.inputs = {"a.s", "b.s"};
             e.output_short = "out.prg";
         }},
        {{"-oout.prg"}, [](Cli& e) { e.output_short = "out.prg"; }},
        // '=' joins a value to a short name as it does to a long one.
        {{"-o=out.prg"}, [](Cli& e) { e.output_short = "out.prg"; }},
        {{"-qo=x.prg"},
         [](Cli& e) {
             // In a group of short names the first one that takes a value ends the group: q is a
             // flag, o takes the rest, and the '=' is dropped, leaving "x.prg".
             e.quiet_short = true;
             e.output_short = "x.prg";
         }},
        {{"-I=inc", "-W=error"},
         [](Cli& e) {
             // These options may be repeated, so even a single value is expected as a list of one.
             e.include_short = {"inc"};
             e.warn_short = {"error"};
         }},
        {{"--output=out.prg", "a.s"},
         [](Cli& e) {
             e.output = "out.prg";
             e.inputs = {"a.s"};
         }},
        // A bare --obj never takes the next word.
        {{"--obj", "a.s"},
         [](Cli& e) {
             // Without a value --obj stands for Elf, and "a.s" stays an input.
             e.obj = ObjKind::Elf;
             e.inputs = {"a.s"};
         }},
        {{"--obj", "gst", "a.s"},
         [](Cli& e) {
             // Even a word that could name an object format is not taken as the value; a format
             // has to be joined with '='.
             e.obj = ObjKind::Elf;
             e.inputs = {"gst", "a.s"};
         }},
        {{"--obj=hunk"}, [](Cli& e) { e.obj = ObjKind::Hunk; }},
        {{"--obj=amiga"}, [](Cli& e) { e.obj = ObjKind::Hunk; }},
        {{"--obj=mwc"}, [](Cli& e) { e.obj = ObjKind::Lout; }},
        {{"--prg"}, [](Cli& e) { e.prg = true; }},
        {{"-c"}, [](Cli& e) { e.assemble_only = true; }},
        {{"--raw", "--reloc", "--strip-bss"}, [](Cli& e) { e.raw = e.reloc = e.strip_bss = true; }},
        {{"--strip-bss", "--raw"}, [](Cli& e) { e.raw = e.strip_bss = true; }},
        {{"--no-emit", "--prg"}, [](Cli& e) { e.no_emit = e.prg = true; }},
        {{"--no-emit", "--obj"},
         [](Cli& e) {
             // The parser keeps both requests side by side; neither option cancels the other in
             // the record.
             e.no_emit = true;
             e.obj = ObjKind::Elf;
         }},
        {{"--lsp", "--raw", "a.s"},
         [](Cli& e) {
             e.lsp = e.raw = true;
             e.inputs = {"a.s"};
         }},
        // After "--" every word is an input; a lone "-" always is.
        {{"--", "-odd.s", "-", "--raw"},
         [](Cli& e) {
             // The "--" itself is not recorded, and "--raw" after it lands in the inputs without
             // setting the raw flag.
             e.inputs = {"-odd.s", "-", "--raw"};
         }},
        {{"-", "-o", "-"},
         [](Cli& e) {
             // The same word plays two parts: the first "-" is an input, the second is consumed as
             // the value of -o.
             e.inputs = {"-"};
             e.output_short = "-";
         }},
        // Short flags may share one dash.
        {{"-qwO"}, [](Cli& e) { e.quiet_short = e.no_warnings_short = e.optimize_short = true; }},
        {{"-qo", "x.prg"},
         [](Cli& e) {
             // When nothing follows the o inside the group, its value is the next word.
             e.quiet_short = true;
             e.output_short = "x.prg";
         }},
    });
}

// The -m and --cpu spellings fill different fields, cpu_short and cpu, so a case has to name the
// one its words used.
TEST(CliParse, TargetOptions) {
    // A positive and a negative switch of the same feature override each other: the later one is
    // set and the earlier one cleared. This works per feature, so --cf-no-mac clears --cf-mac but
    // leaves --cf-emac set.
    check_accepted({
        {{"-m", "68020"}, [](Cli& e) { e.cpu_short = CpuChoice::M68020; }},
        {{"-m68020"}, [](Cli& e) { e.cpu_short = CpuChoice::M68020; }},
        {{"--cpu=68040"}, [](Cli& e) { e.cpu = CpuChoice::M68040; }},
        {{"--cpu=dsp"}, [](Cli& e) { e.cpu = CpuChoice::Dsp56001; }},
        {{"--fpu=68882"}, [](Cli& e) { e.fpu = FpuChoice::M68882; }},
        {{"--cf-isa=a+"}, [](Cli& e) { e.isa = CfIsaRevision::APlus; }},
        {{"--cf-isa=b", "--cf-emac", "--cf-usp"},
         [](Cli& e) {
             e.isa = CfIsaRevision::B;
             e.cf_emac = e.cf_usp = true;
         }},
        {{"--cf-firebee", "--cf-isa=c"},
         [](Cli& e) {
             // The board switch and the revision are stored independently; --cf-firebee does not
             // overwrite or fill in the isa field by itself.
             e.firebee = true;
             e.isa = CfIsaRevision::C;
         }},
        {{"--cf-div", "--cf-no-div"}, [](Cli& e) { e.cf_no_div = true; }},
        {{"--cf-no-div", "--cf-div"}, [](Cli& e) { e.cf_div = true; }},
        {{"--cf-div", "--cf-no-div", "--cf-div"}, [](Cli& e) { e.cf_div = true; }},
        {{"--cf-mac", "--cf-emac", "--cf-no-mac"}, [](Cli& e) { e.cf_emac = e.cf_no_mac = true; }},
        {{"--cf-usp", "--cf-no-emac"}, [](Cli& e) { e.cf_usp = e.cf_no_emac = true; }},
        {{"--cf-fpu", "--cf-no-fpu"}, [](Cli& e) { e.cf_no_fpu = true; }},
    });
}

// Naming the default dialect still changes the record: --dialect=vasm leaves the dialect at Vasm
// but sets dialect_given, which tells an explicit choice from none.
TEST(CliParse, DialectIncludeAndDefinitionOptions) {
    check_accepted({
        {{"--dialect=auto"},
         [](Cli& e) {
             e.dialect = DialectChoice::Auto;
             e.dialect_given = true;
         }},
        {{"--dialect=vasm"}, [](Cli& e) { e.dialect_given = true; }},
        {{"--dialect=devpac"},
         [](Cli& e) {
             // Several names may lead to one dialect value; here "devpac" selects Devpac3, and in
             // the next case "er68" selects Easyrider.
             e.dialect = DialectChoice::Devpac3;
             e.dialect_given = true;
         }},
        {{"--dialect=er68"},
         [](Cli& e) {
             e.dialect = DialectChoice::Easyrider;
             e.dialect_given = true;
         }},
        {{"--compat-vendor", "--no-compat-vendor"}, [](Cli& e) { e.no_compat_vendor = true; }},
        {{"--no-compat-vendor", "--compat-vendor"}, [](Cli& e) { e.compat_vendor = true; }},
        {{"--compat-vendor", "--no-compat-vendor", "--compat-vendor"},
         [](Cli& e) { e.compat_vendor = true; }},
        {{"--lenient"}, [](Cli& e) { e.allow_missing_macros = true; }},
        {{"-4"}, [](Cli& e) { e.c_precedence_short = true; }},
        {{"-4", "--c-precedence"}, [](Cli& e) { e.c_precedence_short = e.c_precedence = true; }},
        {{"--strict-dialect", "--allmp"}, [](Cli& e) { e.strict_dialect = e.allmp = true; }},
        {{"-I", "a", "--include=b", "-Ic"},
         [](Cli& e) {
             // Short and long forms are gathered in separate lists. The order a, b, c survives
             // only within each list, as {a, c} and {b}.
             e.include_short = {"a", "c"};
             e.include = {"b"};
         }},
        {{"--include=a,b", "--include=a,b"},
         [](Cli& e) {
             // Include values are not split at commas and repeats are kept, unlike --size-opt and
             // --prg-flags, which do split.
             e.include = {"a,b", "a,b"};
         }},
        {{"--define="}, [](Cli& e) { e.define = {""}; }},
        {{"-D", ""}, [](Cli& e) { e.define_short = {""}; }},
        {{"--path-map", "A=B", "--path-map=C=D", "--path-map="},
         [](Cli& e) {
             // Only the first '=' after the option name separates the value, so "--path-map=C=D"
             // yields "C=D". An empty value is still stored as an entry.
             e.path_map = {"A=B", "C=D", ""};
         }},
        {{"-DFOO", "-D", "BAR=2", "--define=BAZ=3"},
         [](Cli& e) {
             // Definitions are kept as raw text, with or without an '=' part; splitting name from
             // value is not done in this record.
             e.define_short = {"FOO", "BAR=2"};
             e.define = {"BAZ=3"};
         }},
        {{"--strict", "--warn-level=3"},
         [](Cli& e) {
             e.strict = true;
             e.warn_level = WarnLevelChoice::Strict;
         }},
    });
}

// The on and off forms of pic, strip and relax are separate fields where the last one given wins
// and resets its partner. The function for --sym=gst is empty because Gst is already the default.
TEST(CliParse, CodeGenerationAndSymbolOptions) {
    check_accepted({
        {{"--pic", "--no-pic"}, [](Cli& e) { e.no_pic = true; }},
        {{"--no-pic", "--pic"}, [](Cli& e) { e.pic = true; }},
        {{"--strip", "--no-strip", "--strip"}, [](Cli& e) { e.strip = true; }},
        {{"--relax", "--no-relax"}, [](Cli& e) { e.no_relax = true; }},
        {{"--pic", "--no-relax", "--strip"}, [](Cli& e) { e.pic = e.no_relax = e.strip = true; }},
        {{"--sym=extern"}, [](Cli& e) { e.sym_format = SymFormat::Extern; }},
        {{"--sym=gst"}, [](Cli&) {}},
        {{"--vzcc-tag"}, [](Cli& e) { e.vzcc_tag = true; }},
        {{"--allow-undefined"}, [](Cli& e) { e.allow_undefined = true; }},
        {{"--error-on-undefined"}, [](Cli& e) { e.error_on_undefined = true; }},
    });
}

TEST(CliParse, DiagnosticOptions) {
    check_accepted({
        {{"-Wno-ea-mode", "--warn=cpu-availability", "-W", "error=branch-promotion"},
         [](Cli& e) {
             // The "no-" and "error=" prefixes stay in the stored text, and the -W values keep
             // their order although a --warn stands between them.
             e.warn_short = {"no-ea-mode", "error=branch-promotion"};
             e.warn = {"cpu-availability"};
         }},
        {{"-Wea-mode", "-Wea-mode", "-Wea-mode"},
         [](Cli& e) {
             // Repeats are not merged: three equal options give three entries.
             e.warn_short = {"ea-mode", "ea-mode", "ea-mode"};
         }},
        {{"-w", "--no-warnings"}, [](Cli& e) { e.no_warnings_short = e.no_warnings = true; }},
        {{"-w", "-Wcpu-availability"},
         [](Cli& e) {
             // Turning warnings off does not discard the named one; both requests reach the
             // record.
             e.no_warnings_short = true;
             e.warn_short = {"cpu-availability"};
         }},
        {{"--warn="}, [](Cli& e) { e.warn = {""}; }},
        {{"--warn-level=0"}, [](Cli& e) { e.warn_level = WarnLevelChoice::Silent; }},
        {{"--list-warnings", "a.s", "--raw"},
         [](Cli& e) {
             // Asking for the warning list does not end the parse, so the input and --raw after it
             // are still recorded.
             e.list_warnings = e.raw = true;
             e.inputs = {"a.s"};
         }},
        {{"--dump-tokens"}, [](Cli& e) { e.dump_tokens = true; }},
    });
}

// The local-symbol pair follows the last-one-wins rule, while the choices for --sym-abs and
// --sym-order may be joined with '=' or given as the next word.
TEST(CliParse, HeritageOptions) {
    check_accepted({
        {{"--sym-locals", "--no-sym-locals"}, [](Cli& e) { e.no_locals_in_symtab = true; }},
        {{"--no-sym-locals", "--sym-locals"}, [](Cli& e) { e.locals_in_symtab = true; }},
        {{"--no-sym-locals", "--sym-locals", "--no-sym-locals"},
         [](Cli& e) { e.no_locals_in_symtab = true; }},
        {{"--errors=diag.txt", "--header=missing.s", "--equ-file=eq.s"},
         [](Cli& e) {
             // File names are stored as given; the parse succeeds whether or not such files exist.
             e.errors = "diag.txt";
             e.header = "missing.s";
             e.equ_file = "eq.s";
         }},
        {{"--sym-abs", "rmac"}, [](Cli& e) { e.sym_abs = SymAbsStyle::Rmac; }},
        {{"--sym-abs=vlink"}, [](Cli& e) { e.sym_abs = SymAbsStyle::Vlink; }},
        {{"--sym-order=alpha"}, [](Cli& e) { e.sym_order = SymOrder::Alpha; }},
        {{"--sym-order", "discovery"}, [](Cli& e) { e.sym_order = SymOrder::Discovery; }},
        // No dialect default reaches the record.
        {{"--dialect=rmac"},
         [](Cli& e) {
             e.dialect = DialectChoice::Rmac;
             e.dialect_given = true;
         }},
        {{"--long-addresses", "--sozobon-long-names"},
         [](Cli& e) { e.long_addresses = e.sozobon_long_names = true; }},
    });
}

// The negative form resets both positive fields: after "--opt-size -O --no-opt-size" only
// no_optimize is left. The two positive forms do not reset each other, so "--opt-size -O" sets
// both, and either one clears an earlier --no-opt-size.
TEST(CliParse, SizeOptimisationOptions) {
    check_accepted({
        {{"--no-opt-size", "--opt-size"}, [](Cli& e) { e.optimize = true; }},
        {{"--opt-size", "--no-opt-size"}, [](Cli& e) { e.no_optimize = true; }},
        {{"-O", "--no-opt-size"}, [](Cli& e) { e.no_optimize = true; }},
        {{"--no-opt-size", "-O"}, [](Cli& e) { e.optimize_short = true; }},
        {{"--opt-size", "-O"}, [](Cli& e) { e.optimize = e.optimize_short = true; }},
        {{"--opt-size", "--no-opt-size", "--opt-size"}, [](Cli& e) { e.optimize = true; }},
        {{"--opt-size", "-O", "--no-opt-size"}, [](Cli& e) { e.no_optimize = true; }},
        {{"--opt-reorder", "--no-opt-reorder"}, [](Cli& e) { e.no_reorder = true; }},
        {{"--no-opt-forward-branches", "--opt-forward-branches"},
         [](Cli& e) { e.opt_forward_branches = true; }},
        {{"--size-opt=+O0,~O4", "--size-opt", "+Oall"},
         [](Cli& e) {
             // Values are split at commas and appended across repeats, so "+O0,~O4" followed by
             // "+Oall" makes three entries.
             e.size_opt = {"+O0", "~O4", "+Oall"};
         }},
        {{"--size-opt=+O0,,~O4"},
         [](Cli& e) {
             // Two commas in a row leave an empty entry between them; it is kept, not skipped, so
             // the list has three elements.
             e.size_opt = {"+O0", "", "~O4"};
         }},
        {{"--size-opt=-O"}, [](Cli& e) { e.size_opt = {"-O"}; }},
        {{"--opt-relax-passes=0"}, [](Cli& e) { e.opt_relax_passes = 0; }},
        {{"--opt-relax-passes=+7"}, [](Cli& e) { e.opt_relax_passes = 7; }},
        {{"--opt-relax-passes=18446744073709551615"},
         [](Cli& e) { e.opt_relax_passes = UINT64_MAX; }},
        {{"--obj-format=gst"}, [](Cli& e) { e.obj_format = ObjFormat::Gst; }},
        {{"--obj-format=pc"}, [](Cli& e) { e.obj_format = ObjFormat::PureC; }},
        {{"--prg-flags=fastload,fastram", "--prg-flags=private"},
         [](Cli& e) {
             // Flag names are split and gathered like the size options. They are not checked at
             // this stage, which is why "nonsense" is accepted in the next case.
             e.prg_flags = {"fastload", "fastram", "private"};
         }},
        {{"--prg-flags=nonsense"}, [](Cli& e) { e.prg_flags = {"nonsense"}; }},
    });
}

// Bare --listing and bare --cycles store different markers, ":stdout:" and "-". Giving the marker
// explicitly yields the same record, so the two spellings cannot be told apart later.
TEST(CliParse, ReportOptions) {
    check_accepted({
        {{"--listing"}, [](Cli& e) { e.listing = ":stdout:"; }},
        {{"--listing=:stdout:"}, [](Cli& e) { e.listing = ":stdout:"; }},
        {{"--listing", "a.s"},
         [](Cli& e) {
             // The value of --listing is optional and must be joined with '=', so a following word
             // remains an input.
             e.listing = ":stdout:";
             e.inputs = {"a.s"};
         }},
        {{"--listing=out.lst"}, [](Cli& e) { e.listing = "out.lst"; }},
        {{"--listing=--"}, [](Cli& e) { e.listing = "--"; }},
        {{"--listing=-x"}, [](Cli& e) { e.listing = "-x"; }},
        {{"--listing="}, [](Cli& e) { e.listing = ""; }},
        {{"--cycles"}, [](Cli& e) { e.cycles = "-"; }},
        {{"--cycles=-"}, [](Cli& e) { e.cycles = "-"; }},
        {{"--cycles=snap.txt"}, [](Cli& e) { e.cycles = "snap.txt"; }},
        {{"--listing-cpus=68000,68030", "--listing-cpus=68000"},
         [](Cli& e) {
             // The CPU list keeps order and repeats: "68000,68030" and then "68000" give three
             // entries, the first and last equal.
             e.listing_cpus = {CpuChoice::M68000, CpuChoice::M68030, CpuChoice::M68000};
         }},
        {{"--listing-cpus=56k"}, [](Cli& e) { e.listing_cpus = {CpuChoice::Dsp56001}; }},
        {{"--functions"}, [](Cli& e) { e.functions = true; }},
        {{"--summary", "--json"}, [](Cli& e) { e.summary = e.json = true; }},
    });
}

// Each switch sets only its own field. --MF is accepted without --MD, and -M and
// --dependencies-rule are recorded separately when both are given.
TEST(CliParse, DependencyOptions) {
    check_accepted({
        {{"--MF=deps.mk"}, [](Cli& e) { e.mf = "deps.mk"; }},
        {{"--depend=list"}, [](Cli& e) { e.depend = "list"; }},
        {{"--depfile=a.d"}, [](Cli& e) { e.depfile = "a.d"; }},
        {{"-M"}, [](Cli& e) { e.make_dependencies_short = true; }},
        {{"--dependencies-rule", "-M"},
         [](Cli& e) { e.make_dependencies = e.make_dependencies_short = true; }},
        {{"--MD", "--MMD", "--MP", "--MF=x.d"},
         [](Cli& e) {
             // MD and MMD do not exclude each other in the record; choosing between them is not
             // part of parsing.
             e.md = e.mmd = e.mp = true;
             e.mf = "x.d";
         }},
        {{"--list-dependencies"}, [](Cli& e) { e.list_dependencies = true; }},
    });
}

// --color and --banner need a value and so take it from the next word as well as after '=', unlike
// --obj and --listing.
TEST(CliParse, ConsoleAndVersionOptions) {
    check_accepted({
        {{"--color=never"}, [](Cli& e) { e.color = ColorChoice::Never; }},
        {{"--color", "never"}, [](Cli& e) { e.color = ColorChoice::Never; }},
        {{"--banner=logo"}, [](Cli& e) { e.banner = BannerKind::Logo; }},
        {{"--banner", "none"}, [](Cli& e) { e.banner = BannerKind::None; }},
        {{"-q"}, [](Cli& e) { e.quiet_short = true; }},
        {{"--quiet", "--ascii"}, [](Cli& e) { e.quiet = e.ascii = true; }},
        // Version requests are plain flags: the parse goes on.
        {{"-V", "a.s"},
         [](Cli& e) {
             e.version_short = true;
             e.inputs = {"a.s"};
         }},
        {{"--version", "--json"}, [](Cli& e) { e.version_flag = e.json = true; }},
    });
}

// Short names such as "h" and "s3" are turned into the format they stand for, here C4 and Asm3.
TEST(CliParse, DspOutputOptions) {
    check_accepted({
        {{"--format=lod"}, [](Cli& e) { e.format = DspOutputFormat::Lod; }},
        {{"--format=h"}, [](Cli& e) { e.format = DspOutputFormat::C4; }},
        {{"--format=s3"}, [](Cli& e) { e.format = DspOutputFormat::Asm3; }},
        {{"--org-p=100", "--org-x=zz", "--org-y=", "--entry-symbol=start"},
         [](Cli& e) {
             // Origins are stored as text without being read as numbers, so "zz" and an empty
             // value both pass the parser.
             e.org_p = "100";
             e.org_x = "zz";
             e.org_y = "";
             e.entry_symbol = "start";
         }},
    });
}

// Paths are byte strings: bytes that are no UTF-8 reach the record intact.
TEST(CliParse, PathsKeepBytesThatAreNotUtf8) {
    // The samples break UTF-8 in different ways: FE and FF occur in no valid text, and C3 needs a
    // continuation byte but is followed by "(".
    check_accepted({
        {{"\xfe\xff.s"}, [](Cli& e) { e.inputs = {"\xfe\xff.s"}; }},
        {{"--output=o\xff.prg"}, [](Cli& e) { e.output = "o\xff.prg"; }},
        {{"-o", "\xc3("}, [](Cli& e) { e.output_short = "\xc3("; }},
        {{"-I\x80", "--include=\xed\xa0\x80"},
         [](Cli& e) {
             // 80 is a continuation byte without a lead, and ED A0 80 would encode a surrogate,
             // which UTF-8 forbids.
             e.include_short = {"\x80"};
             e.include = {"\xed\xa0\x80"};
         }},
        {{"--cycles=\xff"}, [](Cli& e) { e.cycles = "\xff"; }},
        {{"--", "-\xff"}, [](Cli& e) { e.inputs = {"-\xff"}; }},
    });
}

TEST(CliParse, DialectGivenCountsAnExplicitChoiceAnywhere) {
    struct Case {
        std::vector<std::string> args;
        bool given;
    };
    // These lists start with the invocation name, unlike the words given to parse, and the first
    // entry is searched too. The match needs the exact lower-case "--dialect=", so a bare
    // "--dialect", a shortened name or "--dialects=x" does not count.
    const std::vector<Case> cases{
        {{"re-rov"}, false},
        {{"re-rov", "--dialect=vasm"}, true},
        // After "--" every word is an input.
        {{"re-rov", "--", "--dialect=gas"}, false},
        {{"re-rov", "--dialect=gas", "--", "x.s"}, true},
        {{"--dialect=rmac"}, true},  // even as the invocation name
        {{"re-rov", "--DIALECT=gas"}, false},
        {{"re-rov", "--dialect"}, false},
        {{"re-rov", "--dialec"}, false},
        {{"re-rov", "--dialects=x"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        EXPECT_EQ(dialect_given_in(c.args), c.given);
    }
    // The full parser has to agree with the raw search: after "--" the word is an input, and both
    // the dialect and its given flag keep their defaults.
    const auto cli = parse({"--", "--dialect=gas"});
    ASSERT_TRUE(cli.has_value());
    EXPECT_FALSE(cli->dialect_given);
    EXPECT_EQ(cli->dialect, DialectChoice::Vasm);
    EXPECT_EQ(cli->inputs, std::vector<std::string>{"--dialect=gas"});
}

}  // namespace
}  // namespace asm_tool
