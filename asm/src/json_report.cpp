/*
 * Collects the results of a run as plain records and turns them into one JSON document at the end.
 * The push and set methods of JsonReport only store data and keep a failure flag;
 * write_json_report then converts each record through the json_of overload for its type. Summaries
 * and the command settings are the exception: they are built as JSON values beforehand and held
 * through shared pointers. The JSON type keeps members in insertion order, so the order of the
 * assignments in this code is the order of the keys in the output.
 */
#include "asm/src/json_report.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/report/listing.hpp"
#include "asm-core/src/report/summary.hpp"
#include "asm/src/cli/cli.hpp"
#include "link-core/src/link_diagnostic.hpp"
#include "asm/src/driver/naming.hpp"
#include "asm/src/driver/paths.hpp"
#include "asm/src/driver/resolve.hpp"

namespace asm_tool {
namespace {

using Json = nlohmann::ordered_json;

// Written out by hand because it must be at hand when the JSON library has failed. Its schema
// number and tool name repeat report_schema and tool_name, so a change to either has to be made
// here as well.
constexpr std::string_view kFallback =
    R"({"schema":1,"tool":"re-rov","status":"error","error":{"code":"internal","message":"JSON serialization failed"}})";

Json json_of(const ReportOutput& output) {
    Json object = Json::object();
    object["path"] = output.path;
    object["kind"] = output.kind;
    object["bytes"] = output.bytes;
    return object;
}

// Unknown parts are left out rather than written as empty or zero: a diagnostic without kind or
// place becomes an object with just "severity" and "message".
Json json_of(const ReportDiagnostic& diagnostic) {
    Json object = Json::object();
    object["severity"] = diagnostic.severity;
    if (diagnostic.kind) object["kind"] = *diagnostic.kind;
    if (!diagnostic.file.empty()) object["file"] = diagnostic.file;
    if (diagnostic.line != 0) object["line"] = diagnostic.line;
    if (diagnostic.col != 0) object["col"] = diagnostic.col;
    object["message"] = diagnostic.message;
    return object;
}

Json json_of(const ReportCatalogEntry& entry) {
    Json object = Json::object();
    object["name"] = entry.name;
    object["description"] = entry.description;
    return object;
}

// "source" first, then the members of the summary object. A value that is
// neither an object nor null cannot be written as members.
Json json_of(const ReportSummary& summary) {
    Json object = Json::object();
    object["source"] = summary.source;
    if (!summary.value || summary.value->is_null()) return object;
    // The exception ends in the handler of write_json_report, so one such value replaces the whole
    // document with the fallback text.
    if (!summary.value->is_object()) {
        throw std::invalid_argument("a summary value must be an object");
    }
    // Assignment by key overwrites, so a member called "source" in the summary would take the
    // place of the source written above.
    for (const auto& [key, member] : summary.value->items()) object[key] = member;
    return object;
}

Json json_of(const ReportTokenDump& dump) {
    Json entries = Json::array();
    for (const ReportToken& token : dump.entries) {
        Json object = Json::object();
        object["index"] = token.index;
        object["kind"] = token.kind;
        object["text"] = token.text;
        entries.push_back(std::move(object));
    }
    Json object = Json::object();
    object["source"] = dump.source;
    object["dialect"] = dump.dialect;
    object["entries"] = std::move(entries);
    return object;
}

// The tests on offset, cycles and pairing ask whether a value is present, not whether it is
// nonzero, so an offset of 0 is still written. The CPU lists are dropped when empty.
Json json_of(const ReportListing& listing) {
    Json lines = Json::array();
    for (const ReportListingLine& line : listing.lines) {
        Json object = Json::object();
        if (line.offset) object["offset"] = *line.offset;
        object["opcodes"] = line.opcodes;
        if (line.cycles) object["cycles"] = *line.cycles;
        if (!line.cycles_per_cpu.empty()) object["cycles_per_cpu"] = line.cycles_per_cpu;
        if (line.pairing) object["pairing"] = *line.pairing;
        object["line"] = line.line;
        lines.push_back(std::move(object));
    }
    Json object = Json::object();
    object["source"] = listing.source;
    object["primary_cpu"] = listing.primary_cpu;
    if (!listing.cpus.empty()) object["cpus"] = listing.cpus;
    object["lines"] = std::move(lines);
    return object;
}

Json json_of(const ReportCycleSnapshot& snapshot) {
    Json object = Json::object();
    object["source"] = snapshot.source;
    object["text"] = snapshot.text;
    return object;
}

Json json_of(const ReportDependencies& dependencies) {
    Json object = Json::object();
    object["source"] = dependencies.source;
    object["files"] = dependencies.files;
    return object;
}

// New json_of overloads must be declared above this template. They live in the unnamed namespace,
// which argument-dependent lookup for the record types does not search, so an overload declared
// further down would not be found. An empty vector gives an empty array, not null.
template <class Record>
Json array_of(const std::vector<Record>& records) {
    Json array = Json::array();
    for (const Record& record : records) array.push_back(json_of(record));
    return array;
}

}  // namespace

JsonReport::JsonReport(SharedJson command) : command_(std::move(command)) {}

// The failure flag is set here and nothing in the class clears it again.
void JsonReport::set_report_error(std::string code, std::string message) {
    failed_ = true;
    error_ = ReportError{std::move(code), std::move(message)};
}

void JsonReport::push_output(std::string_view path, std::string kind, std::uint64_t bytes) {
    outputs_.push_back(ReportOutput{display_text(path), std::move(kind), bytes});
}

// The summary is converted at once, so the report keeps no reference to the caller's object.
void JsonReport::push_summary(std::string source, const asm_core::BuildSummary& summary) {
    summaries_.push_back(ReportSummary{std::move(source), summary_json_value(summary)});
}

// The value is not checked here; an unsuitable one shows only when the document is written.
void JsonReport::push_summary_value(std::string source, SharedJson value) {
    summaries_.push_back(ReportSummary{std::move(source), std::move(value)});
}

// There is one slot for the linked summary, so a second call replaces the first.
void JsonReport::set_linked_summary(std::string source, const asm_core::BuildSummary& summary) {
    linked_summary_ = ReportSummary{std::move(source), summary_json_value(summary)};
}

// Each of the public diagnostic methods ends here, which keeps the failure flag in step with the
// list. The test is on the exact text "error"; a record with another severity is stored without
// failing the report.
void JsonReport::push_diagnostic(ReportDiagnostic diagnostic) {
    if (diagnostic.severity == "error") failed_ = true;
    diagnostics_.push_back(std::move(diagnostic));
}

void JsonReport::push_report_diagnostic(const asm_core::Diagnostic& diagnostic) {
    std::optional<std::string> kind;
    // The internal category leaves kind unset, and the writer then omits the member.
    if (diagnostic.category != asm_core::WarningCategory::Internal) {
        kind = std::string(asm_core::warning_category_name(diagnostic.category));
    }
    push_diagnostic(ReportDiagnostic{std::string(asm_core::severity_name(diagnostic.severity)),
                                     std::move(kind), diagnostic.file, diagnostic.line,
                                     diagnostic.col, diagnostic.message});
}

void JsonReport::push_link_diagnostic(const link_core::LinkDiagnostic& diagnostic) {
    // A severity other than Warning counts as an error, so it also marks the report failed.
    const bool warning = diagnostic.severity == link_core::LinkSeverity::Warning;
    push_diagnostic(ReportDiagnostic{warning ? "warning" : "error", "link", diagnostic.origin,
                                     diagnostic.line, diagnostic.col, diagnostic.message});
}

// The empty file and the zero line and column mean "unknown", so the written object has no place
// at all.
void JsonReport::push_message_diagnostic(std::string_view severity, std::string message) {
    push_diagnostic(
        ReportDiagnostic{std::string(severity), std::nullopt, {}, 0, 0, std::move(message)});
}

// Callers that know only part of the place pass an empty file or 0 for the rest; each unknown part
// is omitted on its own.
void JsonReport::push_located_diagnostic(std::string_view severity, std::optional<std::string> kind,
                                         std::string file, std::uint32_t line, std::uint32_t col,
                                         std::string message) {
    push_diagnostic(ReportDiagnostic{std::string(severity), std::move(kind), std::move(file), line,
                                     col, std::move(message)});
}

void JsonReport::push_token_dump(std::string source, std::string dialect,
                                 std::vector<ReportToken> entries) {
    tokens_.push_back(ReportTokenDump{std::move(source), std::move(dialect), std::move(entries)});
}

ReportListing report_listing_of(std::string source, const asm_core::ListingReport& listing) {
    ReportListing out{std::move(source), listing.primary_cpu, listing.cpus, {}};
    // For one CPU the per-CPU column would add nothing, so the lines get an empty vector and the
    // writer leaves "cycles_per_cpu" out; from two CPUs on it is copied.
    const bool per_cpu = listing.cpus.size() >= 2;
    out.lines.reserve(listing.lines.size());
    for (const asm_core::ListingLine& line : listing.lines) {
        out.lines.push_back(ReportListingLine{line.offset, line.opcodes, line.cycles,
                                              per_cpu ? line.cycles_per_cpu : std::vector<std::uint32_t>{},
                                              line.pairing, line.line});
    }
    return out;
}

void JsonReport::push_listing(ReportListing listing) { listings_.push_back(std::move(listing)); }

void JsonReport::push_cycle_snapshot(std::string source, std::string text) {
    cycle_snapshots_.push_back(ReportCycleSnapshot{std::move(source), std::move(text)});
}

void JsonReport::push_dependencies(std::string source, std::span<const std::string> files) {
    ReportDependencies entry{std::move(source), {}};
    entry.files.reserve(files.size());
    for (const std::string& file : files) {
        std::string text = display_text(file);
        // Changes the copy, not the caller's path: "inc\sub\a.i" is stored as "inc/sub/a.i". This
        // is done for dependencies only; output paths keep their separators.
        std::ranges::replace(text, '\\', '/');
        entry.files.push_back(std::move(text));
    }
    dependencies_.push_back(std::move(entry));
}

// Builds the list aside and assigns it last. Because the member is an optional, a report for which
// this was not called has no "warnings_catalog" at all.
void JsonReport::fill_warnings_catalog() {
    std::vector<ReportCatalogEntry> catalog;
    for (const asm_core::WarningCategoryInfo& info : asm_core::warning_category_table()) {
        if (info.id == asm_core::WarningCategory::Internal) continue;
        catalog.push_back({std::string(info.name), std::string(info.description)});
    }
    // The empty braces select the default less-than comparison, applied to the name of each entry.
    std::ranges::sort(catalog, {}, &ReportCatalogEntry::name);
    warnings_catalog_ = std::move(catalog);
}

// Builds the whole document in memory before returning any text, so the caller gets either a
// complete report or the fallback, never a part of one.
std::string write_json_report(JsonReport report) {
    try {
        Json document = Json::object();
        document["schema"] = report_schema;
        document["tool"] = tool_name;
        document["version"] = tool_version;
        // Status follows the flag alone. An error diagnostic or mark_failed gives "error" here
        // without an "error" object below, which appears only after set_report_error.
        document["status"] = report.failed_ ? "error" : "ok";
        if (report.error_) {
            Json error = Json::object();
            error["code"] = report.error_->code;
            error["message"] = report.error_->message;
            document["error"] = std::move(error);
        }
        document["command"] = report.command_ ? *report.command_ : Json(nullptr);
        // "outputs", "summaries" and "diagnostics" are written even when empty, so a reader can
        // count on them; the token, listing, snapshot and dependency lists further down appear
        // only when they have entries.
        document["outputs"] = array_of(report.outputs_);
        document["summaries"] = array_of(report.summaries_);
        if (report.linked_summary_) document["linked_summary"] = json_of(*report.linked_summary_);
        document["diagnostics"] = array_of(report.diagnostics_);
        if (report.warnings_catalog_) {
            document["warnings_catalog"] = array_of(*report.warnings_catalog_);
        }
        if (!report.tokens_.empty()) document["tokens"] = array_of(report.tokens_);
        if (!report.listings_.empty()) document["listings"] = array_of(report.listings_);
        if (!report.cycle_snapshots_.empty()) {
            document["cycle_snapshots"] = array_of(report.cycle_snapshots_);
        }
        if (!report.dependencies_.empty()) {
            document["dependencies"] = array_of(report.dependencies_);
        }
        // A text that is not UTF-8 cannot reach the report from the driver;
        // should one slip through, its bad bytes become U+FFFD rather than
        // costing the whole document.
        return document.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        // Reached for the exception thrown for a bad summary value as well as for failures of the
        // library itself; the error's own text is not passed on.
        return std::string(kFallback);
    }
}

// Returns a view of a constant, so it needs no allocation and stays valid for the whole run.
std::string_view json_fallback_text() noexcept { return kFallback; }

// The JSON type does not sort, so the byte order of the keys is kept by hand: a new member has to
// be inserted at its sorted place.
SharedJson summary_json_value(const asm_core::BuildSummary& summary) {
    Json cpus = Json::array();
    for (const auto cpu : summary.cpus) {
        cpus.push_back(m68k::cpu_kind_name(cpu));
    }

    Json functions = Json::array();
    for (const asm_core::FunctionCycles& row : summary.functions) {
        Json object = Json::object();
        object["bytes"] = row.bytes;
        object["cycles"] = row.cycles;
        object["name"] = row.name;
        functions.push_back(std::move(object));
    }

    Json sizes = Json::object();
    if (summary.executable) sizes["binary"] = summary.executable->binary;
    sizes["bss"] = summary.bss;
    sizes["data"] = summary.data;
    // The same condition is tested a second time because "bss" and "data" sort between "binary"
    // and "reloc". Without an executable all three of its sizes are missing rather than zero.
    if (summary.executable) {
        sizes["reloc"] = summary.executable->reloc;
        sizes["sym"] = summary.executable->sym;
    }
    sizes["text"] = summary.text;
    sizes["total"] = asm_core::section_total(summary);

    // Filled through a mutable pointer and converted to a pointer to const on return, so that
    // holders of the result cannot alter it through that pointer.
    auto object = std::make_shared<Json>(Json::object());
    (*object)["cpus"] = std::move(cpus);
    (*object)["functions"] = std::move(functions);
    (*object)["sizes"] = std::move(sizes);
    (*object)["total_cycles"] = summary.total_cycles;
    return object;
}

namespace {

// A missing text becomes null, so its key stays in the object; an empty text that is present stays
// a string.
Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(display_text(*text)) : Json(nullptr);
}

// The first setting that applies wins: firebee over an ISA, an ISA over the CPU choice, and M68000
// when no choice results.
std::string command_cpu(const Cli& cli) {
    if (cli.firebee) return "firebee";
    if (cli.isa) return "coldfire:" + std::string(value_name(*cli.isa));
    return std::string(value_name(resolve_cpu_choice(cli).value_or(CpuChoice::M68000)));
}

// The order of the tests decides when several settings are given: a DSP run comes first, then raw,
// then obj, then prg. A run that is not assemble-only yields "prg" even if obj_format is set; an
// assemble-only run with no format at all yields "obj:elf".
std::string command_output_kind(const Cli& cli, bool dsp_run) {
    if (dsp_run) {
        const DspOutputFormat format = resolve_dsp_output_format(cli);
        if (format == DspOutputFormat::Bin) return "raw";
        return "dsp:" + std::string(value_name(format));
    }
    if (cli.raw) return "raw";
    if (cli.obj) return "obj:" + std::string(value_name(*cli.obj));
    if (cli.prg || !cli.assemble_only) return "prg";
    switch (cli.obj_format.value_or(ObjFormat::Elf)) {
        case ObjFormat::Elf:
            return "obj:elf";
        case ObjFormat::Gst:
            return "obj:gst";
        case ObjFormat::Dri:
            return "obj:dri";
        case ObjFormat::Aout:
            return "obj:aout";
        case ObjFormat::PureC:
            return "obj:purec";
        case ObjFormat::Bin:
            return "raw";
    }
    // Covers a value outside the listed enumerators, so that every path returns a text.
    return "obj:elf";
}

}  // namespace

