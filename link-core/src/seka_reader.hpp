#pragma once

// Reads a K-Seka linkable object (first bytes A3 or A0 01) into a
// `LinkObject`: the symbol block, then the text and the data streams with
// their in-line markers, framed by A0 01. The container writes neither a
// symbol's value nor a relocation's target, so an object with an exported
// symbol or a relocated field is refused; text and data are read, and the
// bytes, freed of their escapes, are kept in `owned`.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_object.hpp"

namespace link_core {

// Whether the bytes begin like a Seka object.
bool is_seka_image(ByteView bytes);

// Nothing when the object is unusable (an error naming it has been
// appended). The sections view buffers appended to `owned`.
std::optional<LinkObject> read_seka_object(ByteView bytes, std::string_view name,
                                           LinkDiagnostics& diagnostics,
                                           std::vector<std::vector<std::uint8_t>>& owned);

} // namespace link_core
