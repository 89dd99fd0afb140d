/*
 * Searches for block texts that reproduce themselves when the merged source is assembled. Each
 * round splices the current texts in, runs the host assembler with checkpoints and replays its
 * captures in order, so that a passed block is assembled with the macros, symbols and origins
 * valid at that passage. The resulting texts form the next layout: if it equals the current one
 * the search ends, while a return to an earlier layout or a spent budget fails it. LayoutIteration
 * holds what belongs to one round; the layout, the set of layouts seen and the budget carry over.
 */
#include "asm/src/hetero/mixed_layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <variant>

#include "asm-core/src/hetero/host_round.hpp"
#include "asm-core/src/source/source_loading.hpp"
#include "asm/src/driver/paths.hpp"
#include "asm/src/hetero/host_conditionals.hpp"
#include "asm/src/hetero/mixed_splice.hpp"
#include "host/src/whitespace.hpp"

namespace asm_tool {
namespace {

using Layout = std::vector<std::string>;

constexpr std::string_view kCheckpointPrefix = "__vz_dsp_checkpoint_";

bool contains_text(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// A prefix that occurs nowhere in the merged text nor in any block line, so
// that no checkpoint label collides with a name of the source.
std::string checkpoint_prefix_for(std::string_view merged_text,
                                  std::span<const MixedBlock> blocks) {
    // Underscores are added until the prefix is found nowhere. A source that holds
    // "__vz_dsp_checkpoint_1" gets the prefix with two trailing underscores. The loop ends because
    // the prefix eventually outgrows the merged text and each block line.
    std::string prefix(kCheckpointPrefix);
    const auto taken = [&] {
        if (contains_text(merged_text, prefix)) return true;
        return std::ranges::any_of(blocks, [&](const MixedBlock& block) {
            return std::ranges::any_of(block.lines, [&](const SourceLine& line) {
                return contains_text(line.text, prefix);
            });
        });
    };
    while (taken()) prefix.push_back('_');
    return prefix;
}

bool has_error(std::span<const asm_core::Diagnostic> diagnostics) {
    return std::ranges::any_of(diagnostics, [](const asm_core::Diagnostic& diagnostic) {
        return diagnostic.severity == asm_core::Severity::Error;
    });
}

std::string located_host_failure(std::vector<asm_core::Diagnostic> diagnostics,
                                  const SplicedText& spliced) {
    // The host reports positions in the text of this round, with block texts spliced in, so they
    // must be resolved through that round's text and map and not through the merged text.
    asm_core::locate_diagnostics(diagnostics, spliced.text, spliced.source_map);
    return render_host_diagnostics(std::move(diagnostics));
}

std::vector<asm_core::HostCheckpoint> host_checkpoints(const SplicedText& spliced) {
    std::vector<asm_core::HostCheckpoint> out;
    out.reserve(spliced.checkpoints.size());
    for (const MixedCheckpoint& checkpoint : spliced.checkpoints) {
        // The cast loses nothing: the budget check comes before this call and keeps the text at
        // 128 MiB or less.
        out.push_back({static_cast<std::uint32_t>(checkpoint.offset), checkpoint.block});
    }
    return out;
}

std::string routing_changed(const MixedBlock& block, std::string_view line) {
    return fmt::format("{}:{}: error: target routing for '{}' changes during native host execution",
                       block.file, block.line, host::trim_unicode_whitespace(line));
}

// The state of one iteration of the fixpoint.
struct LayoutIteration {
    // The layout that the host round ran with. It is a reference, so the caller may replace the
    // layout only after the last capture has been processed.
    const Layout& current;
    Layout next;
    std::vector<bool> executed;
    std::vector<std::string> errors;
    DspOrigins origins;
    std::vector<DspOrigins> saved_origins;
    asm_core::NameMap<std::uint64_t> macro_hits;
};

std::vector<dsp_asm_core::DspDefine> dsp_names_of(const asm_core::HostSymbolValues& symbols) {
    std::vector<dsp_asm_core::DspDefine> names;
    names.reserve(symbols.size());
    for (const auto& [name, value] : symbols) names.push_back({name, value});
    // The host's map has no order; the DSP side sees a stable one.
    std::ranges::sort(names, {}, &dsp_asm_core::DspDefine::name);
    return names;
}

// Processes one passage of the 680x0 execution through a checkpoint; an
// error that ends the fixpoint at once comes back.
std::optional<std::string> process_hit(LayoutIteration& iteration,
                                       std::span<const MixedBlock> blocks,
                                       const asm_core::HostCapture& hit,
                                       const asm_core::AssembleOptions& options,
                                       const fs::FileSystem& files) {
    // The marks are replayed before the block itself, since they decide the origins it starts
    // from. Mark 0 saves the current origins and any other mark brings back the latest saved ones;
    // with nothing saved it has no effect. Saves nest, so 0, 0, 1 leaves one save open.
    for (const std::uint8_t mark : hit.definitions.marks) {
        if (mark == 0) {
            iteration.saved_origins.push_back(iteration.origins);
        } else if (!iteration.saved_origins.empty()) {
            iteration.origins = iteration.saved_origins.back();
            iteration.saved_origins.pop_back();
        }
    }
    // An id past the blocks carries no block to check or assemble, but its marks have already been
    // applied above.
    if (hit.id >= blocks.size()) return std::nullopt;
    const std::size_t index = static_cast<std::size_t>(hit.id);
    const MixedBlock& block = blocks[index];
    MacroNameSet known;
    for (const asm_core::NamedMacro& macro : hit.definitions.macros) {
        known.insert(ascii_lowercase(macro.name));
    }
    if (const auto* opener = std::get_if<DspBlockOpenerText>(&block.kind)) {
        // The line was taken as an opener before the macros of this passage were known. If a macro
        // named "dsp" exists here, a plain "dsp" line is a call of it and the parse returns
        // nothing. The error is only collected, and the block is still assembled.
        if (!parse_dsp_opener_line(opener->text, known)) {
            iteration.errors.push_back(routing_changed(block, opener->text));
        }
        DspBlockJob job;
        job.org = block.org;
        job.lines = block.lines;
        job.file = block.file;
        job.macro_texts = dsp_macro_texts(hit.definitions.macros);
        job.include_paths = options.include_dirs;
        job.file_system = &files;
        job.line = block.line;
        job.names = dsp_names_of(hit.definitions.symbols);
        job.origins = iteration.origins;
        job.layout = block.layout;
        job.even = block.even;
        auto result = assemble_dsp_block(job);
        if (!result) {
            iteration.errors.push_back(std::move(result.error()));
            // Keeping the current text means the failure does not by itself change the layout, so
            // the round can settle and the collected message can be reported. The origins also
            // stay as they were.
            iteration.next[index] = iteration.current[index];
            return std::nullopt;
        }
        std::string text = std::move(result->text);
        // The exports are part of the compared text, so a moved label forces another round even
        // when the data words stay the same.
        text += dsp_label_exports(result->labels);
        iteration.origins = result->origins;
        // A block has one slot in the merged text, however often a host loop passes it. Two
        // passages that yield different texts cannot both be represented, so this ends the search
        // at once instead of joining the collected errors.
        if (iteration.executed[index] && iteration.next[index] != text) {
            return fmt::format(
                "{}:{}: error: DSP block has different payloads across host loop iterations", block.file,
                block.line);
        }
        iteration.next[index] = std::move(text);
        iteration.executed[index] = true;
    } else if (const auto* routed = std::get_if<RoutedToHostLine>(&block.kind)) {
        // The reverse case: the line was left to the host, but with the macros known at this
        // passage it reads as a DSP opener.
        if (parse_dsp_opener_line(routed->text, known)) {
            iteration.errors.push_back(routing_changed(block, routed->text));
        }
    } else if (const auto* capture = std::get_if<MacroCapture>(&block.kind)) {
        const std::string name = ascii_lowercase(capture->name);
        known.insert(name);
        const MacroNameSet names = names_after_undefine(name, known, iteration.macro_hits);
        if (find_dsp_opener_line(capture->text, names)) {
            iteration.errors.push_back(fmt::format(
                "{}:{}: error: DSP blocks inside 68k macro definitions are not supported", block.file,
                block.line));
        }
    }
    return std::nullopt;
}

std::string join_lines(std::span<const std::string> lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out.push_back('\n');
        out += line;
    }
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> dsp_macro_texts(
    std::span<const asm_core::NamedMacro> macros) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(macros.size());
    for (const asm_core::NamedMacro& macro : macros) {
        std::vector<HostMacroParameter> parameters;
        const asm_core::MacroDef& definition = macro.definition;
        parameters.reserve(definition.params.size());
        for (std::size_t i = 0; i < definition.params.size(); ++i) {
            // There may be fewer defaults than parameters. With three parameters and one default,
            // the second and third get none.
            parameters.push_back({definition.params[i], i < definition.defaults.size()
                                                            ? definition.defaults[i]
                                                            : std::nullopt});
        }
        out.emplace_back(macro.name, dsp_macro_text(macro.name, parameters, definition.body));
    }
    // The host's table has no order; the DSP side sees a stable one.
    std::ranges::sort(out);
    return out;
}

std::expected<MixedLayoutText, std::string> iterate_mixed_layout(
    std::string_view merged_text, const asm_core::SourceMap& source_map,
    std::span<const MixedBlock> blocks, std::string_view file_name,
    const asm_core::AssembleOptions& options, const fs::FileSystem& files) {
    const std::string prefix = checkpoint_prefix_for(merged_text, blocks);
    // Block texts start empty, so DSP labels and DSP-only lines must not
    // fail the host's runs.
    asm_core::AssembleOptions host_options = options;
    host_options.category_levels[asm_core::WarningCategory::UnknownMnemonic] = 0;
    host_options.category_levels[asm_core::WarningCategory::ImplicitExtern] = 0;

    std::set<Layout> seen;
    // The first round runs with an empty text for each block. If it yields T and the second round
    // yields T again, the result reports 2 iterations.
    Layout current(blocks.size());
    std::uint64_t budget = 0;
    std::uint64_t iterations = 0;
    while (true) {
        ++iterations;
        // The next layout follows from the current one, so meeting a layout again means the search
        // runs in a circle, such as A, B, A. A settled layout never gets here twice, because the
        // loop returns without coming back to this test.
        if (!seen.insert(current).second) {
            return std::unexpected(fmt::format("{}: error: mixed-target layout does not converge",
                                               file_name));
        }
        SplicedText spliced =
            splice_block_texts(merged_text, source_map, blocks, current, true, prefix);
        budget = std::min<std::uint64_t>(budget + spliced.text.size(), UINT64_MAX - 1);
        // The sum covers all rounds and is tested before the host runs. With texts of 40 MiB,
        // three rounds reach 120 MiB and pass; the fourth would reach 160 MiB and fails here.
        if (budget > mixed_layout_budget) {
            return std::unexpected(fmt::format(
                "{}: error: mixed-target layout exceeded the 128 MiB analysis budget", file_name));
        }
        const std::vector<asm_core::HostCheckpoint> checkpoints = host_checkpoints(spliced);
        asm_core::HostRoundResult round = asm_core::assemble_host_round(
            spliced.text, file_name, host_options, files, checkpoints);
        // Host errors end the search only when no checkpoint was reached. With captures present,
        // the errors may come from block texts that are still empty or outdated, so the round goes
        // on.
        if (round.captures.empty() && has_error(round.diagnostics)) {
            return std::unexpected(located_host_failure(std::move(round.diagnostics), spliced));
        }
        LayoutIteration iteration{current, Layout(blocks.size()),
                                  std::vector<bool>(blocks.size(), false), {}, {}, {}, {}};
        // The counts must cover the whole round before the first capture is processed, because
        // process_hit passes them to names_after_undefine. A macro captured twice already counts 2
        // at its first capture.
        for (const asm_core::HostCapture& hit : round.captures) {
            if (hit.id < blocks.size()) {
                if (const auto* capture = std::get_if<MacroCapture>(&blocks[hit.id].kind)) {
                    ++iteration.macro_hits[ascii_lowercase(capture->name)];
                }
            }
        }
        for (const asm_core::HostCapture& hit : round.captures) {
            if (auto failure = process_hit(iteration, blocks, hit, options, files)) {
                return std::unexpected(std::move(*failure));
            }
        }
        // This test comes before the collected errors: while texts still change, an error may rest
        // on symbol values that the next round corrects. Those errors are dropped with the
        // iteration. A block not passed in this round has an empty text in the new layout.
        if (iteration.next != current) {
            current = std::move(iteration.next);
            continue;
        }
        if (!iteration.errors.empty()) {
            return std::unexpected(join_lines(iteration.errors));
        }
        // The rounds ran with this category set to 0, so a caller who wants it as an error has not
        // been served yet. The settled text is assembled once more with the caller's own levels;
        // the checkpoints belong to that same text and are passed along unchanged.
        if (options.category_levels[asm_core::WarningCategory::ImplicitExtern] ==
            asm_core::category_error) {
            asm_core::HostRoundResult last = asm_core::assemble_host_round(
                spliced.text, file_name, options, files, checkpoints);
            if (has_error(last.diagnostics)) {
                return std::unexpected(located_host_failure(std::move(last.diagnostics), spliced));
            }
        }
        SplicedText final_text =
            splice_block_texts(merged_text, source_map, blocks, current, false, prefix);
        return MixedLayoutText{std::move(final_text.text), std::move(final_text.source_map),
                               iterations};
    }
}

}  // namespace asm_tool
