#pragma once

// Section reachability: the sections the program can reach from its entry
// point by following relocations. Sections outside the live set may be left
// out of the link.

#include <optional>
#include <span>
#include <string_view>

#include "link-core/src/layout.hpp"
#include "link-core/src/link_object.hpp"
#include "link-core/src/link_symbol_table.hpp"

namespace link_core {

// Roots: the entry symbol's section (the given name, else "_start", else
// "__start"), or without one the first text section of object 0; with
// `keep_constructors` also the sections of every "__INIT_" and "__EXIT_"
// definition. A given entry name that is missing never falls back to
// "_start".
SectionSet mark_live_sections(std::span<const LinkObject> objects, const LinkSymbolTable& table,
                              std::optional<std::string_view> entry_name, bool keep_constructors);

} // namespace link_core
