#include "asm/src/hetero/mixed_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "asm-core/src/hetero/host_round.hpp"
#include "asm-core/src/hetero/host_session.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/source/include_lines.hpp"
#include "asm-core/src/source/includes.hpp"
#include "asm/src/driver/paths.hpp"
#include "asm/src/hetero/dsp_block.hpp"
#include "asm/src/hetero/host_conditionals.hpp"
#include "asm/src/hetero/mixed_includes.hpp"
#include "asm/src/hetero/mixed_layout.hpp"
#include "asm/src/hetero/mixed_lines.hpp"
#include "asm/src/hetero/mixed_splice.hpp"
#include "host/src/whitespace.hpp"

namespace asm_tool {
namespace {

using asm_core::ExpandedLine;

// A source without DSP code, or one that must reach the 680x0 assembler as
// written: marked unchanged (the caller supplies the text), with the include
// warnings of an expansion.
MixedSourceOutput plain_mixed_output(const MixedIncludeExpansion* expansion) {
    MixedSourceOutput out;
    out.unchanged = true;
    if (expansion == nullptr) return out;
    for (const asm_core::Diagnostic& diagnostic : expansion->diagnostics) {
        out.warnings.push_back(fmt::format("{}:{}:{}: {}", diagnostic.file, diagnostic.line,
                                           diagnostic.col, diagnostic.message));
    }
    return out;
}

// Every opener names "dsp", "dsp56k" or "56001": a line without either
// needs no closer look. Most 680x0 sources are only ever seen by this test.
// Both words are sought in one pass, each by a pair of its bytes rare in
// 680x0 code: "dsp" by its "sp" (D stands in nearly every line), "56001" by
// its "01" (a 5 by itself stands in many numbers). The position of the
// first word that starts after `from`, or the text's size.
std::size_t find_opener_word(std::string_view text, std::size_t from) {
    constexpr std::string_view number = "56001";
    for (std::size_t i = asm_core::find_either_pair(text, from + 1, 's', 'p', '0', '1');
         i < text.size(); i = asm_core::find_either_pair(text, i + 1, 's', 'p', '0', '1')) {
        if ((text[i] | 0x20) == 's') {
            if ((text[i - 1] | 0x20) == 'd') return i - 1;
        } else if (i >= from + 3 && text.substr(i - 3, number.size()) == number) {
            return i - 3;
        }
    }
    return text.size();
}

// Whether a line of `text` opens a DSP block: only a line that names one of
// the opener's words is read. A number or a comment that names one leaves
// the other lines unread.
bool opens_dsp_block(std::string_view text) {
    const MacroNameSet no_names;
    for (std::size_t at = find_opener_word(text, 0); at < text.size();) {
        const std::size_t newline = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
        const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (parse_dsp_opener_line(text.substr(start, end - start), no_names).has_value()) {
            return true;
        }
        if (end >= text.size()) {
            break;
        }
        at = find_opener_word(text, end);
    }
    return false;
}

std::optional<std::string> host_errors_message(const asm_core::HostSession& host) {
    if (host.host_diagnostics.empty()) return std::nullopt;
    return render_host_diagnostics(host.host_diagnostics);
}

// The first word, one leading '.' ignored, lower-cased.
std::string first_word_lowered(std::string_view code) {
    const auto split = split_first_word(code);
    if (!split) return {};
    std::string_view word = split->first;
    if (word.starts_with('.')) word.remove_prefix(1);
    return ascii_lowercase(word);
}

// The facts of the DSP block being read.
struct OpenDspBlock {
    std::string file;
    std::uint64_t line = 0;
    std::string opener_text;
    std::optional<std::string> label;
    std::optional<std::string> org;
    bool even = true;
    DspWordLayout layout = DspWordLayout::Unpacked;
    bool push_cpu = false;
    std::vector<SourceLine> lines;
};

// A 68k macro definition being read.
struct OpenMacro {
    MacroCapture capture;
    std::string file;
    std::uint64_t line = 0;
    std::uint64_t placeholder_offset = 0;
};

// The second phase of the pass: every line from the first opener's search
// on, turned into the merged 680x0 text and the list of collected segments.
class MixedScan {
public:
    MixedScan(std::string_view file_name, const fs::FileSystem& files,
              const asm_core::AssembleOptions& options, std::size_t capacity)
        : file_name_(file_name),
          files_(files),
          options_(options),
          host_(asm_core::open_host_session(files, file_name, options)) {
        merged_.reserve(capacity);
        expanded_.reserve(capacity);
    }

