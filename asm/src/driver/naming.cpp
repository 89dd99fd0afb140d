/*
 * Chooses the names of a run's outputs and writes products, Makefile dependency rules, listings
 * and cycle texts to them. When nothing is linked, each source's rule is written at once; when
 * linking, handle_source_depfile only gathers paths in the caller's list, and write_link_depfile
 * later turns that list into one rule. Names that stand for standard output are recognised in one
 * place, and the reporter's mode then decides whether text is printed, deferred, put into the
 * report or dropped.
 */
#include "asm/src/driver/naming.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "asm/src/driver/console.hpp"
#include "asm/src/driver/paths.hpp"
#include "asm/src/driver/reporter.hpp"
#include "fs/src/atomic_write.hpp"

namespace asm_tool {
namespace {

constexpr std::string_view kLineBreakInRule =
    "a path contains a line break, which a Makefile rule cannot hold";

// make_escape has no way to write a line break, so make_rule uses this test to refuse such paths
// up front.
bool has_line_break(std::string_view path) {
    return path.find_first_of("\r\n") != std::string_view::npos;
}

// A view without a copy: the text must live until the write has finished.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Paths compare as paths: repeated separators and "." pieces after the
// first do not make two names differ.
std::string path_key(std::string_view path) {
    // "src/./a.s" and "src//a.s" both give "src/a.s", but "./a.s" keeps its leading dot and so
    // differs from "a.s". Pieces named ".." are kept, and a backslash does not separate.
    std::string key;
    if (path.starts_with('/')) key.push_back('/');
    bool first = true;
    std::size_t pos = 0;
    // The last piece ends at path.size(), which moves pos one past it and stops the loop. An empty
    // path makes one pass and gives an empty key.
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view piece = path.substr(pos, end - pos);
        if (!piece.empty() && (piece != "." || first)) {
            if (!first) key.push_back('/');
            key.append(piece);
            first = false;
        }
        pos = end + 1;
    }
    return key;
}

// The reason of a depfile failure, its detail line and the run's first error.
void report_depfile_failure(RunReporter& reporter, std::string_view depfile,
                            std::string_view reason) {
    report_error_detail(reporter,
                        fmt::format("write depfile {}: {}", display_text(depfile), reason));
    set_first_report_error(reporter, "io_error", "failed to write depfile");
}

fs::IoError io_error_of(const host::TermError& error) {
    // A terminal error without an I/O kind becomes Other; its message is kept.
    return fs::IoError(error.io_kind().value_or(fs::IoErrorKind::Other), error.message());
}

}  // namespace

bool is_stdout_name(std::string_view path) { return path == "-" || path == ":stdout:"; }

// The long form wins when both are given, whatever their order on the command line.
std::optional<std::string> explicit_output_path(const Cli& cli) {
    if (cli.output) return cli.output;
    if (cli.output_short) return cli.output_short;
    return std::nullopt;
}

std::string default_output_path(OutputKind kind, std::string_view input) {
    std::string_view extension = "o";
    if (kind == OutputKind::Executable) extension = "PRG";
    if (kind == OutputKind::Raw) extension = "BIN";
    return with_extension(input, extension);
}

std::string default_output_path_copy(OutputKind kind, std::string_view input) {
    return default_output_path(kind, input);
}

// When linking, the name ends in PRG whatever the kind; `kind` matters only for an unlinked
// product.
std::string default_artifact_path(bool linking, OutputKind kind, std::string_view input) {
    return linking ? with_extension(input, "PRG") : default_output_path(kind, input);
}

std::string default_executable_path(std::optional<std::string_view> first_input) {
    return first_input ? with_extension(*first_input, "PRG") : std::string("A.PRG");
}

std::string make_escape(std::string_view path) {
    const std::string text = display_text(path);
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
            case '\\':
                out.push_back('/');
                break;
            case '$':
                out.append("$$");
                break;
            case '#':
                out.append("\\#");
                break;
            case ' ':
                out.append("\\ ");
                break;
            default:
                out.push_back(c);
                break;
        }
    }
    return out;
}

// Target a.o, source a.s and dependency m.i give the line "a.o: a.s m.i". Nothing is built if any
// path holds a line break, so callers never get part of a rule.
std::expected<std::string, std::string> make_rule(std::string_view target, std::string_view source,
                                                  std::span<const std::string> dependencies,
                                                  bool phony) {
    if (has_line_break(target) || has_line_break(source) ||
        std::ranges::any_of(dependencies, [](const std::string& d) { return has_line_break(d); })) {
        return std::unexpected(std::string(kLineBreakInRule));
    }
    std::string rule = make_escape(target);
    rule.append(": ").append(make_escape(source));
    for (const std::string& dependency : dependencies) {
        rule.append(" ").append(make_escape(dependency));
    }
    rule.push_back('\n');
    // A rule without prerequisites for each dependency keeps make from stopping when an included
    // file has since been deleted. The source gets no such rule.
    if (phony) {
        for (const std::string& dependency : dependencies) {
            rule.push_back('\n');
            rule.append(make_escape(dependency)).append(":\n");
        }
    }
    return rule;
}

