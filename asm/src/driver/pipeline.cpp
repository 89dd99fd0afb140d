#include "asm/src/driver/pipeline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "ar-core/src/archive.hpp"
#include "asm-core/src/object/aout_object.hpp"
#include "asm-core/src/object/purec_object.hpp"
#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/object/gst_reader.hpp"
#include "asm-core/src/object/gst_to_elf.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/source/source_loading.hpp"
#include "asm-core/src/source/source_map.hpp"
#include "asm/src/driver/console.hpp"
#include "asm/src/driver/naming.hpp"
#include "asm/src/driver/options.hpp"
#include "asm/src/driver/paths.hpp"
#include "asm/src/hetero/mixed_source.hpp"
#include "asm/src/json_report.hpp"
#include "asm/src/render/listing.hpp"
#include "atari-text/src/codec.hpp"
#include "host/src/page_mapping.hpp"
#include "link-core/src/link_driver.hpp"

namespace asm_tool {
namespace {

using asm_core::Dialect;

// An error line of the run: a message diagnostic in machine mode, else a
// "re-rov: " line on standard error.
void error_message(RunReporter& reporter, std::string message) {
    if (reporter.machine_mode()) {
        reporter.report->push_message_diagnostic("error", std::move(message));
        return;
    }
    print_driver_message(reporter, "re-rov: " + message);
}

// Where an assembled source wrote a branch, placed as its diagnostics are.
struct BranchPlace {
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t col = 0;
};

struct LinkEntry {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // An assembled source's branches whose displacements the link writes,
    // and where each was written: its file, line and column.
    std::vector<asm_core::LinkedBranch> branches = {};
    std::vector<BranchPlace> branch_places = {};            // one per branch
    std::vector<link_core::DeclaredBranch> declared = {};  // views of the two above
    // An assembled source's imported names, each at its first use.
    std::vector<asm_core::ExternalUse> external_uses = {};
};

// The branches an assembled source declares to the link, each placed like
// its diagnostics.
void note_linked_branches(LinkEntry& entry, std::vector<asm_core::LinkedBranch> branches,
                          std::string_view text, const asm_core::SourceMap* include_map,
                          std::string_view source_path) {
    entry.branch_places.reserve(branches.size());
    for (const asm_core::LinkedBranch& branch : branches) {
        asm_core::Diagnostic at =
            locate_assembler_diagnostic(branch.statement, text, include_map, source_path);
        entry.branch_places.push_back({std::move(at.file), at.line, at.col});
    }
    entry.branches = std::move(branches);
}

// What the sources of a linking run hand to the link.
struct PipelineState {
    bool failed = false;
    std::vector<LinkEntry> link_list;
    std::vector<std::string> run_wide_dependencies;
    std::uint32_t prg_flags = 0;
    bool madmac_source = false;
    bool devpac_source = false;
    bool devpac1_source = false;
    bool easyrider_source = false;
    Dialect last_dialect = Dialect::Vasm;
    // The sources' summaries of a linking run, merged.
    std::optional<asm_core::BuildSummary> merged_summary;
    // Summary tables for the console, with their titles, printed at the end.
    std::vector<std::pair<std::string, std::string>> summary_tables;
};

bool stdout_dependencies_only(const Cli& cli) { return wants_stdout_dependencies(cli); }

// --header: the header file's text, a line feed, then the source; the map
// leads diagnostics back to the header or to the source's own lines. False
// (reported) when the header cannot be read.
bool prepend_header(const PipelineRun& run, std::string_view source_path, std::string& text,
                    std::optional<asm_core::SourceMap>& map) {
    const std::string& header_path = *run.cli.header;
    auto bytes = run.context.fs->read_file(header_path);
    if (!bytes) {
        report_driver_error(run.reporter, "invalid_header",
                            fmt::format("{}: {}", header_path, bytes.error().to_string()));
        return false;
    }
    std::string header = atari_text::decode_atari_text(*bytes).into_string();
    const auto source_start = static_cast<std::uint32_t>(header.size() + 1);
    header += '\n';
    header += text;
    text = std::move(header);
    map.emplace();
    asm_core::add_source_segment(*map, 0, display_text(header_path), 1);
    asm_core::add_source_segment(*map, source_start, source_path, 1);
    return true;
}

// Segments of the mixed pass's map that name the source stand for lines of
// the header-prepended text: they move to the file and line the header map
// leads those lines to.
void rebase_mixed_map(asm_core::SourceMap& map, std::string_view prepended_text,
                      const asm_core::SourceMap& header_map, std::string_view source_path) {
    std::vector<std::uint32_t> line_starts;
    asm_core::SourceLineCursor cursor{prepended_text, 0};
    while (const auto found = asm_core::next_source_line(cursor)) {
        line_starts.push_back(static_cast<std::uint32_t>(found->start));
    }
    for (asm_core::SourceSegment& segment : map.segments) {
        if (segment.file != source_path) continue;
        const std::size_t index = std::max<std::uint32_t>(segment.base_line, 1) - 1;
        const std::uint32_t offset = index < line_starts.size()
                                         ? line_starts[index]
                                         : static_cast<std::uint32_t>(prepended_text.size());
        const asm_core::SourceLocation at =
            asm_core::locate_source_offset(header_map, prepended_text, offset);
        segment.file = std::string(at.file);
        segment.base_line = at.line;
    }
}

// Every line of a message relocated through the header map.
std::string relocate_mixed_message(std::string_view message, std::string_view text,
                                   const asm_core::SourceMap* header_map,
                                   std::string_view source_path) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = message.find('\n', start);
        out += relocate_message(message.substr(start, end - start), text, header_map, source_path);
        if (end == std::string_view::npos) return out;
        out += '\n';
        start = end + 1;
    }
}

