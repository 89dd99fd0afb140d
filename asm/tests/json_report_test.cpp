/*
 * Checks the JSON run report and the JSON description of a command line, member by member and in
 * order. The report tests fill a JsonReport through its push and set calls, hand it by move to
 * write_json_report, and compare the text or the document parsed back from it. Smaller tests cover
 * helpers that classify output paths and copy listings. The CommandJson tests parse a list of
 * arguments and inspect the object built from the result. Parsed documents are held as
 * ordered_json, which keeps members in the order written, so key lists and equality test the order
 * too.
 */
#include "asm/src/json_report.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/report/listing.hpp"
#include "asm-core/src/report/summary.hpp"
#include "link-core/src/link_diagnostic.hpp"
#include "asm/tests/cli_test_support.hpp"

namespace asm_tool {
namespace {

using Json = nlohmann::ordered_json;

// Parsing throws on text that is not JSON, so a test that goes through here also checks that the
// output is well formed. The report is moved away, which is why the tests build a new one for each
// case.
Json parsed(JsonReport report) { return Json::parse(write_json_report(std::move(report))); }

// Keys come out in document order because ordered_json iterates in insertion order. Plain
// nlohmann::json would sort them, and the order checks below would prove nothing.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(JsonReport, EmptySuccessfulReportHasOnlyTheFixedMembers) {
    // Compared as raw text, since a parse would hide the layout: two-space indent, empty arrays on
    // one line, no newline after the last brace. An unset command is written as null, while an
    // unset error leaves no member.
    EXPECT_EQ(write_json_report(JsonReport()),
              "{\n"
              "  \"schema\": 1,\n"
              "  \"tool\": \"re-rov\",\n"
              "  \"version\": \"0.9.11\",\n"
              "  \"status\": \"ok\",\n"
              "  \"command\": null,\n"
              "  \"outputs\": [],\n"
              "  \"summaries\": [],\n"
              "  \"diagnostics\": []\n"
              "}");
}

TEST(JsonReport, StatusFollowsErrorsButNotWarnings) {
    JsonReport warning_only;
    warning_only.push_message_diagnostic("warning", "careful");
    EXPECT_EQ(parsed(std::move(warning_only))["status"], "ok");

    JsonReport one_error;
    // One error diagnostic is enough to turn the status, without a call to set_report_error.
    one_error.push_message_diagnostic("error", "broken");
    EXPECT_EQ(parsed(std::move(one_error))["status"], "error");

    JsonReport with_error;
    with_error.set_report_error("io_error", "failed to read input");
    // The second call replaces the first, so the document ends with link_failed. No diagnostic is
    // pushed here: the report error sets the status by itself.
    with_error.set_report_error("link_failed", "link failed");
    const Json document = parsed(std::move(with_error));
    EXPECT_EQ(document["status"], "error");
    EXPECT_EQ(document["error"], (Json{{"code", "link_failed"}, {"message", "link failed"}}));
    EXPECT_EQ(keys_of(document),
              (std::vector<std::string>{"schema", "tool", "version", "status", "error", "command",
                                        "outputs", "summaries", "diagnostics"}));
}

TEST(JsonReport, DiagnosticMembersAreLeftOutWhenUnknown) {
    JsonReport report;
    // Everything but the message stays at its default. That reads as an error, and the kind, file
    // and position are left out.
    asm_core::Diagnostic internal;
    internal.message = "internal: lost";
    report.push_report_diagnostic(internal);
    asm_core::Diagnostic located;
    located.file = "a.s";
    located.line = 3;
    located.col = 7;
    located.severity = asm_core::Severity::Warning;
    located.category = asm_core::WarningCategory::EaMode;
    located.message = "odd";
    report.push_report_diagnostic(located);
    // An empty file name or a position not given counts as unknown, so its member is dropped
    // rather than written as "" or 0. The kind is still written.
    report.push_link_diagnostic({"", "undefined symbol foo", link_core::LinkSeverity::Error});
    report.push_link_diagnostic({"main.o", "odd section", link_core::LinkSeverity::Warning});
    report.push_link_diagnostic({"b.s", "short branch", link_core::LinkSeverity::Error, 8, 2});
    const Json diagnostics = parsed(std::move(report))["diagnostics"];
    // Two ordered_json objects are equal only if their members match in sequence, so these
    // literals also fix the order severity, kind, file, line, col, message.
    EXPECT_EQ(diagnostics[0], (Json{{"severity", "error"}, {"message", "internal: lost"}}));
    EXPECT_EQ(diagnostics[1], (Json{{"severity", "warning"},
                                    {"kind", "ea-mode"},
                                    {"file", "a.s"},
                                    {"line", 3},
                                    {"col", 7},
                                    {"message", "odd"}}));
    EXPECT_EQ(diagnostics[2],
              (Json{{"severity", "error"}, {"kind", "link"}, {"message", "undefined symbol foo"}}));
    EXPECT_EQ(diagnostics[3], (Json{{"severity", "warning"},
                                    {"kind", "link"},
                                    {"file", "main.o"},
                                    {"message", "odd section"}}));
    EXPECT_EQ(diagnostics[4], (Json{{"severity", "error"},
                                    {"kind", "link"},
                                    {"file", "b.s"},
                                    {"line", 8},
                                    {"col", 2},
                                    {"message", "short branch"}}));
}

TEST(JsonReport, OutputKindsByExtension) {
    struct Case {
        const char* path;
        bool dsp;
        const char* kind;
    };
    // Extensions match in either case, and a known one wins over the dsp flag: x.lst stays a
    // listing in a DSP run. The flag decides for a name without an extension, so prog is "file" or
    // "dsp". A leading dot (.bin) or a dot in a directory name (dir.d/x) starts no extension.
    const Case cases[] = {
        {"A.PRG", false, "executable"}, {"x.O", false, "object"},       {"prog", false, "file"},
        {"x.lst", true, "listing"},     {"x.lod", false, "dsp"},        {"x.lod", true, "dsp"},
        {"x.sym", false, "sym"},        {"x.CYC", true, "cycles"},      {"x.bin", false, "raw"},
        {"prog", true, "dsp"},          {".bin", false, "file"},        {"dir.d/x", false, "file"},
        {"x.out", false, "object"},     {"x.acc", false, "executable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(output_kind_for_path(c.path, c.dsp), c.kind);
    }
}

TEST(JsonReport, DependenciesUseForwardSlashesAndValidText) {
    JsonReport report;
    // The byte 0xFF can't occur in UTF-8, and nlohmann's default dump throws on it. The report is
    // expected to carry U+FFFD instead, the bytes EF BF BD.
    const std::vector<std::string> files{"inc\\a.i", std::string("gfx/\xff.bin")};
    report.push_dependencies("main.s", files);
    const Json document = parsed(std::move(report));
    EXPECT_EQ(document["dependencies"],
              (Json::array(
                  {Json{{"source", "main.s"}, {"files", {"inc/a.i", "gfx/\xEF\xBF\xBD.bin"}}}})));
}

TEST(JsonReport, SummaryMembersInKeyOrder) {
    asm_core::BuildSummary summary;
    // The largest 32-bit value, chosen to overflow the total: 4294967295 + 2 = 4294967297, which
    // leaves 1 modulo 2^32.
    summary.text = 4294967295u;
    summary.data = 2;
    summary.cpus = {m68k::CpuKind::M68000, m68k::CpuKind::ColdFire};
    summary.total_cycles = {12, 8};
    summary.functions = {{"main", 6, {12, 8}}};
    JsonReport report;
    report.push_summary("a.s", summary);
    // Set after push_summary, so the first entry must not pick it up: its sizes have four members,
    // while the linked summary gains binary, reloc and sym, sorted in among them.
    summary.executable = asm_core::ExecutableSizes{3, 4, 99};
    report.set_linked_summary("A.PRG", summary);
    const Json document = parsed(std::move(report));

    const Json& source = document["summaries"][0];
    // The source leads and the other members follow alphabetically.
    EXPECT_EQ(keys_of(source),
              (std::vector<std::string>{"source", "cpus", "functions", "sizes", "total_cycles"}));
    EXPECT_EQ(source["cpus"], (Json{"68000", "ColdFire"}));
    EXPECT_EQ(keys_of(source["functions"][0]),
              (std::vector<std::string>{"bytes", "cycles", "name"}));
    EXPECT_EQ(keys_of(source["sizes"]), (std::vector<std::string>{"bss", "data", "text", "total"}));
    // The total wraps in 32 bits.
    EXPECT_EQ(source["sizes"]["total"], 1);

    const Json& linked = document["linked_summary"];
    EXPECT_EQ(linked["source"], "A.PRG");
    EXPECT_EQ(keys_of(linked["sizes"]),
              (std::vector<std::string>{"binary", "bss", "data", "reloc", "sym", "text", "total"}));
    EXPECT_EQ(keys_of(document),
              (std::vector<std::string>{"schema", "tool", "version", "status", "command", "outputs",
                                        "summaries", "linked_summary", "diagnostics"}));
}

TEST(JsonReport, OptionalSectionsAppearOnlyWithContent) {
    JsonReport report;
    report.push_token_dump("a.s", "Devpac3", {{0, "Ident", "move"}});
    ReportListing listing;
    listing.source = "a.s";
    listing.primary_cpu = "68000";
    // Absent optionals and an empty per-CPU list leave no member, but the opcodes are written even
    // when empty.
    listing.lines.push_back({std::nullopt, "", std::nullopt, {}, std::nullopt, "; comment"});
    // Offset 0 and pairing 0 are real values and must appear: presence depends on the optional
    // being set, not on the number being non-zero.
    listing.lines.push_back({0, "7001", 4, {}, 0, " moveq #1,d0"});
    report.push_listing(listing);
    report.push_cycle_snapshot("a.s", "snap\n");
    report.fill_warnings_catalog();
    // The second fill must not add the entries again; the count below is still 24.
    report.fill_warnings_catalog();
    const Json document = parsed(std::move(report));
    // Section order is fixed by the writer and not by the calls: the token dump was pushed first,
    // yet tokens come after the warnings catalog.
    EXPECT_EQ(keys_of(document),
              (std::vector<std::string>{"schema", "tool", "version", "status", "command", "outputs",
                                        "summaries", "diagnostics", "warnings_catalog", "tokens",
                                        "listings", "cycle_snapshots"}));
    EXPECT_EQ(document["listings"][0]["lines"][0], (Json{{"opcodes", ""}, {"line", "; comment"}}));
    EXPECT_EQ(keys_of(document["listings"][0]),
              (std::vector<std::string>{"source", "primary_cpu", "lines"}));
    EXPECT_EQ(document["listings"][0]["lines"][1], (Json{{"offset", 0},
                                                         {"opcodes", "7001"},
                                                         {"cycles", 4},
                                                         {"pairing", 0},
                                                         {"line", " moveq #1,d0"}}));

    const Json& catalog = document["warnings_catalog"];
    // A new warning category changes this count, and a new first or last entry changes the names
    // below. The internal category is kept out of the catalog.
    ASSERT_EQ(catalog.size(), 24u);
    EXPECT_EQ(catalog.front()["name"], "branch-promotion");
    EXPECT_EQ(catalog.back()["name"], "unknown-mnemonic");
    for (const Json& entry : catalog) EXPECT_NE(entry["name"], "internal");
}

TEST(JsonReport, ListingCopyKeepsPerCpuCyclesOnlyForSeveralCpus) {
    asm_core::ListingReport listing;
    listing.primary_cpu = "68000";
    listing.cpus = {"68000"};
    asm_core::ListingLine line;
    line.opcodes = "70 01";
    line.cycles_per_cpu = {4};
    line.line = "\tmoveq #1,d0";
    line.offset = 0;
    line.cycles = 4;
    line.pairing = 0;
    listing.lines.push_back(line);
    const ReportListing one = report_listing_of("x.s", listing);
    EXPECT_EQ(one.source, "x.s");
    ASSERT_EQ(one.lines.size(), 1u);
    // With a single CPU the per-CPU list would repeat the cycles member, so the copy drops it.
    EXPECT_TRUE(one.lines[0].cycles_per_cpu.empty());
    EXPECT_EQ(one.lines[0].cycles, 4u);
    EXPECT_EQ(one.lines[0].line, "\tmoveq #1,d0");

    listing.cpus = {"68000", "68020"};
    listing.lines[0].cycles_per_cpu = {4, 2};
    EXPECT_EQ(report_listing_of("x.s", listing).lines[0].cycles_per_cpu,
              (std::vector<std::uint32_t>{4, 2}));
}

TEST(JsonReport, StringsEscapeControlsButNotSlashesOrUnicode) {
    JsonReport report;
    report.push_message_diagnostic("warning", "a\"b\\c/d\b\t\n\f\r\x01 é…");
    const std::string text = write_json_report(std::move(report));
    EXPECT_NE(text.find(R"("message": "a\"b\\c/d\b\t\n\f\r\u0001 é…")"), std::string::npos) << text;
}

TEST(JsonReport, UnwritableSummaryGivesTheFallbackDocument) {
    // The parse below ignores spacing, so the byte count is what notices a change of layout.
    EXPECT_EQ(json_fallback_text().size(), 111u);
    EXPECT_EQ(Json::parse(json_fallback_text()),
              (Json{{"schema", 1},
                    {"tool", "re-rov"},
                    {"status", "error"},
                    {"error", {{"code", "internal"}, {"message", "JSON serialization failed"}}}}));

    JsonReport null_value;
    // A null value still gives an entry, with the source as its one member.
    null_value.push_summary_value("a.s", nullptr);
    EXPECT_EQ(parsed(std::move(null_value))["summaries"], Json::parse(R"([{"source": "a.s"}])"));

    JsonReport bad_value;
    // An array has no members to set beside the source, so the whole report gives way to the
    // fallback text, not just this entry.
    bad_value.push_summary_value("a.s", std::make_shared<Json>(Json::array({1, 2})));
    EXPECT_EQ(write_json_report(std::move(bad_value)), json_fallback_text());
}

TEST(CommandJson, DefaultsAndKeyOrder) {
    auto cli = test::parse({"--obj=gst", "-o", "out.o", "--listing", "a.s"});
    ASSERT_TRUE(cli);
    const Json command = *command_json(*cli);
    // The bare --listing does not take a.s as its value: a.s is an input and listing stays null.
    // Comparing the dumped string fixes the alphabetical key order as well.
    EXPECT_EQ(command.dump(),
              R"({"cpu":"68000","cycles":null,"dialect":"vasm","fpu":"none","functions":false,)"
              R"("inputs":["a.s"],"listing":null,"no_emit":false,"optimize":true,"output":"out.o",)"
              R"("output_kind":"obj:gst"})");
}

TEST(CommandJson, DspRunsAndDspMembers) {
    struct Case {
        std::vector<std::string> words;
        const char* cpu;
        const char* dialect;
        const char* output_kind;
        bool dsp_members;
    };
    // The extension selects the DSP in either case, but an explicit --cpu=68000 overrides it. The
    // DSP members have a wider trigger than the CPU: --org-p on x.s brings them in while the cpu
    // stays 68000. For the output kind, --obj-format=bin wins over -c and gives raw. A dialect of
    // auto is recorded as given, not resolved.
    const Case cases[] = {
        {{"x.ASM56"}, "56001", "asm56000", "dsp:lod", true},
        {{"--raw", "x.a56"}, "56001", "asm56000", "raw", true},
        {{"--cpu=68000", "x.asm56"}, "68000", "vasm", "prg", false},
        {{"--org-p=10", "x.s"}, "68000", "vasm", "prg", true},
        {{"--cf-firebee", "-c", "x.s"}, "firebee", "vasm", "obj:elf", false},
        {{"--cf-isa=aplus", "--dialect=devpac3", "x.s"}, "coldfire:aplus", "devpac3", "prg", false},
        {{"-c", "--obj-format=bin", "x.s"}, "68000", "vasm", "raw", false},
        {{"--dialect=auto", "--raw", "x.s"}, "68000", "auto", "raw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        auto cli = test::parse(c.words);
        ASSERT_TRUE(cli);
        const Json command = *command_json(*cli);
        EXPECT_EQ(command["cpu"], c.cpu);
        EXPECT_EQ(command["dialect"], c.dialect);
        EXPECT_EQ(command["output_kind"], c.output_kind);
        EXPECT_EQ(command.contains("org_y"), c.dsp_members);
        EXPECT_EQ(command.contains("entry_symbol"), c.dsp_members);
        // Covers the DSP runs too, where the extra members have to be sorted in among the common
        // ones and not appended.
        std::vector<std::string> keys = keys_of(command);
        EXPECT_TRUE(std::ranges::is_sorted(keys));
    }
}

}  // namespace
}  // namespace asm_tool
