#pragma once

// The Amiga hunk object unit: HUNK_UNIT with its name, then a code, a data
// and a bss hunk as needed. References to common symbols travel in HUNK_EXT
// blocks; the container holds no other relocation and no symbol definition.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/object/object_write_error.hpp"
#include "asm-core/src/source/dialect.hpp"

namespace asm_core {

struct AssembledObject;

// The unit name: "IN" for Lattice sources, otherwise the source file's name
// without its directory, cut before its first '.' (a.b.s gives "a").
std::string hunk_unit_name(std::string_view source_path, Dialect dialect);

// The unit bytes, or what the container cannot carry.
std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_hunk_object(const AssembledObject& object, std::string_view unit_name);

// The same unit written against an empty symbol table: any relocation is
// then one the container cannot represent.
std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_hunk_object_without_symbols(const AssembledObject& object, std::string_view unit_name);

} // namespace asm_core