// The mixed 680x0 + DSP56000 pre-pass of one source: its text (and map)
// replace the source's, its warnings are shown at the level of
// directive-dropped. False when the source fails here.
bool run_mixed_prepass(const PipelineRun& run, const std::string& path,
                       const asm_core::AssembleOptions& options, std::string& text,
                       std::optional<asm_core::SourceMap>& source_map,
                       std::optional<asm_core::PreparedIncludes>& includes, bool& rewritten) {
    RunReporter& reporter = run.reporter;
    const asm_core::SourceMap* header_map = source_map ? &*source_map : nullptr;
    auto mixed = assemble_mixed_source_keeping_source(text, path, *run.context.fs, options);
    if (!mixed) {
        // The lines are located diagnostics already, in the layout of the
        // 680x0 ones, so that editors and scripts read them alike.
        const std::string lines = relocate_mixed_message(mixed.error(), text, header_map, path);
        if (reporter.machine_mode()) {
            reporter.report->push_message_diagnostic("error", lines);
        } else {
            print_driver_message(reporter, lines);
        }
        set_first_report_error(reporter, "hetero_dsp_error", "heterogeneous DSP assembly error");
        return false;
    }
    std::vector<std::string> warnings;
    warnings.reserve(mixed->warnings.size());
    for (const std::string& warning : mixed->warnings) {
        warnings.push_back(relocate_mixed_message(warning, text, header_map, path));
    }
    if (mixed->source_map) {
        if (header_map != nullptr) rebase_mixed_map(*mixed->source_map, text, *header_map, path);
        source_map = std::move(mixed->source_map);
    }
    rewritten = !mixed->unchanged;
    if (rewritten) text = std::move(mixed->text);
    includes = std::move(mixed->includes);

    const asm_core::CategoryLevel level =
        options.category_levels[asm_core::WarningCategory::DirectiveDropped];
    if (level == 0) return true;
    const bool as_error = level >= asm_core::category_error;
    for (std::string& warning : warnings) {
        const std::string line =
            fmt::format("re-rov: {}: {}", as_error ? "error" : "warning", warning);
        if (reporter.machine_mode()) {
            reporter.report->push_message_diagnostic(as_error ? "error" : "warning",
                                                     std::move(warning));
        } else {
            print_driver_message(reporter, line);
        }
        append_errors_file(reporter, line);
    }
    return !as_error || warnings.empty();
}