bool wants_stdout_dependencies(const Cli& cli) {
    // A "make" dependency request goes to standard output only if no depfile was named; otherwise
    // wants_depfile covers it.
    return cli.list_dependencies || cli.make_dependencies || cli.make_dependencies_short ||
           (cli.depend == "make" && !cli.depfile && !cli.mf);
}

bool wants_depfile(const Cli& cli) { return cli.md || cli.mmd || cli.mf || cli.depfile; }

// In a run that is not DSP56000, a request for printed dependencies makes this false even if the
// output is named "-".
bool product_to_stdout(const Cli& cli, bool dsp_run) {
    const std::optional<std::string> output = explicit_output_path(cli);
    if (!output || !is_stdout_name(*output) || cli.no_emit) return false;
    return dsp_run || !wants_stdout_dependencies(cli);
}

bool report_text_to_stdout(const Cli& cli, bool dsp_run) {
    if (dsp_run || wants_stdout_dependencies(cli)) return false;
    return (cli.listing && is_stdout_name(*cli.listing)) ||
           (cli.cycles && is_stdout_name(*cli.cycles));
}

void record_dependencies(RunReporter& reporter, std::string_view source,
                         std::span<const std::string> dependencies) {
    // A source without dependencies leaves no entry in the report.
    if (!reporter.machine_mode() || dependencies.empty() || !reporter.report) return;
    reporter.report->push_dependencies(std::string(source), dependencies);
}

// False means only that the rule could not be formed; having nothing to print, or being in machine
// mode, counts as success.
bool print_source_dependencies(RunReporter& reporter, const Cli& cli, std::string_view source,
                               std::span<const std::string> dependencies) {
    if (reporter.machine_mode()) return true;
    // The plain list takes precedence over a rule. Its paths get forward slashes but no make
    // escapes.
    if (cli.list_dependencies) {
        for (const std::string& dependency : dependencies) {
            std::string text = display_text(dependency);
            std::ranges::replace(text, '\\', '/');
            print_text(text);
        }
        return true;
    }
    if (!wants_stdout_dependencies(cli)) return true;
    // The default target here is always the .o name, since no output kind is passed in;
    // handle_source_depfile does follow the kind.
    const std::string target = explicit_output_path(cli).value_or(with_extension(source, "o"));
    auto rule = make_rule(target, source, dependencies, cli.mp);
    if (!rule) {
        report_depfile_failure(reporter, "-", rule.error());
        return false;
    }
    print_text(*rule);
    return true;
}

bool handle_source_depfile(RunReporter& reporter, const Cli& cli, fs::FileSystem& fs,
                           OutputKind kind, std::string_view source,
                           std::span<const std::string> dependencies,
                           std::vector<std::string>& run_wide) {
    if (!wants_depfile(cli)) return true;
    // One linked program needs one rule for all its sources, so nothing is written yet. The caller
    // must pass the same list for each source and then hand it to write_link_depfile.
    if (is_linking(kind)) {
        run_wide.emplace_back(source);
        run_wide.insert(run_wide.end(), dependencies.begin(), dependencies.end());
        return true;
    }
    const std::string target =
        explicit_output_path(cli).value_or(default_artifact_path(false, kind, source));
    // The depfile name comes from the first option given, else from the target: out/a.o leads to
    // out/a.d.
    const std::string depfile = cli.mf        ? *cli.mf
                                : cli.depfile ? *cli.depfile
                                              : with_extension(target, "d");
    auto rule = make_rule(target, source, dependencies, cli.mp);
    if (!rule) {
        report_depfile_failure(reporter, depfile, rule.error());
        return false;
    }
    if (auto written = fs::write_file_atomically(fs, depfile, bytes_of(*rule)); !written) {
        report_depfile_failure(reporter, depfile, written.error().to_string());
        return false;
    }
    return true;
}

