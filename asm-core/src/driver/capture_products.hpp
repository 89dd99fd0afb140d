#pragma once

// What the cycle capture of the final pass becomes in the assembly's
// output: the listing, its structured form, the cycle snapshot and the
// build summary.

#include <string_view>

#include "asm-core/src/driver/assembly_output.hpp"
#include "asm-core/src/model/assemble_options.hpp"

namespace asm_core {

struct PassState;

// The products of the capture for the assembly's output, after the passes:
// with want_listing the listing text (its per-function summary unless the
// caller shows its own function table), the structured listing and the
// cycle snapshot; with want_summary the build summary over the three
// built-in sections' sizes (emitted bytes plus pending reserve). Takes the
// capture out of the state; nothing when none was installed.
void fill_capture_products(PassState& state, const AssembleOptions& options,
                           std::string_view source_text, AssemblyOutput& output);

}  // namespace asm_core