// --dump-tokens: the source's tokens and lexer diagnostics, in the report or
// on standard error; the source is assembled all the same.
void dump_tokens(RunReporter& reporter, std::string_view path, std::string_view text,
                 Dialect dialect) {
    const asm_core::SourceLexSettings settings = lexer_profile_for_dialect(dialect);
    asm_core::Diagnostics sink = asm_core::default_diagnostics();
    asm_core::LexerState lexer = asm_core::new_lexer_state(text, path, settings.scan_flags);
    const std::vector<asm_core::Token> tokens = asm_core::tokenize(lexer, sink);
    std::vector<ReportToken> entries = build_token_dump_entries(tokens, text);
    const std::string_view name = asm_core::dialect_name(dialect);
    if (reporter.machine_mode()) {
        reporter.report->push_token_dump(std::string(path), std::string(name), std::move(entries));
        for (asm_core::Diagnostic& diagnostic : sink.records) {
            if (diagnostic.line == 0) {
                const asm_core::LineColumn at = asm_core::line_and_column(text, diagnostic.start);
                diagnostic.line = at.line;
                diagnostic.col = at.column;
            }
            reporter.report->push_report_diagnostic(diagnostic);
        }
        return;
    }
    std::string out = fmt::format("=== tokens: {} ({} tokens, dialect={}) ===\n", path,
                                  tokens.size(), name);
    for (const ReportToken& entry : entries) {
        out += fmt::format("  [{:>4}] {}  {}\n", entry.index, entry.kind, entry.text);
    }
    if (!sink.records.empty()) {
        out += "=== lex diagnostics ===\n";
        for (const asm_core::Diagnostic& diagnostic : sink.records) {
            const asm_core::LineColumn at = asm_core::line_and_column(text, diagnostic.start);
            out += fmt::format("  {}:{}: {}: {}\n", at.line, at.column,
                               asm_core::severity_name(diagnostic.severity), diagnostic.message);
        }
    }
    print_raw_stderr(out);
}

void note_dialect(PipelineState& state, Dialect dialect) {
    state.last_dialect = dialect;
    switch (dialect) {
    case Dialect::Devpac1: state.devpac1_source = true; [[fallthrough]];
    case Dialect::Devpac2:
    case Dialect::Devpac3:
    case Dialect::TurboAsm: state.devpac_source = true; break;
    case Dialect::Madmac:
    case Dialect::Rmac: state.madmac_source = true; break;
    case Dialect::Easyrider: state.easyrider_source = true; break;
    default: break;
    }
}

// The first source's summary keeps its CPU list; later ones add their
// per-CPU totals up to the shorter list and append their function rows.
void merge_summary(PipelineState& state, asm_core::BuildSummary summary) {
    if (!state.merged_summary) {
        state.merged_summary = std::move(summary);
        return;
    }
    asm_core::BuildSummary& merged = *state.merged_summary;
    const std::size_t shared = std::min(merged.total_cycles.size(), summary.total_cycles.size());
    for (std::size_t i = 0; i < shared; ++i) {
        merged.total_cycles[i] += summary.total_cycles[i];
    }
    for (asm_core::FunctionCycles& row : summary.functions) {
        merged.functions.push_back(std::move(row));
    }
}

// Listing, cycle snapshot and summary of one assembled source.
void handle_capture_products(const PipelineRun& run, PipelineState& state,
                             const std::string& path, asm_core::AssemblyOutput& output) {
    const Cli& cli = run.cli;
    RunReporter& reporter = run.reporter;
    if (cli.listing && output.listing) {
        std::optional<ListingForms> forms;
        if (output.listing_report) {
            const asm_core::ListingReport& report = *output.listing_report;
            forms = ListingForms{
                [&report, &path] { return report_listing_of(path, report); },
                [&report, &reporter](bool colour) {
                    return render_listing(report, {colour, reporter.ui.unicode});
                }};
        }
        if (auto written = write_listing_output(reporter, *cli.listing, path, *output.listing,
                                                forms ? &*forms : nullptr);
            !written) {
            error_message(reporter, fmt::format("write listing {}: {}", *cli.listing,
                                                written.error().to_string()));
            set_first_report_error(reporter, "io_error", "failed to write listing");
            state.failed = true;
        }
    }
    if (cli.cycles && output.cycle_snapshot) {
        if (auto written = write_cycles_output(reporter, *cli.cycles, path, *output.cycle_snapshot);
            !written) {
            error_message(reporter, fmt::format("write cycles {}: {}", *cli.cycles,
                                                written.error().to_string()));
            set_first_report_error(reporter, "io_error", "failed to write cycles snapshot");
            state.failed = true;
        }
    }
    if (!output.summary) {
        return;
    }
    if (is_linking(run.kind)) {
        merge_summary(state, std::move(*output.summary));
    } else if (reporter.machine_mode()) {
        if (reporter.report) reporter.report->push_summary(path, *output.summary);
    } else if (reporter.ui.tables) {
        state.summary_tables.emplace_back(
            path, queue_summary_text(cli.functions, *output.summary, reporter.ui));
    }
}

