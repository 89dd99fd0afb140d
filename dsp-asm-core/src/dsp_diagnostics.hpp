#pragma once

// The messages of the DSP56000 toolchain and the sink that every DSP stage
// (preprocessor, lexer, parser, assembler passes, writers) reports into. No
// stage fails by itself: its caller reads the sink's error count afterwards.

#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dsp_asm_core {

struct DspDiagnostic {
    std::string file;  // may be empty
    std::string message;
    std::uint32_t line = 0;  // 1-based; 0 means no line
    bool is_warning = false;

    friend bool operator==(const DspDiagnostic&, const DspDiagnostic&) = default;
};

// A text safe to print on a terminal: every byte outside printable ASCII is
// shown as "\u{1b}" (its value in lower-case hex), NUL as "\0". Bytes of a
// UTF-8 sequence are shown one by one.
std::string escape_dsp_text(std::string_view text);

// "warning" or "error".
std::string_view dsp_severity_word(const DspDiagnostic& diagnostic) noexcept;

class DspDiagnosticSink;

// Appends a diagnostic, counting it when it is an error.
void push_dsp_diagnostic(DspDiagnosticSink& sink, DspDiagnostic diagnostic);

// Appends an error built from its parts; the file text is copied.
void push_dsp_error(DspDiagnosticSink& sink, std::string_view file, std::uint32_t line,
                    std::string message);

// The same error, built without pushing it, for stages that decide later.
DspDiagnostic make_dsp_error(std::string_view file, std::uint32_t line, std::string message);

// At most this many items are kept; later ones are only counted, so that
// a source repeating one bad line millions of times neither fills memory
// nor floods the console.
inline constexpr std::size_t dsp_diagnostic_limit = 2000;

// The items in the order pushed, up to the limit; nothing is ever removed.
class DspDiagnosticSink {
public:
    const std::vector<DspDiagnostic>& items() const noexcept { return items_; }
    // Every error pushed, kept or not.
    std::uint64_t error_count() const noexcept { return error_count_; }
    // The items pushed past the limit.
    std::uint64_t suppressed_count() const noexcept { return suppressed_count_; }

private:
    friend void push_dsp_diagnostic(DspDiagnosticSink& sink, DspDiagnostic diagnostic);

    std::vector<DspDiagnostic> items_;
    std::uint64_t error_count_ = 0;
    std::uint64_t suppressed_count_ = 0;
};

// "{n} further diagnostic(s) suppressed (diagnostic limit reached)" as a
// warning of `file`, for the end of a list the limit cut; none when
// nothing was suppressed.
std::optional<DspDiagnostic> dsp_suppression_notice(const DspDiagnosticSink& sink,
                                                    std::string_view file);

struct DspDiagnosticSplit {
    std::vector<DspDiagnostic> errors;
    std::vector<DspDiagnostic> warnings;
};

// The errors and the warnings of a list, each in the order of the list.
DspDiagnosticSplit convert_dsp_diagnostics(std::span<const DspDiagnostic> diagnostics);

// Only the warnings of a list, in their order.
std::vector<DspDiagnostic> keep_dsp_warnings(std::span<const DspDiagnostic> diagnostics);

} // namespace dsp_asm_core
