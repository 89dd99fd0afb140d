#pragma once

// The JSON report of machine mode (--json): one document, schema 1, filled
// while the run proceeds and written once at its end.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace asm_core {
struct BuildSummary;
struct Diagnostic;
struct ListingReport;
}  // namespace asm_core

namespace link_core {
struct LinkDiagnostic;
}

namespace asm_tool {

inline constexpr std::string_view tool_name = "re-rov";
inline constexpr std::string_view tool_version = "0.9.11";
inline constexpr std::uint32_t report_schema = 1;

// An immutable JSON value shared between records; null when empty.
using SharedJson = std::shared_ptr<const nlohmann::ordered_json>;

struct ReportError {
    std::string code;
    std::string message;
    bool operator==(const ReportError&) const = default;
};

struct ReportOutput {
    std::string path;
    std::string kind;
    std::uint64_t bytes = 0;
    bool operator==(const ReportOutput&) const = default;
};

struct ReportDiagnostic {
    std::string severity;             // "error" or "warning"
    std::optional<std::string> kind;  // category name, or "link"
    std::string file;                 // empty when unknown
    std::uint32_t line = 0;           // 0 when unknown
    std::uint32_t col = 0;            // 0 when unknown
    std::string message;
    bool operator==(const ReportDiagnostic&) const = default;
};

struct ReportCatalogEntry {
    std::string name;
    std::string description;
    bool operator==(const ReportCatalogEntry&) const = default;
};

// A source and its summary object, whose members are written into the
// entry itself after "source".
struct ReportSummary {
    std::string source;
    SharedJson value;
};

struct ReportToken {
    std::uint64_t index = 0;
    std::string kind;
    std::string text;
    bool operator==(const ReportToken&) const = default;
};

struct ReportTokenDump {
    std::string source;
    std::string dialect;
    std::vector<ReportToken> entries;
};

struct ReportListingLine {
    std::optional<std::uint32_t> offset;
    std::string opcodes;
    std::optional<std::uint32_t> cycles;
    std::vector<std::uint32_t> cycles_per_cpu;  // empty for a listing of one CPU
    std::optional<std::int32_t> pairing;
    std::string line;
};

struct ReportListing {
    std::string source;
    std::string primary_cpu;
    std::vector<std::string> cpus;
    std::vector<ReportListingLine> lines;
};

// The report's copy of a structured listing; the per-CPU cycles only when
// the listing covers two or more CPUs.
ReportListing report_listing_of(std::string source, const asm_core::ListingReport& listing);

struct ReportCycleSnapshot {
    std::string source;
    std::string text;
};

struct ReportDependencies {
    std::string source;
    std::vector<std::string> files;
};

class JsonReport {
public:
    // `command` is the run's settings object; null writes null.
    explicit JsonReport(SharedJson command = nullptr);

    bool failed() const { return failed_; }
    void mark_failed() { failed_ = true; }
    bool has_error() const { return error_.has_value(); }
    const std::optional<ReportError>& error() const { return error_; }
    const std::vector<ReportOutput>& outputs() const { return outputs_; }
    const std::vector<ReportDiagnostic>& diagnostics() const { return diagnostics_; }
    const std::optional<std::vector<ReportCatalogEntry>>& warnings_catalog() const {
        return warnings_catalog_;
    }

    // Marks the report failed and sets the error, replacing an earlier one.
    void set_report_error(std::string code, std::string message);

    void push_output(std::string_view path, std::string kind, std::uint64_t bytes);
    void push_summary(std::string source, const asm_core::BuildSummary& summary);
    // A summary entry with any value; only an object or null can be written.
    void push_summary_value(std::string source, SharedJson value);
    void set_linked_summary(std::string source, const asm_core::BuildSummary& summary);

    // An assembler diagnostic: kind is its category's name, none for internal.
    void push_report_diagnostic(const asm_core::Diagnostic& diagnostic);
    // A linker message: kind "link", the origin as file, with the line and
    // column where the message is about a place of a source.
    void push_link_diagnostic(const link_core::LinkDiagnostic& diagnostic);
    void push_message_diagnostic(std::string_view severity, std::string message);
    void push_located_diagnostic(std::string_view severity, std::optional<std::string> kind,
                                 std::string file, std::uint32_t line, std::uint32_t col,
                                 std::string message);

    void push_token_dump(std::string source, std::string dialect, std::vector<ReportToken> entries);
    void push_listing(ReportListing listing);
    void push_cycle_snapshot(std::string source, std::string text);
    // Paths as text, back slashes turned into forward slashes.
    void push_dependencies(std::string source, std::span<const std::string> files);

    // The 24 categories but internal, sorted by name; replaces an earlier catalog.
    void fill_warnings_catalog();

    // The document text, without a final line end; the fixed fallback text
    // when the document cannot be written.
    friend std::string write_json_report(JsonReport report);

private:
    void push_diagnostic(ReportDiagnostic diagnostic);

    std::optional<ReportError> error_;
    SharedJson command_;
    std::vector<ReportOutput> outputs_;
    std::vector<ReportSummary> summaries_;
    std::optional<ReportSummary> linked_summary_;
    std::vector<ReportDiagnostic> diagnostics_;
    std::optional<std::vector<ReportCatalogEntry>> warnings_catalog_;
    std::vector<ReportTokenDump> tokens_;
    std::vector<ReportListing> listings_;
    std::vector<ReportCycleSnapshot> cycle_snapshots_;
    std::vector<ReportDependencies> dependencies_;
    bool failed_ = false;
};

std::string write_json_report(JsonReport report);

// The compact document written when serialisation fails (111 bytes).
std::string_view json_fallback_text() noexcept;

struct Cli;

// The command object of a run: its settings from the command line, keys in
// byte order.
SharedJson command_json(const Cli& cli);

// The summary object: "cpus", "functions", "sizes", "total_cycles", every
// object's members in byte order of their keys.
SharedJson summary_json_value(const asm_core::BuildSummary& summary);

// The kind text of a written file, by its extension.
std::string output_kind_for_path(std::string_view path, bool dsp_run);

}  // namespace asm_tool
