#pragma once

// Output names, output writing and dependency files: the plain list, the
// Makefile rule on standard output, the per-source depfile and the single
// rule of a linked executable.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm/src/cli/cli.hpp"
#include "asm/src/driver/output_kind.hpp"
#include "asm/src/json_report.hpp"
#include "fs/src/io_error.hpp"
#include "fs/src/traits.hpp"

namespace asm_tool {

struct RunReporter;

// "-" and ":stdout:" name standard output for listings and cycle snapshots.
bool is_stdout_name(std::string_view path);

// --output, else -o, else none.
std::optional<std::string> explicit_output_path(const Cli& cli);

// The input with the kind's extension: "o" for objects, "PRG" for an
// executable, "BIN" for a raw image.
std::string default_output_path(OutputKind kind, std::string_view input);
// The same path under a second name.
std::string default_output_path_copy(OutputKind kind, std::string_view input);
std::string default_artifact_path(bool linking, OutputKind kind, std::string_view input);
// The first input with extension "PRG", or "A.PRG".
std::string default_executable_path(std::optional<std::string_view> first_input);

// A path as a Makefile rule writes it: back slashes as forward slashes,
// "$" as "$$", "#" as "\#", a blank as "\ ".
std::string make_escape(std::string_view path);

// "target: source dep dep\n", then with `phony` "\ndep:\n" per dependency.
// A path holding a line feed or carriage return would put a recipe line
// into the rule, so such a rule is refused with the reason.
std::expected<std::string, std::string> make_rule(std::string_view target, std::string_view source,
                                                  std::span<const std::string> dependencies,
                                                  bool phony);

// Whether one of the standard-output dependency forms is asked for; the
// sources are then neither written nor linked.
bool wants_stdout_dependencies(const Cli& cli);
// Whether a depfile is asked for (--MD, --MMD, --MF or --depfile).
bool wants_depfile(const Cli& cli);

// Whether the run writes its product to standard output: an -o naming it
// in a run that writes a product (a DSP56000 run ignores the dependency
// forms).
bool product_to_stdout(const Cli& cli, bool dsp_run);
// Whether a 680x0 run writes a listing or a cycle snapshot to standard
// output (outside machine mode, where they go into the report).
bool report_text_to_stdout(const Cli& cli, bool dsp_run);

// The dependency entry of the report (machine mode, non-empty list only).
void record_dependencies(RunReporter& reporter, std::string_view source,
                         std::span<const std::string> dependencies);

// Outside machine mode: the plain list (--list-dependencies) or the rule
// (-M, --dependencies-rule, --depend=make without a depfile) on standard
// output. False when the rule could not be written (reported).
bool print_source_dependencies(RunReporter& reporter, const Cli& cli, std::string_view source,
                               std::span<const std::string> dependencies);

// The depfile of one source: in a linking run the source and its
// dependencies join `run_wide`; otherwise the rule is written now. False
// after a reported failure (the source then counts as failed).
bool handle_source_depfile(RunReporter& reporter, const Cli& cli, fs::FileSystem& fs,
                           OutputKind kind, std::string_view source,
                           std::span<const std::string> dependencies,
                           std::vector<std::string>& run_wide);

// The rule of a linked executable, after the last source, when `run_wide`
// is not empty. On failure the driver error is reported and false returned.
bool write_link_depfile(RunReporter& reporter, const Cli& cli, fs::FileSystem& fs,
                        std::span<const std::string> sources, std::span<const std::string> objects,
                        std::vector<std::string> run_wide);

// Bytes to a file, or to standard output for a standard-output name (a
// reader that went away counts as success).
std::expected<void, fs::IoError> write_output_file(fs::FileSystem& fs, std::string_view path,
                                                   std::span<const std::uint8_t> bytes);

// The structured forms of a listing, present when the assembly produced
// its listing report.
struct ListingForms {
    std::function<ReportListing()> for_report;
    std::function<std::string(bool colour)> for_terminal;
};

enum class ListingRoute : std::uint8_t {
    IntoReport,  // machine mode, standard output, with a listing report
    Dropped,     // machine mode, standard output, without one
    Deferred,    // rendered for the console, printed at the end of the run
    Written,     // the plain text, to a file or standard output
};

ListingRoute listing_route(const RunReporter& reporter, std::string_view path, bool has_forms);

std::expected<void, fs::IoError> write_listing_output(RunReporter& reporter, std::string_view path,
                                                      std::string_view source,
                                                      std::string_view text,
                                                      const ListingForms* forms);

std::expected<void, fs::IoError> write_cycles_output(RunReporter& reporter, std::string_view path,
                                                     std::string_view source,
                                                     std::string_view text);

}  // namespace asm_tool