// Gives back the source text when the assembly reads an include expansion
// with a text of its own, and answers its size; 0 when it is kept. A text
// with a header before it is kept: it is not the file's.
std::size_t release_expanded_source(std::string& text,
                                    const std::optional<asm_core::SourceMap>& source_map,
                                    const std::optional<asm_core::PreparedIncludes>& includes) {
    if (source_map || !includes || includes->expansion.text_is_source || text.empty()) {
        return 0;
    }
    const std::size_t size = text.size();
    std::string().swap(text);
    return size;
}

// The released source read again. A file that no longer reads as it did
// gives no text: the diagnostics are then placed without it.
std::string reread_released_source(const fs::FileSystem& files, std::string_view source_path,
                                   std::size_t size) {
    auto again = asm_core::read_decoded_file(files, source_path);
    if (!again || again->size() != size) {
        return {};
    }
    return std::move(*again);
}

// "<path>: note: this file looks like <dialect> source; …" when detection
// answers another dialect than the one the source failed in.
void print_dialect_hint(std::string_view path, std::string_view text, Dialect tried) {
    const Dialect detected = asm_core::detect_dialect(text);
    if (detected == tried) return;
    const std::string_view name = asm_core::dialect_option_value(detected);
    eprint_text(fmt::format("{}: note: this file looks like {} source; try --dialect={} (or "
                            "--dialect=auto)",
                            path, name, name));
}

