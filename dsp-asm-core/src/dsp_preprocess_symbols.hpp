#pragma once

// The DSP56000 preprocessor's own symbols: values that conditions and @def
// test, set symbols written into the text as numbers, text defines, the
// host's pending symbols, struct imports, and the substitution every emitted
// line goes through.

#include <span>

#include "dsp-asm-core/src/dsp_options.hpp"
#include "dsp-asm-core/src/dsp_preprocess_classify.hpp"
#include "dsp-asm-core/src/dsp_preprocess_state.hpp"

namespace dsp_asm_core {

// Seeds the tables from the predefined symbols; a later entry of a name
// replaces an earlier one.
void seed_dsp_symbols(DspPreprocessor& state, const DspPredefined& predefined);

// `name set value`: evaluated now, written into later lines; not emitted.
void set_dsp_symbol(DspPreprocessor& state, const DspSetLine& line, const DspSourceLine& at);

// A labelled equ: the first equ of a host symbol overrides the host's value;
// any other equ only gives a name its first value.
void record_dsp_equ(DspPreprocessor& state, const DspEquLine& line);

// dsp_import_struct prefix, scale: "{name} equ {value}" lines for every value
// and decimal text define whose name starts with the prefix, divided by the
// scale.
void import_dsp_struct(DspPreprocessor& state, const DspImportStructLine& line,
                       const DspSourceLine& at);

// Appends a line to the output with set symbols and text defines replaced.
void emit_dsp_line(DspPreprocessor& state, const DspSourceLine& line);

} // namespace dsp_asm_core