// The DSP settings are written for a DSP run, or as soon as one of them is given in another run.
// They then appear as a group, with null for those not set.
SharedJson command_json(const Cli& cli) {
    const bool dsp_run = is_dsp_run(cli);
    const bool dsp_members =
        dsp_run || cli.format || cli.org_p || cli.org_x || cli.org_y || cli.entry_symbol;
    Json inputs = Json::array();
    for (const std::string& input : cli.inputs) inputs.push_back(display_text(input));

    auto object = std::make_shared<Json>(Json::object());
    Json& command = *object;
    command["cpu"] = command_cpu(cli);
    command["cycles"] = optional_text(cli.cycles);
    command["dialect"] =
        dsp_run ? std::string("asm56000") : ascii_lowercase(display_name(cli.dialect));
    // The group is split over two blocks because "fpu" to "optimize" sort between "format" and
    // "org_p".
    if (dsp_members) {
        command["entry_symbol"] = cli.entry_symbol ? Json(*cli.entry_symbol) : Json(nullptr);
        command["format"] = cli.format ? Json(value_name(*cli.format)) : Json(nullptr);
    }
    command["fpu"] = ascii_lowercase(display_name(cli.fpu));
    command["functions"] = cli.functions;
    command["inputs"] = std::move(inputs);
    // A listing sent to standard output has no file to name, so it is reported as null, just like
    // no listing.
    command["listing"] = cli.listing && !is_stdout_name(*cli.listing)
                             ? Json(display_text(*cli.listing))
                             : Json(nullptr);
    command["no_emit"] = cli.no_emit;
    // The command line holds the negative switch; the report states the positive one.
    command["optimize"] = !cli.no_optimize;
    if (dsp_members) {
        // Presence is tested, not the value, so an origin of 0 is written as 0 and not as null.
        command["org_p"] = cli.org_p ? Json(*cli.org_p) : Json(nullptr);
        command["org_x"] = cli.org_x ? Json(*cli.org_x) : Json(nullptr);
        command["org_y"] = cli.org_y ? Json(*cli.org_y) : Json(nullptr);
    }
    command["output"] = optional_text(explicit_output_path(cli));
    command["output_kind"] = command_output_kind(cli, dsp_run);
    return object;
}