// One source; an options failure stops the whole run.
std::optional<OptionsFailure> assemble_one(const PipelineRun& run, PipelineState& state,
                                           std::string_view source_path) {
    const Cli& cli = run.cli;
    RunReporter& reporter = run.reporter;
    fs::FileSystem& files = *run.context.fs;
    const std::string path = display_text(source_path);

    // Read straight into the text the assembly keeps when decoding leaves it
    // as it is: a large source is never held twice.
    auto read = asm_core::read_decoded_file(files, source_path);
    if (!read) {
        error_message(reporter, fmt::format("{}: {}", path, read.error().to_string()));
        set_first_report_error(reporter, "io_error", "failed to read input");
        state.failed = true;
        return std::nullopt;
    }
    std::string text = std::move(*read);
    std::optional<asm_core::SourceMap> source_map;
    if (cli.header && !prepend_header(run, path, text, source_map)) {
        state.failed = true;
        return std::nullopt;
    }

    const Dialect dialect = resolve_source_dialect(cli, text);
    auto built = build_assemble_options(cli, dialect, run.kind, run.definitions);
    if (!built) {
        return std::move(built.error());
    }
    asm_core::AssembleOptions options = std::move(built->options);
    options.category_levels = parse_warning_options(cli, [&](std::string message) {
        // The message is a whole line, the program's prefix included.
        if (reporter.machine_mode()) {
            reporter.report->push_message_diagnostic("error", std::move(message));
            return;
        }
        print_driver_message(reporter, std::move(message));
    });
    if (!options.build_date || !options.build_time) {
        asm_core::fill_build_timestamp(options, *run.context.clock);
    }
    // Quiet and machine runs show no messages of the source.
    if (reporter.machine_mode() || reporter.quiet) {
        options.message_hook = [](std::string_view) {};
    }
    options.functions_table = cli.functions;
    options.want_summary = wants_tables(cli, reporter.ui);
    std::optional<asm_core::PreparedIncludes> includes;
    // A source with DSP56000 blocks marks them with CPU directives that
    // detection would read as another dialect's.
    bool rewritten = false;
    if (!run_mixed_prepass(run, path, options, text, source_map, includes, rewritten)) {
        state.failed = true;
        return std::nullopt;
    }
    note_dialect(state, dialect);
    if (cli.dump_tokens) {
        dump_tokens(reporter, path, text, dialect);
    }

    // An include expansion with a text of its own is all the assembly reads
    // of the source: a large source is not held beside it. Its text only
    // places the diagnostics, and is read again for them.
    const std::size_t released_size = release_expanded_source(text, source_map, includes);
    const auto source_for_diagnostics = [&](bool any) {
        if (released_size != 0 && any) {
            text = reread_released_source(files, source_path, released_size);
        }
    };

    set_progress_status(run.spinner, "Assembling", path);
    auto output =
        asm_core::assemble_source(text, path, options, files, includes ? &*includes : nullptr);
    if (!output) {
        advance_progress(run.spinner, false, false, 0);
        // A source read in the default dialect that fails may simply be
        // written in another one.
        const bool hint = !cli.dialect_given && !reporter.machine_mode() && !rewritten;
        source_for_diagnostics(hint || !output.error().diagnostics.empty());
        for (const asm_core::Diagnostic& diagnostic : output.error().diagnostics) {
            print_assembler_diagnostic(reporter, diagnostic, text,
                                       source_map ? &*source_map : nullptr, path);
        }
        if (hint) print_dialect_hint(path, text, dialect);
        state.failed = true;
        return std::nullopt;
    }
    const bool linking = is_linking(run.kind);
    advance_progress(run.spinner, true, !cli.no_emit && !linking, output->bytes.size());
    source_for_diagnostics(!output->diagnostics.empty() ||
                           (linking && !output->linked_branches.empty()));
    for (const asm_core::Diagnostic& diagnostic : output->diagnostics) {
        print_assembler_diagnostic(reporter, diagnostic, text,
                                       source_map ? &*source_map : nullptr, path);
    }
    // Nothing of this source is written yet: none of its outputs may
    // replace a file it included.
    if (const auto reads = run.run_fs.read_paths();
        auto clash = find_output_clash(files, run.files, reads)) {
        report_driver_error(reporter, "output_clash", *clash);
        state.failed = true;
        return std::nullopt;
    }
    record_dependencies(reporter, path, output->dependencies);
    if (!reporter.machine_mode() &&
        !print_source_dependencies(reporter, cli, path, output->dependencies)) {
        state.failed = true;
    }
    if (wants_depfile(cli) && !handle_source_depfile(reporter, cli, files, run.kind, path,
                                                     output->dependencies,
                                                     state.run_wide_dependencies)) {
        state.failed = true;
    }
    if (stdout_dependencies_only(cli)) {
        return std::nullopt;
    }
    if (linking) {
        state.prg_flags |= output->prg_flags;
        LinkEntry& entry = state.link_list.emplace_back(LinkEntry{path, std::move(output->bytes)});
        note_linked_branches(entry, std::move(output->linked_branches), text,
                             source_map ? &*source_map : nullptr, path);
        entry.external_uses = std::move(output->external_uses);
    } else if (!cli.no_emit) {
        const std::string target = explicit_output_path(cli).value_or(
            default_output_path(run.kind, source_path));
        if (auto written = write_output_file(files, target, output->bytes); !written) {
            error_message(reporter, fmt::format("write {}: {}", display_text(target),
                                                written.error().to_string()));
            set_first_report_error(reporter, "io_error", "failed to write output");
            state.failed = true;
        } else {
            record_dsp_output(reporter, display_text(target), output->bytes.size());
        }
    }
    handle_capture_products(run, state, path, *output);
    return std::nullopt;
}

