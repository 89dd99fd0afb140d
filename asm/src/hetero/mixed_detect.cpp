/*
 * Decides whether a source text contains DSP blocks and so needs mixed assembly. A quick search
 * for possible openers comes first; if it finds one, the text is walked twice, with a new host
 * session each time. The first walk counts the definitions of each macro name, the second notes
 * openers, CPU switches and earlier code in DetectionFlags. The counts tell the second walk, while
 * it reads a macro body, which names are still defined further down. Both walks feed the host as
 * they go, so a condition can depend on what came before it.
 */
#include "asm/src/hetero/mixed_detect.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "asm-core/src/hetero/host_round.hpp"
#include "asm-core/src/hetero/host_session.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/source/source_loading.hpp"
#include "asm/src/driver/paths.hpp"
#include "asm/src/hetero/host_conditionals.hpp"
#include "asm/src/hetero/mixed_lines.hpp"
#include "asm/src/hetero/mixed_splice.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "host/src/whitespace.hpp"

namespace asm_tool {
namespace {

// A line that counts as 680x0 code before the first opener: anything but
// an empty line, a "*" comment and a "//" comment.
bool is_detection_code(std::string_view line) {
    const std::string_view trimmed = host::trim_unicode_whitespace(line);
    if (trimmed.empty() || trimmed.starts_with('*')) return false;
    return !(trimmed.size() >= 2 && trimmed.starts_with("//"));
}

bool all_frames_active(const ConditionalStack& frames) {
    return std::ranges::all_of(frames,
                               [](const ConditionalFrame& frame) { return frame.active != 0; });
}

// The flags go from false to true and are not reset; the verdict is drawn from them after the last
// line.
struct DetectionFlags {
    bool opener_seen = false;
    bool code_before_opener = false;
    bool cpu_switch_seen = false;
    bool long_opener_form = false;

