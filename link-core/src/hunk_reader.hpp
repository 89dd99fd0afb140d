#pragma once

// Reads an Amiga hunk object unit (HUNK_UNIT, 0x3E7) into a `LinkObject`:
// at most one code, one data and one bss hunk, each with an optional name,
// and the common-symbol references of their external blocks as 32-bit
// relocations (the field holds the addend). The unit defines no symbols;
// a block or an external entry of another kind is refused by name.

#include <optional>
#include <string_view>

#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_object.hpp"

namespace link_core {

// Whether the bytes begin like a hunk unit.
bool is_hunk_image(ByteView bytes);

// Nothing when the object is unusable (an error naming it has been appended).
std::optional<LinkObject> read_hunk_object(ByteView bytes, std::string_view name,
                                           LinkDiagnostics& diagnostics);

} // namespace link_core
