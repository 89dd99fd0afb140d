#pragma once

// The Mark Williams l.out object: a 48-byte header whose numbers are
// little-endian, then the text and data bytes. It holds no symbols, no
// relocations and no bss size.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "asm-core/src/object/object_write_error.hpp"

namespace asm_core {

struct AssembledObject;

// The object bytes, or what the container cannot carry.
std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_lout_object(const AssembledObject& object);

} // namespace asm_core
