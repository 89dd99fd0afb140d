/*
 * Builds, collects and filters diagnostics. Errors and warnings enter a sink through one push
 * function, which keeps the error and suppression counts in step with the stored list; the notice
 * is later derived from those counts. The filters work on plain lists and leave their input
 * unchanged.
 */
#include "dsp-asm-core/src/dsp_diagnostics.hpp"

#include <iterator>
#include <utility>

#include <fmt/format.h>

namespace dsp_asm_core {

std::string escape_dsp_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE9 would be negative; the cast keeps the range
        // test and the hex output right.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else if (byte == 0) {
            out += "\\0";
        } else {
            fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", byte);
        }
    }
    return out;
}

std::string_view dsp_severity_word(const DspDiagnostic& diagnostic) noexcept {
    return diagnostic.is_warning ? "warning" : "error";
}

void push_dsp_diagnostic(DspDiagnosticSink& sink, DspDiagnostic diagnostic) {
    // Counting comes before the limit check, so an error that is not stored still makes the caller
    // see a failure.
    if (!diagnostic.is_warning) {
        ++sink.error_count_;
    }
    if (sink.items_.size() >= dsp_diagnostic_limit) {
        ++sink.suppressed_count_;
        return;
    }
    sink.items_.push_back(std::move(diagnostic));
}

std::optional<DspDiagnostic> dsp_suppression_notice(const DspDiagnosticSink& sink,
                                                    std::string_view file) {
    if (sink.suppressed_count() == 0) return std::nullopt;
    // The notice is returned, not pushed: the full sink would only count it as one more suppressed
    // item.
    return DspDiagnostic{std::string(file),
                         fmt::format("{} further diagnostic(s) suppressed (diagnostic limit "
                                     "reached)",
                                     sink.suppressed_count()),
                         0, true};
}

void push_dsp_error(DspDiagnosticSink& sink, std::string_view file, std::uint32_t line,
                    std::string message) {
    push_dsp_diagnostic(sink, make_dsp_error(file, line, std::move(message)));
}

DspDiagnostic make_dsp_error(std::string_view file, std::uint32_t line, std::string message) {
    return DspDiagnostic{std::string(file), std::move(message), line, false};
}

DspDiagnosticSplit convert_dsp_diagnostics(std::span<const DspDiagnostic> diagnostics) {
    DspDiagnosticSplit split;
    // Each diagnostic is copied into exactly one of the two lists.
    for (const DspDiagnostic& d : diagnostics) {
        (d.is_warning ? split.warnings : split.errors).push_back(d);
    }
    return split;
}

std::vector<DspDiagnostic> keep_dsp_warnings(std::span<const DspDiagnostic> diagnostics) {
    std::vector<DspDiagnostic> warnings;
    for (const DspDiagnostic& d : diagnostics) {
        if (d.is_warning) {
            warnings.push_back(d);
        }
    }
    return warnings;
}

} // namespace dsp_asm_core