    // False (with the message kept) when the pass fails at this line.
    bool take_line(const ExpandedLine& line);
    std::expected<MixedSourceOutput, std::string> finish(asm_core::IncludeExpander&& expander);

    bool in_block() const { return block_.has_value(); }
    const std::string& failure() const { return failure_; }

private:
    void copy(std::string_view text) {
        merged_ += text;
        merged_ += '\n';
    }
    void push_segment(std::string_view file, std::uint64_t offset, std::uint32_t line) {
        asm_core::add_source_segment(merged_map_, static_cast<std::uint32_t>(offset), file, line);
    }
    bool pending() const { return !host_.pending_text.empty(); }
    void feed(std::string_view text) { asm_core::feed_host_text(host_, text, !frames_.empty()); }
    void refresh_names_when_settled() {
        if (!pending()) macro_names_ = asm_core::snapshot_host_macro_names(host_);
    }
    bool all_active() const {
        return std::ranges::all_of(frames_, [](const ConditionalFrame& frame) {
            return frame.active != 0;
        });
    }
    bool fail(std::string message) {
        failure_ = std::move(message);
        return false;
    }

    bool take_680x0_line(std::string_view text, std::string_view code, const std::string& file,
                         std::uint32_t line);
    void end_macro_definition();
    void open_block(const DspOpener& opener, std::string_view text, const std::string& file,
                    std::uint32_t line);
    void take_block_line(std::string_view text, const std::string& file, std::uint32_t line);
    void close_block(const CpuSwitchLine& closer, const std::string& file, std::uint32_t line);
    void track_cpu_stack(std::string_view code);

