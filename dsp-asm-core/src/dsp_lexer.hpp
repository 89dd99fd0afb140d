#pragma once

// The DSP56000 lexer: one forward pass over the bytes of a source text. It
// never fails; every problem becomes an error in the sink, the offending bytes
// are skipped and lexing goes on. The token list ends with exactly one Eof.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_token.hpp"

namespace dsp_asm_core {

// Lexes a whole text. `file` is only the file of the diagnostics; `comment`
// is the comment character (';' from every caller).
std::vector<DspToken> lex_dsp_source(std::string_view text, std::string_view file, char comment,
                                     DspDiagnosticSink& sink);

// The same lexer, resumable at line ends, so that a caller can lex and consume
// a long text a stretch of lines at a time.
class DspLexer {
public:
    DspLexer(std::string_view text, std::string_view file, char comment) noexcept
        : text_(text), file_(file), comment_(comment) {}

    // Appends tokens to `out` until the Eof token has been appended (answers
    // true), or until a Newline has been appended while `out` holds at least
    // `budget` tokens (answers false; the next call goes on from there).
    bool lex_lines(std::vector<DspToken>& out, std::size_t budget, DspDiagnosticSink& sink);

private:
    std::uint32_t column() const noexcept {
        return static_cast<std::uint32_t>(offset_ - line_start_);
    }
    // Reports the first problem of a line only: a line of binary bytes gives
    // one message, not one per byte.
    void error(DspDiagnosticSink& sink, std::string message);
    void lex_radix_literal(std::vector<DspToken>& out, DspDiagnosticSink& sink, unsigned radix);
    void lex_number(std::vector<DspToken>& out, DspDiagnosticSink& sink);
    void lex_fraction(std::vector<DspToken>& out, DspDiagnosticSink& sink, std::size_t start);
    void lex_char_literal(std::vector<DspToken>& out, DspDiagnosticSink& sink);

    std::string_view text_;
    std::string_view file_;
    char comment_;
    std::size_t offset_ = 0;
    std::size_t line_start_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t reported_line_ = 0;  // the last line with a message; 0 for none
    bool done_ = false;
};

} // namespace dsp_asm_core
