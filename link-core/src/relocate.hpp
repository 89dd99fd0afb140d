#pragma once

// Patches every relocated field of the text and data images with its final
// value and collects the image offsets of the 32-bit absolute fields that
// the GEMDOS loader relocates. Every relocation is visited; each bad one
// appends an error naming its object.

#include <cstdint>
#include <span>
#include <vector>

#include "link-core/src/layout.hpp"
#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_object.hpp"
#include "link-core/src/link_symbol_table.hpp"

namespace link_core {

// The fixup offsets, sorted ascending (repeats kept). `program_addresses`
// names absolute definitions that stand for addresses in the program (the
// linker's own __text, __etext, __data and __bss): references to them are
// relocated like references into a section.
std::vector<std::uint32_t> apply_relocations(std::span<const LinkObject> objects,
                                             const SectionLayout& layout,
                                             const PlacementIndex& index,
                                             const LinkSymbolTable& table,
                                             std::span<std::uint8_t> text_image,
                                             std::span<std::uint8_t> data_image,
                                             LinkDiagnostics& diagnostics,
                                             const NameViewSet& program_addresses = {});

} // namespace link_core