    void note_opener(const DspOpener& opener) {
        opener_seen = true;
        if (!opener.bare_cpu_name) long_opener_form = true;
    }
};

// Pass 1: how often each macro name is defined in the assembled arms.
asm_core::NameMap<std::uint64_t> count_macro_definitions(
    std::span<const std::string_view> lines, const fs::FileSystem& files,
    const asm_core::AssembleOptions& options) {
    asm_core::NameMap<std::uint64_t> counts;
    asm_core::HostSession host = asm_core::open_host_session(files, "", options);
    ConditionalStack frames;
    std::optional<MacroCapture> capture;
    for (const std::string_view line : lines) {
        // Comes before the conditional tracking, because IF and ENDIF lines inside a macro body
        // belong to the macro and must not touch the frames.
        if (capture) {
            if (capture_macro_line(*capture, line)) {
                asm_core::feed_host_text(host, capture->text, !frames.empty());
                capture.reset();
            }
            continue;
        }
        // The tracking must run first, even in an inactive arm, or the ELSE or ENDIF that ends the
        // arm would be missed.
        if (track_host_conditional(host, frames, line) || !all_frames_active(frames)) continue;
        if (auto name = macro_definition_name(line)) {
            ++counts[ascii_lowercase(*name)];
            capture = begin_macro_capture(*name, line);
            // A brace body may close on the header line. It has to be fed at once, or the next
            // source line would be taken into the macro.
            if (capture->finished) {
                asm_core::feed_host_text(host, capture->text, !frames.empty());
                capture.reset();
            }
            continue;
        }
        asm_core::feed_host_text(host, line, !frames.empty());
    }
    return counts;
}

}  // namespace

bool detect_mixed_source(std::string_view text, asm_core::Dialect dialect) {
    // Detection works on the text alone: the file system is a new in-memory one, so no include
    // file is found.
    const fs::MemFs files = fs::new_mem_fs();
    const asm_core::ExpandedSource expanded = asm_core::expand_source_includes(
        files, text, "", {}, dialect != asm_core::Dialect::Gas);
    const std::vector<std::string_view> lines = mixed_text_lines(expanded.text);
    const MacroNameSet no_names;
    if (std::ranges::none_of(lines, [&](std::string_view line) {
            return parse_dsp_opener_line(line, no_names).has_value();
        })) {
        return false;
    }

    asm_core::AssembleOptions options = asm_core::default_assemble_options();
    options.dialect = dialect;
    options.output_kind = asm_core::output_kind_raw;
    // Must be complete before the second walk, which uses the counts up one definition at a time.
    asm_core::NameMap<std::uint64_t> counts = count_macro_definitions(lines, files, options);

    asm_core::HostSession host = asm_core::open_host_session(files, "", options);
    ConditionalStack frames;
    MacroNameSet macro_names;
    MacroNameSet body_names;
    std::optional<MacroCapture> capture;
    DetectionFlags flags;
    const auto scan_macro_text = [&] {
        if (auto opener = find_dsp_opener_line(capture->text, body_names)) {
            flags.note_opener(*opener);
        }
        return has_cpu_switch_line(capture->text);
    };
    // While the host holds pending text the earlier names are kept.
    const auto settle_names = [&] {
        if (host.pending_text.empty()) macro_names = asm_core::snapshot_host_macro_names(host);
    };
    for (const std::string_view line : lines) {
        if (capture) {
            // The source line is tested before it is captured, since capturing may rewrite it or
            // drop parts of it.
            if (auto opener = parse_dsp_opener_line(line, body_names)) flags.note_opener(*opener);
            const bool switch_line = split_cpu_switch_line(line).has_value();
            const bool finished = capture_macro_line(*capture, line);
            // scan_macro_text stands first because it also notes openers; the other way round, a
            // switch line would skip the call.
            if (scan_macro_text() || switch_line) flags.cpu_switch_seen = true;
            if (finished) {
                asm_core::feed_host_text(host, capture->text, !frames.empty());
                capture.reset();
            }
            continue;
        }
        if (track_host_conditional(host, frames, line) || !all_frames_active(frames)) continue;
        if (auto name = macro_definition_name(line)) {
            const std::string lowered = ascii_lowercase(*name);
            // Inserted before body_names is built, so that the macro's own name is known inside
            // its body.
            macro_names.insert(lowered);
            body_names = names_after_undefine(lowered, macro_names, counts);
            capture = begin_macro_capture(*name, line);
            if (scan_macro_text()) flags.cpu_switch_seen = true;
            if (capture->finished) {
                asm_core::feed_host_text(host, capture->text, !frames.empty());
                capture.reset();
            }
            // A macro definition counts as code, but the scan above comes first, so an opener in
            // its header line wins.
            if (!flags.opener_seen) flags.code_before_opener = true;
            continue;
        }
        // The names are taken afresh after the line, and it does not count as code before the
        // opener.
        if (parse_undefmac_line(line, dialect)) {
            asm_core::feed_host_text(host, line, !frames.empty());
            settle_names();
            continue;
        }
        // With text pending, settle_names has left macro_names as it was, so the names are
        // collected anew, but only for a line that could be an opener.
        if (!host.pending_text.empty() && parse_dsp_opener_line(line, no_names)) {
            macro_names = asm_core::collect_host_macro_names(host);
        }
        // Parsed before the line is fed, so the names in force are those from before it.
        const std::optional<DspOpener> opener = parse_dsp_opener_line(line, macro_names);
        asm_core::feed_host_text(host, line, !frames.empty());
        settle_names();
        if (opener) {
            flags.note_opener(*opener);
        } else if (!flags.opener_seen &&
                   is_detection_code(host::trim_unicode_whitespace(strip_line_comment(line)))) {
            flags.code_before_opener = true;
        }
        if (split_cpu_switch_line(line)) flags.cpu_switch_seen = true;
    }
    // For Rmac a bare opener is not enough: it also takes a CPU switch, a long-form opener or code
    // before the first opener. In the other dialects one opener decides.
    return flags.opener_seen &&
           (dialect != asm_core::Dialect::Rmac || flags.cpu_switch_seen ||
            flags.long_opener_form || flags.code_before_opener);
}

bool needs_mixed_assembly(std::string_view text) {
    // With this dialect the extra Rmac conditions do not apply, so any opener that counts is
    // sufficient.
    return detect_mixed_source(text, asm_core::Dialect::Vasm);
}

}  // namespace asm_tool
