/*
 * Finds the sections to keep by walking a graph whose edges run from the section holding a
 * relocation to the section it refers to. The edges are built once for the whole link, the roots
 * come from the entry point and optionally the constructor names, and a breadth-first walk
 * collects what they reach. Indices of target sections are checked during the walk, not when the
 * edges are made.
 */
#include "link-core/src/reachability.hpp"

#include <deque>
#include <unordered_map>
#include <vector>

#include "link-core/src/constructors.hpp"

namespace link_core {

namespace {

using EdgeMap = std::unordered_map<SectionRef, std::vector<SectionRef>, SectionRefHash>;

EdgeMap section_edges(std::span<const LinkObject> objects, const LinkSymbolTable& table) {
    EdgeMap edges;
    for (std::uint32_t i = 0; i < objects.size(); ++i) {
        const LinkObject& object = objects[i];
        for (const LinkReloc& reloc : object.relocs) {
            if (reloc.symbol >= object.symbols.size()) {
                continue;
            }
            const SectionRef from{i, reloc.section};
            const LinkSymbol& symbol = object.symbols[reloc.symbol];
            // A symbol that binds by name takes the undefined path even if its own object defines
            // it, because the table may have chosen another object's definition, and that one's
            // section has to stay live.
            switch (binds_by_name(symbol) ? LinkSymbolKind::Undefined : symbol.kind) {
            case LinkSymbolKind::Undefined:
            case LinkSymbolKind::Common:
                if (const std::optional<SymDef> def = resolve_symbol(table, symbol.name);
                    def && def->home_section != no_section) {
                    const SectionRef to{def->object, def->home_section};
                    // A self-reference adds nothing, as a section is already live when its edges
                    // are followed.
                    if (!(to == from)) edges[from].push_back(to);
                }
                break;
            case LinkSymbolKind::Section:
                if (symbol.section != reloc.section) {
                    edges[from].push_back({i, symbol.section});
                }
                break;
            case LinkSymbolKind::Absolute:
            case LinkSymbolKind::AbsoluteData:
                break;
            }
        }
    }
    return edges;
}

std::optional<SectionRef> entry_root(std::span<const LinkObject> objects,
                                     const LinkSymbolTable& table,
                                     std::optional<std::string_view> entry_name) {
    std::optional<SymDef> def;
    if (entry_name) {
        def = resolve_symbol(table, *entry_name);
    } else {
        def = resolve_symbol(table, "_start");
        if (!def) def = resolve_symbol(table, "__start");
    }
    // A definition without a home section offers nothing to mark, so it is treated like a missing
    // one and the search goes on to the text sections of object 0.
    if (def && def->home_section != no_section) {
        return SectionRef{def->object, def->home_section};
    }
    if (objects.empty()) {
        return std::nullopt;
    }
    const std::vector<LinkSection>& sections = objects.front().sections;
    for (std::uint32_t s = 0; s < sections.size(); ++s) {
        if (sections[s].section_class == SectionClass::Text) return SectionRef{0, s};
    }
    return std::nullopt;
}

} // namespace

SectionSet mark_live_sections(std::span<const LinkObject> objects, const LinkSymbolTable& table,
                              std::optional<std::string_view> entry_name, bool keep_constructors) {
    const EdgeMap edges = section_edges(objects, table);
    std::vector<SectionRef> roots;
    if (const std::optional<SectionRef> root = entry_root(objects, table, entry_name)) {
        roots.push_back(*root);
    }
    if (keep_constructors) {
        for (const SymDefMap* map : {&table.globals, &table.weaks}) {
            for (const auto& [name, def] : *map) {
                if ((is_init_name(name) || is_exit_name(name)) && def.home_section != no_section) {
                    roots.push_back({def.object, def.home_section});
                }
            }
        }
    }

    SectionSet live;
    std::deque<SectionRef> queue;
    // The insertion into live doubles as the visited test, so a section is queued at most once and
    // cycles end: when two sections refer to each other, the second arrival at the first one
    // inserts nothing.
    auto reach = [&](const SectionRef& ref) {
        if (ref.object < objects.size() && ref.section < objects[ref.object].sections.size() &&
            live.insert(ref).second) {
            queue.push_back(ref);
        }
    };
    for (const SectionRef& root : roots) reach(root);
    while (!queue.empty()) {
        const SectionRef from = queue.front();
        queue.pop_front();
        if (auto it = edges.find(from); it != edges.end()) {
            for (const SectionRef& to : it->second) reach(to);
        }
    }
    return live;
}

} // namespace link_core
