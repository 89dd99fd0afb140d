#pragma once

// The section map: a plain-text report of where layout put every section
// and every symbol of a link.

#include <span>
#include <string>

#include "link-core/src/layout.hpp"
#include "link-core/src/link_object.hpp"
#include "link-core/src/link_symbol_table.hpp"

namespace link_core {

// "Section mapping:" with one line per placement in layout order, then
// "Symbol values:" with one line per placed or absolute global and weak
// definition (and the locals when asked), by address and then by name.
std::string render_section_map(std::span<const LinkObject> objects, const SectionLayout& layout,
                               const LinkSymbolTable& table, const PlacementIndex& index,
                               bool include_locals);

} // namespace link_core
