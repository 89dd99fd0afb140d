/*
 * Sorts the named symbols of the loaded objects into maps by strength, so that a name resolves to
 * a strong definition first, then a weak one, then a local fallback. Objects are collected one
 * after another, and their order decides which common, weak or fallback definition stays. Pruning
 * then drops undefined names that a definition covers, and reporting turns the referenced rest
 * into errors. Maps and lists hold separate copies of a definition, so a rewrite of values walks
 * them all.
 */
#include "link-core/src/link_symbol_table.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace link_core {

namespace {

// Locals the symbol outputs never show: compiler-local labels and the block
// and debug markers of some compilers.
bool is_hidden_local(std::string_view name) {
    // The prefix must open the name, while the two markers hide a name wherever they occur in it:
    // foo.bb1 is hidden as well.
    return name.starts_with(".L") || name.find(".bb") != std::string_view::npos ||
           name.find(".bt") != std::string_view::npos;
}

SymDef definition_of(const LinkSymbol& symbol, std::uint32_t object_index) {
    SymDef def;
    def.kind = symbol.kind;
    def.section = symbol.section;
    def.value = symbol.value;
    def.object = object_index;
    def.home_section = symbol.kind == LinkSymbolKind::Section ? symbol.section : no_section;
    def.binding = symbol.binding;
    return def;
}

// For a common symbol `value` carries the alignment. The two maxima are independent and may come
// from different declarations: sizes 4 and 16 with alignments 4 and 2 give size 16 and alignment
// 4.
void note_common(LinkSymbolTable& table, std::string_view name, const LinkSymbol& symbol) {
    CommonExtent& extent = table.common_extents[name];
    extent.size = std::max(extent.size, symbol.size);
    extent.align = std::max(extent.align, symbol.value);
}

void collect_local(LinkSymbolTable& table, const LinkSymbol& symbol, const SymDef& def) {
    if (symbol.kind == LinkSymbolKind::Undefined || symbol.kind == LinkSymbolKind::Common) {
        return;
    }
    // Only a name already undefined at this point gets a fallback, so the order of objects, and of
    // symbols within one, matters. This precedes the hidden test, so a hidden label can still
    // satisfy a reference.
    if (symbol.kind == LinkSymbolKind::Section && table.undefined.contains(symbol.name)) {
        table.local_fallbacks.try_emplace(symbol.name, def);
    }
    if (is_hidden_local(symbol.name)) {
        return;
    }
    table.locals.push_back({symbol.name, def});
    table.ordered.push_back({symbol.name, def});
}

// Decides between a non-weak definition and what `globals` holds. The first one displaces a weak
// definition of the name; after that a real definition replaces a common, a later common changes
// nothing here, and a second real definition is an error that keeps the first.
void collect_strong(LinkSymbolTable& table, const LinkObject& object, const LinkSymbol& symbol,
                    const SymDef& def, LinkDiagnostics& diagnostics) {
    auto found = table.globals.find(symbol.name);
    if (found == table.globals.end()) {
        table.weaks.erase(symbol.name);
        table.globals.emplace(symbol.name, def);
        table.undefined.erase(symbol.name);
        table.ordered.push_back({symbol.name, def});
        return;
    }
    const bool is_common = def.kind == LinkSymbolKind::Common;
    if (found->second.kind == LinkSymbolKind::Common) {
        // The first common stays against later commons; a definition
        // replaces it.
        if (!is_common) {
            found->second = def;
            table.undefined.erase(symbol.name);
        }
        return;
    }
    if (is_common) {
        return;  // a definition beats a later common
    }
    push_link_error(diagnostics, object.name,
                    fmt::format("duplicate symbol '{}': already defined in another object",
                                symbol.name));
}

// Visits each copy in the three maps and both lists once, so a rewrite that adds to a value
// applies once per copy and the copies stay in step.
template <typename Visit>
void for_each_definition(LinkSymbolTable& table, Visit visit) {
    for (auto* map : {&table.globals, &table.weaks, &table.local_fallbacks}) {
        for (auto& entry : *map) {
            visit(entry.second);
        }
    }
    for (auto* list : {&table.locals, &table.ordered}) {
        for (SymbolEntry& entry : *list) {
            visit(entry.def);
        }
    }
}

} // namespace

LinkSymbolTable new_link_symbol_table() {
    return {};
}

