#pragma once

// Include expansion: joins a source and the files it includes into one flat
// text with a map back to files and lines, and the dialect presets the
// command-line driver takes from the same place.

#include "asm-core/src/dialect.hpp"

namespace asm_core {

// Whether forward unsized branches may be shortened when the command line
// says neither yes nor no: on everywhere except in the dialects whose tools
// never shortened them (GNU as, the Madmac family and GenPC).
bool preset_default_for_dialect(Dialect dialect) noexcept;

} // namespace asm_core
