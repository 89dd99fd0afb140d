/*
 * Checks which names an assembler run gives its products and how it tells make what they depend
 * on. The first tests send plain strings through the path helpers, the default names, the escaping
 * and make_rule. DepfileCase then drives the same steps from parsed command lines over the host's
 * file system. A run that stops at one product per source writes each rule at once, while a
 * linking run gathers paths in run_wide until write_link_depfile makes one rule of them, so that
 * call has to follow the last source. The final test follows where a listing is sent.
 */
#include "asm/src/driver/naming.hpp"

#include <gtest/gtest.h>

#include "asm/src/driver/console.hpp"
#include "asm/src/driver/paths.hpp"
#include "asm/src/driver/reporter.hpp"
#include "asm/tests/cli_test_support.hpp"
#include "asm/tests/driver_test_support.hpp"

namespace asm_tool {
namespace {

TEST(Paths, ExtensionsByTheLastDotOfTheFileName) {
    struct Case {
        const char* path;
        std::optional<std::string_view> extension;
        const char* with_o;
    };
    // Only the part after the last slash counts, so the dot in dir.d/file is ignored, and a
    // leading dot starts a name rather than an extension. x. has an empty extension, not a missing
    // one, and yields x.o without a double dot. The paths .. and "" have no file name to extend
    // and come back unchanged, while out/ loses its slash.
    const Case cases[] = {
        {"x.s", "s", "x.o"},
        {"dir/x.tar.gz", "gz", "dir/x.tar.o"},
        {"noext", std::nullopt, "noext.o"},
        {".hidden", std::nullopt, ".hidden.o"},
        {"..", std::nullopt, ".."},
        {"dir.d/file", std::nullopt, "dir.d/file.o"},
        {"x.", "", "x.o"},
        {"out/", std::nullopt, "out.o"},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_extension(c.path), c.extension);
        EXPECT_EQ(with_extension(c.path, "o"), c.with_o);
    }
    EXPECT_EQ(lowercase_extension("X.ASM56"), "asm56");
    // The byte 0xFF never occurs in UTF-8, so this extension counts as none, while display_text
    // puts U+FFFD, the bytes EF BF BD, in its place.
    EXPECT_EQ(lowercase_extension("x.\xff"), std::nullopt);
    EXPECT_EQ(display_text("a\xff.s"), "a\xEF\xBF\xBD.s");
}

TEST(Naming, DefaultNamesByKind) {
    struct Case {
        OutputKind kind;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {OutputKind::Elf, "src/x.s", "src/x.o"}, {OutputKind::Reserved, "x.s", "x.o"},
        {OutputKind::Executable, "x.s", "x.PRG"}, {OutputKind::Raw, "x.s", "x.BIN"},
        {OutputKind::Raw, "x", "x.BIN"},          {OutputKind::Hunk, "a.b/x.S", "a.b/x.o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(default_output_path(c.kind, c.input), c.expected);
        EXPECT_EQ(default_output_path_copy(c.kind, c.input), c.expected);
    }
    // The true flag outranks the kind: Elf by itself would give x.o.
    EXPECT_EQ(default_artifact_path(true, OutputKind::Elf, "x.s"), "x.PRG");
    EXPECT_EQ(default_executable_path(std::nullopt), "A.PRG");
    EXPECT_EQ(default_executable_path("main.s"), "main.PRG");

    Cli cli;
    EXPECT_EQ(explicit_output_path(cli), std::nullopt);
    cli.output_short = "short.o";
    EXPECT_EQ(explicit_output_path(cli), "short.o");
    // With both fields set, output wins over output_short.
    cli.output = "long.o";
    EXPECT_EQ(explicit_output_path(cli), "long.o");
}

TEST(Naming, MakeEscape) {
    // To make, a space separates names, $ starts a variable and # a comment, so each needs its own
    // escape.
    EXPECT_EQ(make_escape("a b$#.s"), "a\\ b$$\\#.s");
    // Backslashes of the input turn into slashes, so those in a result come from the escaping
    // alone.
    EXPECT_EQ(make_escape("dir\\x.s"), "dir/x.s");
    EXPECT_EQ(make_escape("tab\there:ä"), "tab\there:ä");
}

TEST(Naming, MakeRuleLinesAndPhonyEntries) {
    const std::vector<std::string> deps{"inc/a.i", "gfx/logo.bin"};
    // With the last argument true, each dependency also gets an empty rule, which keeps make going
    // after a listed include has been deleted. The source gets none, so an empty list leaves just
    // the one line.
    EXPECT_EQ(make_rule("build/main.o", "src/main.s", deps, true),
              "build/main.o: src/main.s inc/a.i gfx/logo.bin\n\ninc/a.i:\n\ngfx/logo.bin:\n");
    EXPECT_EQ(make_rule("build/main.o", "src/main.s", deps, false),
              "build/main.o: src/main.s inc/a.i gfx/logo.bin\n");
    EXPECT_EQ(make_rule("x.o", "x.s", {}, true), "x.o: x.s\n");
}

TEST(Naming, LineBreaksNeverReachARule) {
    // In a Makefile the line feed would end the rule and the tab after it would start a recipe
    // line.
    const std::vector<std::string> injected{"a.i\n\techo owned"};
    // The break sits in a dependency, then in the target as a lone CR, then in the source; one is
    // enough to refuse the whole rule.
    for (const auto& [target, source, deps] :
         std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>{
             {"x.o", "x.s", injected}, {"x\r.o", "x.s", {}}, {"x.o", "x\n.s", {}}}) {
        SCOPED_TRACE(target + "|" + source);
        auto rule = make_rule(target, source, deps, false);
        ASSERT_FALSE(rule);
        EXPECT_EQ(rule.error(), "a path contains a line break, which a Makefile rule cannot hold");
    }
}

struct DepfileCase : test::ReporterTest {
    // The kind is passed apart from the words and is not derived from them here, so a caller has
    // to keep the two in agreement. run_wide belongs to the caller and can grow over several
    // calls.
    bool source_depfile(std::initializer_list<std::string_view> words, OutputKind kind,
                        std::string_view source, const std::vector<std::string>& deps,
                        std::vector<std::string>& run_wide) {
        auto cli = test::parse(words);
        EXPECT_TRUE(cli);
        return handle_source_depfile(reporter, *cli, *host.fs, kind, source, deps, run_wide);
    }
};

TEST_F(DepfileCase, PerSourceDepfileBesideTheProduct) {
    std::vector<std::string> run_wide;
    ASSERT_TRUE(
        source_depfile({"--MD", "--obj", "x.s"}, OutputKind::Elf, "x.s", {"a.i"}, run_wide));
    EXPECT_EQ(host.read("x.d"), "x.o: x.s a.i\n");
    // Adding -M does not suppress the depfile. The new rule replaces the earlier x.d and names the
    // raw product, x.BIN.
    ASSERT_TRUE(
        source_depfile({"--MD", "-M", "--raw", "x.s"}, OutputKind::Raw, "x.s", {}, run_wide));
    EXPECT_EQ(host.read("x.d"), "x.BIN: x.s\n");
    // --MF names one file for every source: the last rule stays.
    ASSERT_TRUE(
        source_depfile({"--MF=all.d", "--obj", "a.s"}, OutputKind::Elf, "a.s", {}, run_wide));
    ASSERT_TRUE(
        source_depfile({"--MF=all.d", "--obj", "b.s"}, OutputKind::Elf, "b.s", {}, run_wide));
    EXPECT_EQ(host.read("all.d"), "b.o: b.s\n");
    EXPECT_TRUE(run_wide.empty());
}

TEST_F(DepfileCase, FailuresAreReportedAndTheSourceFails) {
    (void)host.fs->create_dir_all("out");
    std::vector<std::string> run_wide;
    // An explicit -o decides both names: the target is that path as given, and the depfile is the
    // same path with the extension d, hence out/y.d.
    ASSERT_TRUE(source_depfile({"--MD", "--raw", "-o", "out/y.bin", "x.s"}, OutputKind::Raw, "x.s",
                               {}, run_wide));
    EXPECT_EQ(host.read("out/y.d"), "out/y.bin: x.s\n");

    EXPECT_FALSE(source_depfile({"--MD", "--obj", "x.s"}, OutputKind::Elf, "x.s", {"bad\nname.i"},
                                run_wide));
    // The refused rule leaves no file behind, not even an empty one.
    EXPECT_EQ(host.read("x.d"), "<missing>");
    const CapturedText texts = take_captured_output();
    EXPECT_EQ(texts.stderr_text,
              "re-rov: write depfile x.d: a path contains a line break, which a Makefile rule "
              "cannot hold\n");
}

TEST_F(DepfileCase, MachineModeRecordsTheFirstError) {
    machine_mode();
    std::vector<std::string> run_wide;
    EXPECT_FALSE(source_depfile({"--MF=missing/dir/x.d", "--obj", "x.s"}, OutputKind::Elf, "x.s",
                                {}, run_wide));
    // Machine mode splits the failure: the error carries a fixed code and message, the diagnostic
    // the path and cause, and both output streams stay empty.
    ASSERT_TRUE(reporter.report->error());
    EXPECT_EQ(reporter.report->error()->code, "io_error");
    EXPECT_EQ(reporter.report->error()->message, "failed to write depfile");
    ASSERT_EQ(reporter.report->diagnostics().size(), 1u);
    EXPECT_TRUE(
        reporter.report->diagnostics()[0].message.starts_with("write depfile missing/dir/x.d: "));
    EXPECT_EQ(take_captured_output(), CapturedText{});
}

TEST_F(DepfileCase, LinkingRunsCollectOneRule) {
    (void)host.fs->create_dir_all("src");
    std::vector<std::string> run_wide;
    ASSERT_TRUE(source_depfile({"--MD", "src/main.s"}, OutputKind::Executable, "src/main.s",
                               {"a.i", "b.i"}, run_wide));
    ASSERT_TRUE(source_depfile({"--MD", "src/main.s"}, OutputKind::Executable, "other.s",
                               {"src//main.s", "a.i", "src/./main.s"}, run_wide));
    // Each source appends its own path and then its dependencies, spelled as given and with
    // repeats; merging is left to write_link_depfile.
    EXPECT_EQ(run_wide, (std::vector<std::string>{"src/main.s", "a.i", "b.i", "other.s",
                                                  "src//main.s", "a.i", "src/./main.s"}));
    auto cli = test::parse({"--MD", "--MP", "src/main.s"});
    ASSERT_TRUE(cli);
    const std::vector<std::string> sources{"src/main.s", "other.s"};
    const std::vector<std::string> objects{"lib.o", "a.i"};
    // Paths are compared in normalised form, so src//main.s and src/./main.s count as src/main.s.
    // The objects follow the collected paths, where a.i is dropped as a repeat and lib.o is added.
    ASSERT_TRUE(write_link_depfile(reporter, *cli, *host.fs, sources, objects, run_wide));
    // The first source stands only right after the colon; repeats are gone.
    EXPECT_EQ(
        host.read("src/main.d"),
        "src/main.PRG: src/main.s a.i b.i other.s lib.o\n\na.i:\n\nb.i:\n\nother.s:\n\nlib.o:\n");

    // The depfile's name comes from -o too, so the break also shows up in the path that the
    // message reports.
    auto injected = test::parse({"--MD", "-o", "bad\n.prg", "src/main.s"});
    ASSERT_TRUE(injected);
    EXPECT_FALSE(write_link_depfile(reporter, *injected, *host.fs, sources, objects, run_wide));
    EXPECT_EQ(take_captured_output().stderr_text,
              "re-rov: write depfile bad\n.d: a path contains a line break, which a Makefile rule "
              "cannot hold\n");
}

TEST_F(DepfileCase, StandardOutputForms) {
    auto cli = test::parse({"-M", "--raw", "x.s"});
    ASSERT_TRUE(cli);
    ASSERT_TRUE(
        print_source_dependencies(reporter, *cli, "x.s", std::vector<std::string>{"in c.i"}));
    auto list = test::parse({"--list-dependencies", "x.s"});
    ASSERT_TRUE(list);
    ASSERT_TRUE(
        print_source_dependencies(reporter, *list, "x.s", std::vector<std::string>{"inc\\a.i"}));
    ASSERT_FALSE(
        print_source_dependencies(reporter, *cli, "x.s", std::vector<std::string>{"a\r.i"}));
    const CapturedText texts = take_captured_output();
    // The printed rule names x.o even though --raw was given, whereas a depfile for the raw kind
    // names x.BIN. The list form leaves out the source and turns backslashes into slashes.
    EXPECT_EQ(texts.stdout_text, "x.o: x.s in\\ c.i\n\ninc/a.i\n");
    EXPECT_EQ(texts.stderr_text,
              "re-rov: write depfile -: a path contains a line break, which a Makefile rule cannot "
              "hold\n");

    struct Case {
        std::vector<std::string> words;
        bool to_stdout;
        bool depfile;
    };
    // A depfile path moves the make form from standard output to the file. The list form of
    // --depend asks for neither without such a path, unlike --list-dependencies, which prints.
    const Case cases[] = {
        {{"--depend=make", "x.s"}, true, false},
        {{"--depend=make", "--depfile=x.d", "x.s"}, false, true},
        {{"--depend=list", "x.s"}, false, false},
        {{"--depend=list", "--depfile=x.d", "x.s"}, false, true},
        {{"--MMD", "x.s"}, false, true},
        {{"--list-dependencies", "x.s"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        auto parsed = test::parse(c.words);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(wants_stdout_dependencies(*parsed), c.to_stdout);
        EXPECT_EQ(wants_depfile(*parsed), c.depfile);
    }
}

TEST_F(DepfileCase, OutputsToStandardOutputAreCaptured) {
    const std::string text = "listing\n";
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // The name :stdout: selects the captured stream instead of a file; other names go to the file
    // system.
    ASSERT_TRUE(write_output_file(*host.fs, ":stdout:", bytes));
    ASSERT_TRUE(write_output_file(*host.fs, "x.lst", bytes));
    EXPECT_EQ(host.read("x.lst"), "listing\n");
    EXPECT_EQ(take_captured_output().stdout_text, "listing\n");
}

TEST(ListingRoute, ByModeConsoleAndForms) {
    RunReporter reporter;
    // A fresh reporter has no terminal, so the listing is written straight away even with the last
    // argument true.
    EXPECT_EQ(listing_route(reporter, "-", true), ListingRoute::Written);
    reporter.stdout_terminal = true;
    // Deferral needs a standard output path, a terminal or colour, a true last argument and no
    // quiet mode; the next three checks each take one of these away.
    EXPECT_EQ(listing_route(reporter, "-", true), ListingRoute::Deferred);
    EXPECT_EQ(listing_route(reporter, "-", false), ListingRoute::Written);
    EXPECT_EQ(listing_route(reporter, "x.lst", true), ListingRoute::Written);
    reporter.quiet = true;
    EXPECT_EQ(listing_route(reporter, ":stdout:", true), ListingRoute::Written);
    reporter.quiet = false;
    reporter.stdout_terminal = false;
    // Colour alone is enough, with stdout_terminal switched off again.
    reporter.ui.colour = true;
    EXPECT_EQ(listing_route(reporter, ":stdout:", true), ListingRoute::Deferred);
    // JSON mode is decided before the console state, which still has colour on. A listing bound
    // for standard output then joins the report or is dropped, depending on the last argument,
    // while a named file is written as before.
    reporter.json = true;
    EXPECT_EQ(listing_route(reporter, "-", true), ListingRoute::IntoReport);
    EXPECT_EQ(listing_route(reporter, "-", false), ListingRoute::Dropped);
    EXPECT_EQ(listing_route(reporter, "x.lst", false), ListingRoute::Written);
}

}  // namespace
}  // namespace asm_tool