void collect_object_symbols(LinkSymbolTable& table, const LinkObject& object,
                            std::uint32_t object_index, LinkDiagnostics& diagnostics) {
    for (const LinkSymbol& symbol : object.symbols) {
        if (symbol.name.empty()) {
            continue;
        }
        const SymDef def = definition_of(symbol, object_index);
        if (symbol.binding == SymbolBinding::Local) {
            collect_local(table, symbol, def);
            continue;
        }
        if (symbol.kind == LinkSymbolKind::Undefined) {
            if (!table.globals.contains(symbol.name) && !table.weaks.contains(symbol.name)) {
                table.undefined.insert(symbol.name);
            }
            continue;
        }
        if (symbol.kind == LinkSymbolKind::Common) {
            note_common(table, symbol.name, symbol);
        }
        if (symbol.binding == SymbolBinding::Weak) {
            if (table.globals.contains(symbol.name)) {
                continue;
            }
            table.weaks.insert_or_assign(symbol.name, def);  // the last weak wins
            table.ordered.push_back({symbol.name, def});
            continue;
        }
        collect_strong(table, object, symbol, def, diagnostics);
    }
}

// Collection erases a name from `undefined` only for a strong definition; weak definitions and
// local fallbacks leave it there. A call before the last object is collected would miss the
// definitions that come later.
void prune_undefined(LinkSymbolTable& table) {
    std::erase_if(table.undefined, [&table](std::string_view name) {
        return table.globals.contains(name) || table.weaks.contains(name) ||
               table.local_fallbacks.contains(name);
    });
}

void report_undefined_symbols(const LinkSymbolTable& table, bool allow_undefined,
                              const NameViewSet& referenced, LinkDiagnostics& diagnostics) {
    if (allow_undefined) {
        return;
    }
    std::vector<std::string_view> names;
    for (std::string_view name : table.undefined) {
        // Names that no relocation mentions are passed over. The lookup also covers a table that
        // has not been pruned.
        if (referenced.contains(name) && !resolve_symbol(table, name)) {
            names.push_back(name);
        }
    }
    // The set has no defined iteration order; sorting makes the order of the messages
    // reproducible.
    std::sort(names.begin(), names.end());
    for (std::string_view name : names) {
        push_link_error(diagnostics, {}, fmt::format("undefined symbol '{}'", name));
        diagnostics.back().undefined_symbol = name;
    }
}

std::optional<SymDef> resolve_symbol(const LinkSymbolTable& table, std::string_view name) {
    for (const SymDefMap* map : {&table.globals, &table.weaks, &table.local_fallbacks}) {
        auto it = map->find(name);
        if (it != map->end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

std::optional<SymDef> lookup_global(const LinkSymbolTable& table, std::string_view name) {
    auto it = table.globals.find(name);
    if (it == table.globals.end()) {
        return std::nullopt;
    }
    return it->second;
}

void remap_merged_symbols(LinkSymbolTable& table, std::uint32_t object, std::uint16_t section,
                          const std::function<std::uint32_t(std::uint32_t)>& remap) {
    remap_section_symbols(table, [&](std::uint32_t o, std::uint16_t s, std::uint32_t value)
                                     -> std::optional<std::uint32_t> {
        if (o != object || s != section) {
            return std::nullopt;
        }
        return remap(value);
    });
}

void remap_section_symbols(LinkSymbolTable& table, const SectionValueRemap& remap) {
    for_each_definition(table, [&](SymDef& def) {
        if (def.kind != LinkSymbolKind::Section) {
            return;
        }
        // The callback sees the old value of each copy separately, so it must give the same answer
        // for the same input or the copies drift apart.
        if (auto value = remap(def.object, def.home_section, def.value)) {
            def.value = *value;
        }
    });
}

// With `offset` 8, values 4, 8 and 12 become 4, 10 and 14. The comparison uses the values as
// earlier calls left them, so `offset` must count earlier growth too.
void shift_symbols_after(LinkSymbolTable& table, std::uint32_t object, std::uint16_t section,
                         std::uint32_t offset) {
    for_each_definition(table, [&](SymDef& def) {
        if (def.object == object && def.kind == LinkSymbolKind::Section &&
            def.home_section == section && def.value >= offset) {
            def.value += 2;
        }
    });
}

} // namespace link_core