    std::string file_name_;
    const fs::FileSystem& files_;
    const asm_core::AssembleOptions& options_;
    asm_core::HostSession host_;
    std::vector<ConditionalFrame> frames_;
    std::string merged_;
    asm_core::SourceMap merged_map_;
    std::string expanded_;
    std::vector<MixedBlock> blocks_;
    std::optional<OpenMacro> macro_;
    std::optional<OpenDspBlock> block_;
    const MacroNameSet no_names_;
    MacroNameSet macro_names_;
    DspOrigins origins_;
    std::vector<DspOrigins> saved_origins_;
    std::vector<std::string> warnings_;
    std::string failure_;
    bool block_seen_ = false;
    bool code_seen_ = false;
    bool native_candidate_ = false;
};

bool MixedScan::take_line(const ExpandedLine& expanded) {
    if (auto errors = host_errors_message(host_)) return fail(std::move(*errors));
    const std::string_view text = asm_core::expanded_line_text(expanded);
    const std::string& file = *expanded.file;
    push_segment(file, merged_.size(), expanded.line);
    expanded_ += text;
    expanded_ += '\n';
    if (block_) {
        take_block_line(text, file, expanded.line);
        return true;
    }
    const std::string_view code = host::trim_unicode_whitespace(strip_line_comment(text));
    return take_680x0_line(text, code, file, expanded.line);
}

void MixedScan::end_macro_definition() {
    feed(macro_->capture.text);
    MixedBlock block;
    block.file = std::move(macro_->file);
    block.kind = std::move(macro_->capture);
    block.placeholder_offset = macro_->placeholder_offset;
    block.line = macro_->line;
    blocks_.push_back(std::move(block));
    macro_.reset();
}

bool MixedScan::take_680x0_line(std::string_view text, std::string_view code,
                                const std::string& file, std::uint32_t line) {
    if (is_mixed_comment_line(text)) {
        if (macro_) {
            macro_->capture.text += text;
            macro_->capture.text += '\n';
        }
        copy(text);
        return true;
    }
    if (macro_) {
        if (capture_macro_line(macro_->capture, text)) end_macro_definition();
        copy(text);
        return true;
    }
    if (track_host_conditional(host_, frames_, text) || !all_active()) {
        copy(text);
        return true;
    }
    if (auto name = macro_definition_name(text)) {
        macro_names_.insert(ascii_lowercase(*name));
        const std::uint64_t offset = merged_.size();
        merged_ += mixed_block_placeholder;
        push_segment(file, merged_.size(), line);
        macro_ = OpenMacro{begin_macro_capture(*name, text), file, line, offset};
        if (macro_->capture.finished) end_macro_definition();
        copy(text);
        code_seen_ = true;
        return true;
    }
    if (parse_undefmac_line(text, options_.dialect)) {
        feed(text);
        refresh_names_when_settled();
        copy(text);
        return true;
    }
    const bool looks_like_opener = parse_dsp_opener_line(text, no_names_).has_value();
    if (looks_like_opener && pending()) {
        macro_names_ = asm_core::collect_host_macro_names(host_);
    }
    const std::optional<DspOpener> opener = parse_dsp_opener_line(text, macro_names_);
    if (!opener) {
        if (looks_like_opener && pending()) {
            // Only running the pending text showed the keyword to be a
            // macro: the fixpoint checks that it stays one.
            MixedBlock routed;
            routed.file = file;
            routed.kind = RoutedToHostLine{std::string(text)};
            routed.placeholder_offset = merged_.size();
            routed.line = line;
            merged_ += mixed_block_placeholder;
            push_segment(file, merged_.size(), line);
            blocks_.push_back(std::move(routed));
        }
        feed(text);
        if (!code.empty()) code_seen_ = true;
        refresh_names_when_settled();
        track_cpu_stack(code);
        copy(text);
        return true;
    }
    if (opener->options.option_error) {
        return fail(fmt::format("{}:{}: error: {}", file, line, *opener->options.option_error));
    }
    open_block(*opener, text, file, line);
    return true;
}

void MixedScan::track_cpu_stack(std::string_view code) {
    const std::string word = first_word_lowered(code);
    if (word == "pushcpu") {
        saved_origins_.push_back(origins_);
    } else if (word == "popcpu" && !saved_origins_.empty()) {
        origins_ = saved_origins_.back();
        saved_origins_.pop_back();
    }
}

void MixedScan::open_block(const DspOpener& opener, std::string_view text,
                           const std::string& file, std::uint32_t line) {
    if (opener.deprecated_dsp) {
        warnings_.push_back(fmt::format(
            "{}:{}: 'dsp' directive is deprecated; use '.56001' or 'pushcpu 56001'", file, line));
    }
    native_candidate_ = !block_seen_ && !code_seen_ && opener.bare_cpu_name;
    block_ = OpenDspBlock{file,
                          line,
                          std::string(text),
                          opener.label,
                          opener.options.org,
                          opener.options.even,
                          opener.options.layout,
                          opener.push_cpu,
                          {}};
    block_seen_ = true;
    if (opener.label) {
        const std::string label_line = *opener.label + ":";
        feed(label_line);
        copy(label_line);
    }
    if (opener.push_cpu) saved_origins_.push_back(origins_);
}

void MixedScan::take_block_line(std::string_view text, const std::string& file,
                                std::uint32_t line) {
    const std::optional<CpuSwitchLine> closer = split_cpu_switch_line(text);
    if (!closer) {
        block_->lines.push_back(SourceLine{std::string(text), file, line});
        return;
    }
    if (closer->cpu_switch.deprecated) {
        warnings_.push_back(fmt::format(
            "{}:{}: 'enddsp' directive is deprecated; use '.68000' or 'popcpu'", file, line));
    }
    close_block(*closer, file, line);
}

void MixedScan::close_block(const CpuSwitchLine& closer, const std::string& file,
                            std::uint32_t line) {
    OpenDspBlock block = std::move(*block_);
    block_.reset();
    const auto* directive = std::get_if<std::string>(&closer.cpu_switch.target);
    const bool pop_at_close = (directive != nullptr && *directive == "popcpu") || block.push_cpu;

    std::optional<DspBlockResult> assembled;
    if (all_active()) {
        asm_core::HostDefinitions known = asm_core::run_host_to_frontier(host_);
        DspBlockJob job;
        job.org = block.org;
        job.lines = block.lines;
        job.file = block.file;
        job.macro_texts = dsp_macro_texts(known.macros);
        job.include_paths = options_.include_dirs;
        job.file_system = &files_;
        job.line = block.line;
        for (const auto& [name, value] : known.symbols) job.names.push_back({name, value});
        std::ranges::sort(job.names, {}, &dsp_asm_core::DspDefine::name);
        job.origins = origins_;
        job.layout = block.layout;
        job.even = block.even;
        // A failure here is the fixpoint's to report.
        if (auto result = assemble_dsp_block(job)) assembled = std::move(*result);
    }

    // Every line emitted here maps to the closer's line.
    const auto emit = [&](std::string_view text) {
        push_segment(file, merged_.size(), line);
        merged_ += text;
    };
    const std::size_t start = merged_.size();
    if (block.push_cpu) emit("    pushcpu\n");
    const std::size_t placeholder = merged_.size();
    emit(mixed_block_placeholder);
    if (closer.label) emit(fmt::format("{}:\n", *closer.label));
    if (directive != nullptr) {
        emit(fmt::format("    {}\n", *directive));
    } else if (block.push_cpu) {
        emit("    popcpu\n");
    }

    MixedBlock collected;
    collected.lines = std::move(block.lines);
    collected.file = block.file;
    collected.org = block.org;
    collected.kind = DspBlockOpenerText{std::move(block.opener_text)};
    collected.placeholder_offset = placeholder;
    collected.line = block.line;
    collected.even = block.even;
    collected.layout = block.layout;
    blocks_.push_back(std::move(collected));

    const std::string_view emitted = std::string_view(merged_).substr(start);
    std::string host_text;
    if (!assembled) {
        host_text = emitted;
    } else {
        if (pop_at_close && !saved_origins_.empty()) {
            origins_ = saved_origins_.back();
            saved_origins_.pop_back();
        } else {
            origins_ = assembled->origins;
        }
        const std::size_t before = placeholder - start;
        host_text = emitted.substr(0, before);
        host_text += assembled->text;
        host_text += emitted.substr(before + mixed_block_placeholder.size());
        host_text += dsp_label_exports(assembled->labels);
    }
    // The host adds its own line feed after the text.
    if (host_text.ends_with('\n')) host_text.pop_back();
    feed(host_text);
}

std::expected<MixedSourceOutput, std::string> MixedScan::finish(
    asm_core::IncludeExpander&& expander) {
    if (auto errors = host_errors_message(host_)) return std::unexpected(std::move(*errors));
    auto includes = finish_mixed_include_expansion(std::move(expander), std::move(expanded_));
    if (!includes) return std::unexpected(render_host_diagnostics(std::move(includes.error())));
    if (options_.dialect == asm_core::Dialect::Rmac && block_ && native_candidate_) {
        // A bare ".56001" before any 680x0 code, never closed: the whole
        // source is left to the 680x0 assembler.
        return plain_mixed_output(&*includes);
    }
    if (!block_seen_ && blocks_.empty()) return plain_mixed_output(&*includes);
    if (block_) {
        return std::unexpected(fmt::format(
            "{}:{}: error: unterminated DSP block (missing closer: .68000, popcpu, or cpu 68xxx)",
            block_->file, block_->line));
    }
    auto layout = iterate_mixed_layout(merged_, merged_map_, blocks_, file_name_, options_, files_);
    if (!layout) return std::unexpected(std::move(layout.error()));
    if (!block_seen_) return plain_mixed_output(&*includes);
    MixedSourceOutput out = plain_mixed_output(&*includes);
    out.unchanged = false;
    out.text = std::move(layout->text);
    out.source_map = std::move(layout->source_map);
    warnings_.insert(warnings_.end(), std::make_move_iterator(out.warnings.begin()),
                     std::make_move_iterator(out.warnings.end()));
    out.warnings = std::move(warnings_);
    return out;
}

}  // namespace

std::expected<MixedSourceOutput, std::string> assemble_mixed_source_keeping_source(
    std::string_view text, std::string_view file_name, const fs::FileSystem& files,
    const asm_core::AssembleOptions& options) {
    // Lines of the source itself need no look when none of them opens a
    // block.
    const bool source_opens = opens_dsp_block(text);
    // First phase: look for a line that could open a DSP block at all.
    // Most sources have none: the expansion made to look is then the one
    // the 680x0 assembler takes. One that has is simply expanded again from
    // its start.
    // Lines come in pieces where the expansion passes them as read; only
    // the lines of a piece that name an opener's word are read.
    const auto opens_block = [&](const asm_core::ExpandedLine& piece) {
        if (piece.owner == nullptr && !source_opens) return false;
        return opens_dsp_block(asm_core::expanded_line_text(piece));
    };
    // A source without include directives is looked at by one search for
    // them; the expansion it makes is the assembler's, which then need not
    // search again.
    asm_core::Diagnostics sink = asm_core::new_diagnostics(options.category_levels);
    std::optional<asm_core::IncludeExpansion> expansion = asm_core::expand_source_includes_unless(
        files, text, file_name, options.include_dirs, options.path_map,
        asm_core::dialect_directive_profile(options.dialect), sink, opens_block);
    // Without one the source needs nothing of this pass; the 680x0
    // assembler reports its include problems under their own categories.
    if (expansion) {
        MixedSourceOutput out = plain_mixed_output(nullptr);
        out.includes = asm_core::PreparedIncludes{std::move(*expansion), std::move(sink)};
        return out;
    }

    asm_core::AssembleOptions clone = options;
    if (!clone.build_date || !clone.build_time) asm_core::fill_build_timestamp(clone);
    asm_core::IncludeExpander expander =
        open_mixed_include_expander(files, file_name, text, clone);
    MixedScan scan(file_name, files, clone, text.size());
    while (auto line = asm_core::next_expanded_line(expander, !scan.in_block())) {
        if (!scan.take_line(*line)) return std::unexpected(scan.failure());
    }
    return scan.finish(std::move(expander));
}

std::expected<MixedSourceOutput, std::string> assemble_mixed_source(
    std::string_view text, std::string_view file_name, const fs::FileSystem& files,
    const asm_core::AssembleOptions& options) {
    auto output = assemble_mixed_source_keeping_source(text, file_name, files, options);
    if (output && output->unchanged) output->text = std::string(text);
    return output;
}

std::expected<MixedSourceOutput, std::string> assemble_mixed_with_options(
    std::string_view text, std::string_view file_name,
    std::span<const asm_core::PredefinedSymbol> definitions, const fs::FileSystem& files,
    asm_core::Dialect dialect, std::span<const std::string> include_paths) {
    asm_core::AssembleOptions options = asm_core::default_assemble_options();
    options.include_dirs.assign(include_paths.begin(), include_paths.end());
    options.defines.assign(definitions.begin(), definitions.end());
    options.dialect = dialect;
    options.output_kind = asm_core::output_kind_raw;
    return assemble_mixed_source(text, file_name, files, options);
}

std::expected<MixedSourceOutput, std::string> assemble_mixed_in_dialect(
    std::string_view text, std::string_view file_name,
    std::span<const asm_core::PredefinedSymbol> definitions, const fs::FileSystem& files,
    asm_core::Dialect dialect) {
    return assemble_mixed_with_options(text, file_name, definitions, files, dialect, {});
}

std::expected<MixedSourceOutput, std::string> assemble_mixed_vasm(
    std::string_view text, std::string_view file_name,
    std::span<const asm_core::PredefinedSymbol> definitions, const fs::FileSystem& files) {
    return assemble_mixed_in_dialect(text, file_name, definitions, files, asm_core::Dialect::Vasm);
}

std::expected<std::string, std::string> assemble_mixed_text(
    std::string_view text, std::string_view file_name,
    std::span<const asm_core::PredefinedSymbol> definitions, const fs::FileSystem& files) {
    auto output = assemble_mixed_vasm(text, file_name, definitions, files);
    if (!output) return std::unexpected(std::move(output.error()));
    return std::move(output->text);
}

}  // namespace asm_tool