std::string output_kind_for_path(std::string_view path, bool dsp_run) {
    const std::optional<std::string> lowered = lowercase_extension(path);
    if (lowered) {
        // These three kinds are tested before the DSP case, so "a.lst" is "listing" in either sort
        // of run.
        if (*lowered == "sym") return "sym";
        if (*lowered == "lst") return "listing";
        if (*lowered == "cyc") return "cycles";
    }
    // In a DSP run every other name is "dsp", with or without an extension: "a.bin" gives "dsp"
    // here but "raw" otherwise.
    if (dsp_run) return "dsp";
    if (!lowered) return "file";
    const std::string& extension = *lowered;
    struct Row {
        std::string_view extension;
        std::string_view kind;
    };
    // Extensions are compared exactly with the lowercased one, so the rows must be in lower case.
    // The array size has to match the number of rows: too small does not compile, too large leaves
    // empty rows at the end.
    static constexpr std::array<Row, 13> kRows{{
        {"o", "object"},
        {"out", "object"},
        {"bin", "raw"},
        {"prg", "executable"},
        {"tos", "executable"},
        {"app", "executable"},
        {"gtp", "executable"},
        {"acc", "executable"},
        {"lod", "dsp"},
        {"p56", "dsp"},
        {"dsp", "dsp"},
        {"cld", "dsp"},
        {"cln", "dsp"},
    }};
    for (const Row& row : kRows) {
        if (row.extension == extension) return std::string(row.kind);
    }
    // An extension without a row gets the same kind as a name without an extension.
    return "file";
}

}  // namespace asm_tool