bool write_link_depfile(RunReporter& reporter, const Cli& cli, fs::FileSystem& fs,
                        std::span<const std::string> sources, std::span<const std::string> objects,
                        std::vector<std::string> run_wide) {
    // The list stays empty when no depfile was asked for, because handle_source_depfile then
    // returns before adding to it. That is success, not an error.
    if (run_wide.empty() || sources.empty()) return true;
    run_wide.insert(run_wide.end(), objects.begin(), objects.end());

    // The first source already stands at the head of the rule, so it is left out of the dependency
    // list.
    const std::string first_key = path_key(sources.front());
    std::unordered_set<std::string> seen;
    std::vector<std::string> list;
    list.reserve(run_wide.size());
    for (std::string& path : run_wide) {
        std::string key = path_key(path);
        // The comparison has to come before the insert, which moves the key away. With a.s first,
        // the paths a.s, inc//m.i, b.s, inc/m.i leave inc//m.i and b.s, in the spelling seen
        // first.
        if (key == first_key || !seen.insert(std::move(key)).second) continue;
        list.push_back(std::move(path));
    }

    const std::string target =
        explicit_output_path(cli).value_or(with_extension(sources.front(), "PRG"));
    const std::string depfile = cli.mf        ? *cli.mf
                                : cli.depfile ? *cli.depfile
                                              : with_extension(target, "d");
    auto rule = make_rule(target, sources.front(), list, cli.mp);
    std::optional<std::string> reason;
    if (!rule) {
        reason = rule.error();
    } else if (auto written = fs::write_file_atomically(fs, depfile, bytes_of(*rule)); !written) {
        reason = written.error().to_string();
    }
    if (!reason) return true;
    report_driver_error(reporter, "io_error",
                        fmt::format("write depfile {}: {}", display_text(depfile), *reason));
    return false;
}

std::expected<void, fs::IoError> write_output_file(fs::FileSystem& fs, std::string_view path,
                                                   std::span<const std::uint8_t> bytes) {
    if (!is_stdout_name(path)) return fs::write_file_atomically(fs, path, bytes);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Captured output is kept in memory and must not reach the real console, so this test precedes
    // the console write.
    if (is_output_captured()) {
        append_captured_stdout(text);
        return {};
    }
    if (auto written = write_console_stdout(text); !written) {
        // A reader that closes the pipe early, such as head, has what it wanted; the run does not
        // fail for it.
        if (written.error().io_kind() == fs::IoErrorKind::BrokenPipe) return {};
        return std::unexpected(io_error_of(written.error()));
    }
    return {};
}

// A listing bound for a real file is Written in every mode. Only standard output has other routes:
// into the report or dropped in machine mode, and deferred for a terminal or coloured output
// unless the run is quiet.
ListingRoute listing_route(const RunReporter& reporter, std::string_view path, bool has_forms) {
    const bool to_stdout = is_stdout_name(path);
    if (reporter.machine_mode() && to_stdout) {
        return has_forms ? ListingRoute::IntoReport : ListingRoute::Dropped;
    }
    if (has_forms && to_stdout && !reporter.quiet &&
        (reporter.ui.colour || reporter.stdout_terminal)) {
        return ListingRoute::Deferred;
    }
    return ListingRoute::Written;
}

std::expected<void, fs::IoError> write_listing_output(RunReporter& reporter, std::string_view path,
                                                      std::string_view source,
                                                      std::string_view text,
                                                      const ListingForms* forms) {
    // Both callbacks must be set, otherwise the listing is treated as plain text. The routes that
    // use `forms` below are chosen only when this is true, so the pointer is not null there.
    const bool has_forms = forms != nullptr && forms->for_report && forms->for_terminal;
    switch (listing_route(reporter, path, has_forms)) {
        case ListingRoute::IntoReport: {
            ReportListing listing = forms->for_report();
            listing.source = std::string(source);
            if (reporter.report) reporter.report->push_listing(std::move(listing));
            return {};
        }
        case ListingRoute::Dropped:
            return {};
        case ListingRoute::Deferred:
            // The text is queued on the reporter rather than printed, and no output is recorded
            // for it here.
            reporter.deferred_stdout.push_back(forms->for_terminal(reporter.ui.colour));
            return {};
        case ListingRoute::Written:
            break;
    }
    if (auto written = write_output_file(*reporter.fs, path, bytes_of(text)); !written) {
        return written;
    }
    record_output(reporter, path, text.size());
    return {};
}

std::expected<void, fs::IoError> write_cycles_output(RunReporter& reporter, std::string_view path,
                                                     std::string_view source,
                                                     std::string_view text) {
    // Cycle texts have no terminal form, so machine mode is the only special case; otherwise the
    // text is written as it is.
    if (reporter.machine_mode() && is_stdout_name(path)) {
        if (reporter.report) {
            reporter.report->push_cycle_snapshot(std::string(source), std::string(text));
        }
        return {};
    }
    if (auto written = write_output_file(*reporter.fs, path, bytes_of(text)); !written) {
        return written;
    }
    // Reached only after a successful write, so a failed one is never listed as an output.
    record_output(reporter, path, text.size());
    return {};
}

}  // namespace asm_tool
