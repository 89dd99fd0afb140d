#pragma once

// The K-Seka linkable object: the exported symbols, then the text and the
// data bytes with in-line markers, framed by A0 01 pairs. Only absolute
// longword references in text have a marker; bss cannot be written.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "asm-core/src/object/object_write_error.hpp"

namespace asm_core {

struct AssembledObject;

// The object bytes, or what the container cannot carry.
std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_seka_object(const AssembledObject& object);

} // namespace asm_core
