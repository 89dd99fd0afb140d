#pragma once

// Reads a DRI / Alcyon relocatable object (magic 0x601A) into a `LinkObject`:
// the 28-byte header, text and data, 14-byte symbol records (long-name
// continuation runs skipped) and one relocation word per 16-bit word of text
// and data. Sizes are checked against the input in 64-bit arithmetic before
// anything is read.

#include <optional>
#include <string_view>

#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_object.hpp"

namespace link_core {

// Nothing when the object is unusable (an error naming it has been
// appended); warnings are appended and reading goes on.
std::optional<LinkObject> read_dri_object(ByteView bytes, std::string_view name,
                                          LinkDiagnostics& diagnostics);

} // namespace link_core
