#pragma once

// The relocation table of a raw flat image: the image offsets of every
// absolute longword that must be adjusted when the image is loaded at
// another address, appended after the image as big-endian longs and an
// all-ones terminator (nothing at all when there is no entry). The encoders
// record the longwords that move with the load address
// (emit_raw_relocatable_long).

#include <cstdint>
#include <vector>

namespace asm_core {

struct SectionState;

// Text relocations and data relocations (after the text) of kind Abs32 that
// name no symbol, then the recorded offsets; sorted, without repeats.
std::vector<std::uint32_t> collect_raw_reloc_offsets(const SectionState& sections);

// Appends the table; nothing when there is no entry.
void write_raw_reloc_table(const SectionState& sections, std::vector<std::uint8_t>& out);

} // namespace asm_core
