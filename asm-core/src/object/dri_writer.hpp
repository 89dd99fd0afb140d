#pragma once

// The DRI / Alcyon relocatable object (magic 0x601A): a 28-byte header, the
// text and data images, 14-byte symbol records and one relocation word per
// 16-bit word of text and data. The linker reads the same layout back.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "asm-core/src/object/object_write_error.hpp"
#include "asm-core/src/source/dialect.hpp"

namespace asm_core {

struct AssembledObject;

// Which symbols get records and how they are typed, after the tool families
// that read these objects.
enum class DriStyle : std::uint8_t {
    Generic = 0,  // exported and imported symbols only
    Alcyon = 1,   // every symbol; instruction starts and absolute longwords marked
    Madmac = 2,   // local labels kept; externals numbered by their record
};

// Madmac for Madmac; Alcyon for Alcyon, Sozobon and Josy; Generic otherwise.
DriStyle dri_style_for_dialect(Dialect dialect);

// The object image of one assembly, or the first relocation it cannot carry.
std::expected<std::vector<std::uint8_t>, ObjectWriteError>
write_dri_object(const AssembledObject& object, DriStyle style);

} // namespace asm_core