void load_object(const PipelineRun& run, PipelineState& state, std::string_view object_path) {
    const std::string path = display_text(object_path);
    set_progress_status(run.spinner, "Loading", path);
    auto bytes = run.context.fs->read_file(object_path);
    if (!bytes) {
        advance_progress(run.spinner, false, false, 0);
        error_message(run.reporter, fmt::format("{}: {}", path, bytes.error().to_string()));
        set_first_report_error(run.reporter, "io_error", "failed to read object input");
        state.failed = true;
        return;
    }
    state.link_list.push_back({path, std::move(*bytes)});
    advance_progress(run.spinner, true, false, 0);
}

// Foreign objects become ELF before the link; anything unknown is left to
// the linker.
void convert_link_entry(RunReporter& reporter, PipelineState& state, LinkEntry& entry) {
    std::span<const std::uint8_t> bytes = entry.bytes;
    if (bytes.empty() || asm_core::is_elf_image(bytes)) {
        return;
    }
    std::optional<std::string> error;
    if (bytes[0] == 0xFB) {
        auto converted = asm_core::convert_gst_to_elf(bytes);
        if (converted) {
            entry.bytes = std::move(*converted);
        } else {
            error = asm_core::gst_read_error_text(converted.error());
        }
    } else if (bytes.size() >= 4 && bytes[0] == 0x00 && bytes[1] == 0x01 && bytes[2] == 0x01 &&
               bytes[3] == 0x07) {
        auto converted = asm_core::convert_aout_to_elf(bytes);
        if (converted) {
            entry.bytes = std::move(*converted);
        } else {
            error = asm_core::aout_error_text(converted.error());
        }
    } else if (bytes.size() >= 2 && bytes[0] == 0x4E && bytes[1] == 0xFA) {
        auto converted = asm_core::convert_purec_to_elf(bytes);
        if (converted) {
            entry.bytes = std::move(*converted);
        } else {
            error = asm_core::purec_error_text(converted.error());
        }
    }
    if (error) {
        error_message(reporter, fmt::format("malformed object: {}", *error));
        set_first_report_error(reporter, "malformed_object", "malformed object input");
        state.failed = true;
    }
}

link_core::LinkOptions link_options_for(const Cli& cli, const PipelineState& state) {
    const std::uint32_t switches = link_symbol_switches(cli, state.last_dialect);
    link_core::LinkOptions options;
    options.prg_flags = state.prg_flags;
    options.allow_undefined = (switches & 1u) != 0;
    options.include_locals = (switches & 0x100u) != 0;
    const bool extern_table = cli.sym_format == SymFormat::Extern;
    options.strip = (switches & 0x10000u) != 0 && !extern_table ? 2 : 0;
    switch (cli.sym_format) {
    case SymFormat::Dri: options.sym_format = 0; break;
    case SymFormat::Gst: options.sym_format = 1; break;
    case SymFormat::Extern: options.sym_format = 2; break;
    }
    options.abs_equated = cli.sym_abs ? *cli.sym_abs == SymAbsStyle::Rmac : state.madmac_source;
    options.discovery_order =
        cli.sym_order ? *cli.sym_order == SymOrder::Discovery : state.madmac_source;
    // The local labels of the MADMAC family go into the table without
    // their scope, as their own linker wrote them.
    options.unqualify_local_names = state.madmac_source;
    options.absflag = state.devpac1_source;
    const bool heritage_layout = state.madmac_source || state.devpac_source;
    options.no_linker_symbols = heritage_layout;
    // EasyRider's disassemblies rebuild their originals only with the bss
    // right after the data; its linker symbols stay.
    options.word_align_bss = heritage_layout || state.easyrider_source;
    options.provenance_tag = cli.vzcc_tag;
    return options;
}

