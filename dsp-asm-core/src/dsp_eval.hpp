#pragma once

// The two evaluators of DSP56000 expressions. They never report anything: a
// value that cannot be computed (an unresolved name, a division by zero, an
// operator without meaning in the context, an unknown @-function) is absent,
// and the caller decides what to say. Integer arithmetic wraps; conversions
// from reals saturate.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dsp-asm-core/src/dsp_expr.hpp"
#include "dsp-asm-core/src/dsp_symbol_scope.hpp"

namespace dsp_asm_core {

// The value in integer context. A fractional constant, and the real result of
// an @-function other than @cvi and @def, becomes the DSP fraction of its
// value: x * 2^23 rounded half away from zero, held to -$800000..$7FFFFF (0.5
// is $400000, 1.0 is $7FFFFF). A minus sign directly before such a value
// negates the real first, so -1.0 is -$800000. When a held fraction is part of
// the value, the scope's fraction_saturated is told.
std::optional<std::int64_t> eval_dsp_expr(const DspExpr& expr, const DspSymbolScope& scope);

// The value as a 64-bit real, as @-function arguments see it; bitwise and
// shift operators have no value here.
std::optional<double> eval_dsp_expr_real(const DspExpr& expr, const DspSymbolScope& scope);

// The real-valued @-functions (@cvi, @cvf, @int, @abs, @log, @sqt, @sin, @cos,
// @tan, @pow; names matched without regard to ASCII case) over arguments
// already evaluated as reals. None for any other name, without an argument,
// or for @pow without a second one; arguments beyond those used are ignored.
std::optional<double> eval_dsp_function(std::string_view name, std::span<const double> arguments);

} // namespace dsp_asm_core
