#pragma once

// Binding the relaxation items of the layout tape to what relaxation can
// evaluate without the symbol table: a tape position (destination and entry,
// plus addend) or a constant, a floor and an initial rung. Value items
// (immediates that select a quick form, register lists) get their final rung
// here. This is the one place where symbol names, numeric local labels and
// dialect rules enter the layout.

#include <span>
#include <string_view>

#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/model/pass_records.hpp"

namespace asm_core {

struct SymbolTable;

// `names` is the arena the slots' name ranges point into; `gas` tests the
// dialect; `option_flag` keeps pin-eligible items bindable.
void bind_relaxation_targets(LayoutTape& tape, std::string_view names, const SymbolTable& symbols,
                             std::span<const NumericLabelRecord> numeric_labels, bool gas,
                             bool option_flag);

} // namespace asm_core
