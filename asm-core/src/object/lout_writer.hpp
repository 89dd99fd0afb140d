#pragma once

// The Mark Williams l.out object: a 48-byte header whose numbers are
// little-endian, then the text and data bytes. It holds no symbols, no
// relocations and no bss size.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace asm_core {

struct AssembledObject;

// The object bytes, or the text shown after "l.out object: ".
std::expected<std::vector<std::uint8_t>, std::string>
write_lout_object(const AssembledObject& object);

} // namespace asm_core
