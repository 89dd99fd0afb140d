#pragma once

// The DSP56000 statement parser: turns the tokens of one preprocessed source
// into statements, one per line that holds a label, a directive or an
// instruction. Every problem is an error in the sink; the statement of that
// line is dropped and parsing goes on with the next line.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_expr.hpp"
#include "dsp-asm-core/src/dsp_statement.hpp"
#include "dsp-asm-core/src/dsp_token.hpp"

namespace dsp_asm_core {

// Lexes (comment character ';') and parses a whole text. `short_immediates`
// is the assembly's option, accepted here for the callers' convenience and
// read only by the later passes. The caller tests the sink's error count.
std::vector<DspStatement> parse_dsp_source(std::string_view text, std::string_view file,
                                           bool short_immediates, DspDiagnosticSink& sink);

// Parses a token list that ends in Eof.
std::vector<DspStatement> parse_dsp_statements(std::span<const DspToken> tokens,
                                               std::string_view file, DspDiagnosticSink& sink);

// One expression from the start of a token list that ends in a token that
// stops an expression (such as Eof); none when the list is empty or the
// expression is malformed (reported in the sink). Tokens after it are ignored.
std::optional<DspExpr> parse_dsp_expression_tokens(std::span<const DspToken> tokens,
                                                   std::string_view file,
                                                   DspDiagnosticSink& sink);

} // namespace dsp_asm_core
