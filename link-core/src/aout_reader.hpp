#pragma once

// Reads an a.out OMAGIC relocatable object (bytes 2 and 3 are 01 07) into a
// `LinkObject`: the 32-byte header, text and data, relocation entries,
// 12-byte symbol entries and the string table. Sizes are checked against the
// input in 64-bit arithmetic before anything is read.

#include <optional>
#include <string_view>

#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_object.hpp"

namespace link_core {

// Nothing when the object is unusable (an error naming it has been
// appended); warnings are appended and reading goes on.
std::optional<LinkObject> read_aout_object(ByteView bytes, std::string_view name,
                                           LinkDiagnostics& diagnostics);

} // namespace link_core
