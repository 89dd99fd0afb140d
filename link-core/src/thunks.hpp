#pragma once

// Two link-time passes over the loaded objects. Section splitting cuts every
// section at the offsets of the global symbols defined inside it, so that
// reachability can drop single functions; jump-thunk folding makes the global
// name of a section that holds nothing but one branch or jump to a symbol
// resolve to that symbol instead.

#include <cstdint>
#include <span>
#include <vector>

#include "link-core/src/link_object.hpp"
#include "link-core/src/link_symbol_table.hpp"

namespace link_core {

// The index of the piece that holds an offset: the last cut not above it,
// at most the last piece, so the section's end lands in its last piece.
std::size_t find_piece(std::span<const std::uint32_t> cuts, std::uint32_t offset);

// The object with its sections cut at global definitions; symbols and
// relocations move to their pieces, keeping their order and indices.
LinkObject split_sections_at_globals(const LinkObject& object);

// Points the global name of every jump stub at the stub's destination. All
// aliases are found before any is applied, so folding goes one level deep.
void fold_jump_thunks(std::span<const LinkObject> objects, LinkSymbolTable& table);

} // namespace link_core
