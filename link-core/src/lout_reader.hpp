#pragma once

// Reads a Mark Williams l.out object (little-endian header words 0x0107,
// 0x0010, 0x000A, 0x0030) into a `LinkObject`: the 48-byte header, then the
// text and data bytes. The container carries no symbols, no relocations and
// no bss size, so an object holding anything more is refused.

#include <optional>
#include <string_view>

#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_object.hpp"

namespace link_core {

// Whether the bytes begin like an l.out object.
bool is_lout_image(ByteView bytes);

// Nothing when the object is unusable (an error naming it has been appended).
std::optional<LinkObject> read_lout_object(ByteView bytes, std::string_view name,
                                           LinkDiagnostics& diagnostics);

} // namespace link_core
