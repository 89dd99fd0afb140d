#pragma once

// Pools mergeable string sections (flags merge and strings) that share an
// entry size, alignment and class: identical strings are stored once, and a
// string that is the tail of a longer one shares its bytes. The first section
// of each pool receives the pooled contents; the others become empty and,
// after layout, take the first one's address. Symbols and relocations that
// pointed into any of them follow their strings.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "link-core/src/layout.hpp"
#include "link-core/src/link_object.hpp"
#include "link-core/src/link_symbol_table.hpp"

namespace link_core {

using RedirectMap = std::unordered_map<SectionRef, SectionRef, SectionRefHash>;

struct MergeResult {
    RedirectMap redirects;  // every emptied section to its pool's first section
    // The pooled contents, which the first sections of the pools now view.
    std::vector<std::vector<std::uint8_t>> pools;
};

// Rewrites the member sections, the objects' symbols and relocation addends
// and the symbol state in place. Sections in `removed` are not pooled, and
// emptied sections join it when there is one.
MergeResult merge_strings(std::vector<LinkObject>& objects, LinkSymbolTable& table,
                          SectionSet* removed);

// Gives every emptied section the address of its pool's first section.
void apply_merge_redirects(std::span<Placement> placements, const RedirectMap& redirects);

} // namespace link_core