// The summary of the linked executable: the merged sources' cycles and
// functions over the executable's own sizes.
void report_linked_summary(const PipelineRun& run, PipelineState& state, std::string_view target,
                           const link_core::PrgHeaderSizes& sizes) {
    const Cli& cli = run.cli;
    RunReporter& reporter = run.reporter;
    asm_core::BuildSummary summary;
    if (state.merged_summary) {
        summary = std::move(*state.merged_summary);
        state.merged_summary.reset();
    } else {
        summary.cpus = listing_cpu_kinds(cli);
        if (summary.cpus.empty()) summary.cpus.push_back(cpu_kind_for_run(cli, state.last_dialect));
    }
    summary.total_cycles.resize(summary.cpus.size(), 0);
    summary.text = sizes.text;
    summary.data = sizes.data;
    summary.bss = sizes.bss;
    summary.executable = asm_core::ExecutableSizes{sizes.symbols, sizes.fixups, sizes.total};
    const std::string name = std::string(path_file_name(target).value_or("out.tos"));
    if (reporter.machine_mode()) {
        if (reporter.report) reporter.report->set_linked_summary(name, summary);
    } else if (reporter.ui.tables) {
        state.summary_tables.emplace_back(name, queue_summary_text(cli.functions, summary, reporter.ui));
    }
}

// A name the link finds defined nowhere is reported where a source first
// uses it (the sources in command-line order); a name only object inputs
// use keeps the linker's own line.
void place_undefined_symbols(link_core::LinkDiagnostics& failure, const PipelineState& state) {
    for (link_core::LinkDiagnostic& diagnostic : failure) {
        if (diagnostic.undefined_symbol.empty() || !diagnostic.origin.empty()) {
            continue;
        }
        for (const LinkEntry& entry : state.link_list) {
            auto use = std::ranges::find(entry.external_uses, diagnostic.undefined_symbol,
                                         &asm_core::ExternalUse::name);
            if (use != entry.external_uses.end() && use->place.line != 0) {
                diagnostic.origin = use->place.file;
                diagnostic.line = use->place.line;
                diagnostic.col = use->place.col;
                break;
            }
        }
    }
}

int finish_failed(RunReporter& reporter, std::string_view code, std::string_view message) {
    set_first_report_error(reporter, code, message);
    return finish_json_report(reporter, 1);
}

int link_executable(const PipelineRun& run, PipelineState& state) {
    const Cli& cli = run.cli;
    RunReporter& reporter = run.reporter;
    for (const std::string& text : cli.prg_flags) {
        auto flags = parse_prg_flags(text);
        if (!flags) {
            report_driver_error(reporter, "unknown_prg_flag",
                                fmt::format("unknown --prg-flags value '{}' (fastload, fastram, "
                                            "fastalloc, private, global, super, readable)",
                                            text));
            return finish_json_report(reporter, 1);
        }
        state.prg_flags |= *flags;
    }
    const link_core::LinkOptions options = link_options_for(cli, state);
    std::vector<link_core::LinkInput> inputs;
    inputs.reserve(state.link_list.size());
    for (LinkEntry& entry : state.link_list) {
        entry.declared.clear();
        entry.declared.reserve(entry.branches.size());
        for (std::size_t i = 0; i < entry.branches.size(); ++i) {
            const asm_core::LinkedBranch& branch = entry.branches[i];
            const BranchPlace& place = entry.branch_places[i];
            const link_core::SourcePlace origin{place.file, place.line, place.col};
            entry.declared.push_back(
                {branch.section, branch.offset, origin, branch.width, branch.long_escape});
        }
        // An archive is known by its magic, whatever its name: its members
        // join the link only for the names it is searched for.
        inputs.push_back({entry.bytes, entry.name, ar_core::has_archive_magic(entry.bytes),
                          entry.declared});
    }
    std::optional<std::string_view> first_source;
    if (!run.inputs.sources.empty()) {
        first_source = run.inputs.sources.front();
    }
    const std::string target =
        explicit_output_path(cli).value_or(default_executable_path(first_source));
    set_progress_status(run.spinner, "Linking", cli.no_emit ? "(no-emit)" : display_text(target));
    auto linked = link_core::link_objects(inputs, options);
    if (!linked) {
        advance_progress(run.spinner, false, false, 0);
        place_undefined_symbols(linked.error(), state);
        report_link_failure(reporter, linked.error());
        return finish_failed(reporter, "link_failed", "link failed");
    }
    advance_progress(run.spinner, true, true, linked->image.size());
    for (const link_core::LinkDiagnostic& warning : linked->warnings) {
        print_link_diagnostic(reporter, warning);
    }
    if (linked->prg_sizes) {
        report_linked_summary(run, state, target, *linked->prg_sizes);
    }
    if (cli.no_emit) {
        return 0;
    }
    const std::string sidecar = with_extension(target, "sym");
    if (linked->sym_listing && sidecar == target) {
        // The symbol listing would replace the executable it describes.
        report_driver_error(reporter, "io_error",
                            fmt::format("the symbol listing {} would overwrite the executable "
                                        "{}; name the executable with another extension",
                                        display_text(sidecar), display_text(target)));
        return finish_json_report(reporter, 1);
    }
    fs::FileSystem& files = *run.context.fs;
    if (linked->sym_listing) {
        RunFiles with_sidecar = run.files;
        with_sidecar.add_output(sidecar, "symbol listing");
        if (auto clash = find_output_clash(files, with_sidecar, run.run_fs.read_paths())) {
            report_driver_error(reporter, "output_clash", *clash);
            return finish_json_report(reporter, 1);
        }
    }
    if (auto written = write_output_file(files, target, linked->image); !written) {
        const std::string text =
            fmt::format("write {}: {}", display_text(target), written.error().to_string());
        if (reporter.machine_mode()) {
            error_message(reporter, text);
            report_driver_error(reporter, "io_error", "failed to write executable");
        } else {
            print_driver_message(reporter, "re-rov: " + text);
        }
        return finish_json_report(reporter, 1);
    }
    record_dsp_output(reporter, display_text(target), linked->image.size());
    if (linked->sym_listing) {
        const auto& listing = *linked->sym_listing;
        std::span<const std::uint8_t> listing_bytes(
            reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size());
        if (auto written = write_output_file(files, sidecar, listing_bytes); !written) {
            const std::string text =
                fmt::format("write {}: {}", display_text(sidecar), written.error().to_string());
            if (reporter.machine_mode()) {
                error_message(reporter, text);
                report_driver_error(reporter, "io_error", "failed to write symbol sidecar");
            } else {
                print_driver_message(reporter, "re-rov: " + text);
            }
            return finish_json_report(reporter, 1);
        }
        print_wrote_line(reporter, display_text(sidecar), listing.size());
    }
    return 0;
}

}  // namespace

