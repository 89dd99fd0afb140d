#pragma once

// The link's symbol state: how the symbols of every loaded object compete
// (strong, weak, common and local definitions), which names stay undefined,
// and the lookups and rewrites of the later steps. Names are views into the
// link inputs and byte strings throughout.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "link-core/src/link_diagnostic.hpp"
#include "link-core/src/link_object.hpp"

namespace link_core {

// The definition a name resolves to.
struct SymDef {
    LinkSymbolKind kind = LinkSymbolKind::Undefined;
    std::uint16_t section = no_section;
    std::uint32_t value = 0;
    std::uint32_t object = 0;  // index in the link's object list
    std::uint16_t home_section = no_section;  // `section` for kind Section, else none
    SymbolBinding binding = SymbolBinding::Local;

    friend bool operator==(const SymDef&, const SymDef&) = default;
};

struct SymbolEntry {
    std::string_view name;
    SymDef def;
};

using SymDefMap = std::unordered_map<std::string_view, SymDef>;
using NameViewSet = std::unordered_set<std::string_view>;

// The largest size and alignment among all common declarations of a name.
struct CommonExtent {
    std::uint32_t size = 0;
    std::uint32_t align = 0;
};

struct LinkSymbolTable {
    std::vector<SymbolEntry> locals;   // kept locals, in collection order
    std::vector<SymbolEntry> ordered;  // kept locals and accepted definitions, in collection order
    SymDefMap globals;                 // strong definitions, commons included
    SymDefMap weaks;                   // weak definitions of names without a strong one
    NameViewSet undefined;             // referenced by a global or weak reference, not defined
    // For a name undefined when a local definition of it in a section was
    // collected: the first such definition.
    SymDefMap local_fallbacks;
    std::unordered_map<std::string_view, CommonExtent> common_extents;
};

LinkSymbolTable new_link_symbol_table();

// Adds one object's symbols; reports duplicate definitions with the object
// as origin.
void collect_object_symbols(LinkSymbolTable& table, const LinkObject& object,
                            std::uint32_t object_index, LinkDiagnostics& diagnostics);

// Drops from `undefined` every name some map now defines.
void prune_undefined(LinkSymbolTable& table);

// "undefined symbol 'x'" for every undefined name that `referenced` holds, in
// name order; nothing when undefined symbols are allowed.
void report_undefined_symbols(const LinkSymbolTable& table, bool allow_undefined,
                              const NameViewSet& referenced, LinkDiagnostics& diagnostics);

// A weak definition binds the references made through it by name, as an
// undefined symbol does, so that a strong definition elsewhere takes them.
inline bool binds_by_name(const LinkSymbol& symbol) {
    return symbol.binding == SymbolBinding::Weak && symbol.kind != LinkSymbolKind::Undefined &&
           !symbol.name.empty();
}

// What a reference binds to: strong, then weak, then local fallback.
std::optional<SymDef> resolve_symbol(const LinkSymbolTable& table, std::string_view name);
std::optional<SymDef> lookup_global(const LinkSymbolTable& table, std::string_view name);

// Rewrites the value of every section definition of one object's section,
// in every map and list.
void remap_merged_symbols(LinkSymbolTable& table, std::uint32_t object, std::uint16_t section,
                          const std::function<std::uint32_t(std::uint32_t)>& remap);

// The same for many sections in one walk: `remap` answers the new value of a
// definition in (object, section), or nothing to leave it alone.
using SectionValueRemap = std::function<std::optional<std::uint32_t>(
    std::uint32_t object, std::uint16_t section, std::uint32_t value)>;
void remap_section_symbols(LinkSymbolTable& table, const SectionValueRemap& remap);

// After an instruction at `offset` grew by two bytes: moves every section
// definition at or above it.
void shift_symbols_after(LinkSymbolTable& table, std::uint32_t object, std::uint16_t section,
                         std::uint32_t offset);

} // namespace link_core
