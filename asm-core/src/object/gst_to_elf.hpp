#pragma once

// Turns a GST object into the ELF relocatable image the linker reads: its
// text, data and bss sections and exported symbols are rebuilt in the
// assembler's model and written by the ELF writer.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "asm-core/src/object/gst_reader.hpp"

namespace asm_core {

struct SectionReloc;

// At least 4 bytes beginning 7F 45 4C 46.
bool is_elf_image(std::span<const std::uint8_t> bytes);

// A section is text, data or bss by the name a DEFINE gives its id (TEXT or
// CODE, DATA, BSS, in any case; an OFFSET area has no program bytes and is
// left out), else by the ids -1, -2 and -3. Errors of the conversion itself
// are `UndeclaredId` at byte 0.
std::expected<std::vector<std::uint8_t>, GstReadError>
convert_gst_to_elf(std::span<const std::uint8_t> bytes);

} // namespace asm_core