int run_680x0_pipeline(const PipelineRun& run) {
    const Cli& cli = run.cli;
    RunReporter& reporter = run.reporter;
    PipelineState state;
    for (std::string_view source : run.inputs.sources) {
        if (auto failure = assemble_one(run, state, source)) {
            print_driver_message(reporter, failure->console_line);
            report_driver_error(reporter, failure->code, failure->message);
            return finish_json_report(reporter, 1);
        }
    }
    for (std::string_view object : run.inputs.objects) {
        load_object(run, state, object);
    }
    for (LinkEntry& entry : state.link_list) {
        convert_link_entry(reporter, state, entry);
    }

    if (state.failed) {
        return finish_failed(reporter, "assembly_failed", "assembly failed");
    }
    if (is_linking(run.kind) && !state.run_wide_dependencies.empty()) {
        std::vector<std::string> sources(run.inputs.sources.begin(), run.inputs.sources.end());
        std::vector<std::string> objects(run.inputs.objects.begin(), run.inputs.objects.end());
        if (!write_link_depfile(reporter, cli, *run.context.fs, sources, objects,
                                std::move(state.run_wide_dependencies))) {
            return finish_json_report(reporter, 1);
        }
    }
    if (stdout_dependencies_only(cli)) {
        return finish_json_report(reporter, 0);
    }
    if (is_linking(run.kind)) {
        // The assembly has freed its arrays into the general allocator: the
        // link's take that memory instead of mapping more.
        host::map_large_blocks_alone(false);
        if (int code = link_executable(run, state); code != 0) {
            return code;
        }
    }
    if (reporter.machine_mode()) {
        stop_progress(run.spinner);
    } else {
        const std::size_t count = run.inputs.sources.size();
        finish_progress_with_message(run.spinner,
                                     fmt::format("assembled {} file{}", count, count == 1 ? "" : "s"));
    }
    flush_deferred_stdout(reporter);
    print_summary_tables(state.summary_tables, reporter.ui.colour);
    return finish_json_report(reporter, 0);
}

}  // namespace asm_tool
