/*
 * Renders a finished layout as text in two blocks, one line per placement and then one line per
 * symbol. Symbols from the global and weak maps, and on request the locals, are first gathered
 * into one list, because the sort by address has to run across these sources together. Layout and
 * table are only read, and both must belong to the same link as the placement index.
 */
#include "link-core/src/output/section_map.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace link_core {

namespace {

struct MapSymbol {
    char letter = 'A';
    std::uint32_t address = 0;
    std::string_view name;
};

// The letter tells the symbol's class and its case tells the binding: 'T' is a global text symbol,
// 't' a text symbol that is not global.
char map_class_letter(SymbolClass symbol_class, bool global) {
    char letter = 'A';
    switch (symbol_class) {
    case SymbolClass::Text: letter = 'T'; break;
    case SymbolClass::Data: letter = 'D'; break;
    case SymbolClass::Bss: letter = 'B'; break;
    case SymbolClass::Absolute:
    case SymbolClass::AbsoluteData: letter = 'A'; break;
    }
    return global ? letter : static_cast<char>(letter - 'A' + 'a');
}

} // namespace

std::string render_section_map(std::span<const LinkObject> objects, const SectionLayout& layout,
                               const LinkSymbolTable& table, const PlacementIndex& index,
                               bool include_locals) {
    std::string text = "Section mapping:\n";
    for (const Placement& p : layout.placements) {
        // Object indices are checked here because the line prints the name of the object.
        if (p.object >= objects.size()) {
            continue;
        }
        const LinkObject& object = objects[p.object];
        const std::string_view name =
            p.section < object.sections.size() ? object.sections[p.section].name : "?";
        text += fmt::format("  {:<8}  0x{:08x}  0x{:08x}  [{}]\n", name,
                            placement_start(layout, p), p.size, object.name);
    }
    text += "\nSymbol values:\n";

    std::vector<MapSymbol> symbols;
    for (const SymDefMap* map : {&table.globals, &table.weaks}) {
        for (const auto& [name, def] : *map) {
            const bool absolute =
                def.kind == LinkSymbolKind::Absolute || def.kind == LinkSymbolKind::AbsoluteData;
            // A section definition has an address only if its section got a placement; a null
            // answer leaves it out of the map.
            const bool placed = def.kind == LinkSymbolKind::Section &&
                                find_placement(index, {def.object, def.home_section}) != nullptr;
            // Commons get storage only for the executable; the map lists
            // what the inputs defined.
            const bool common_storage =
                placed && objects[def.object].name == common_storage_object_name;
            if ((!absolute && !placed) || common_storage) {
                continue;
            }
            const auto [address, symbol_class] = symbol_address(def, layout, index);
            symbols.push_back({map_class_letter(symbol_class, def.binding == SymbolBinding::Global),
                               address, name});
        }
    }
    if (include_locals) {
        for (const PlacedSymbol& local : placed_symbols(table.locals, layout, index)) {
            symbols.push_back({map_class_letter(local.symbol_class, false), local.address,
                               local.name});
        }
    }
    // Symbols with equal address and name keep the order of gathering: the globals map, then the
    // weaks, then the locals.
    std::stable_sort(symbols.begin(), symbols.end(), [](const MapSymbol& a, const MapSymbol& b) {
        return a.address != b.address ? a.address < b.address : a.name < b.name;
    });
    for (const MapSymbol& symbol : symbols) {
        text += fmt::format("  {:08x}  {}  {}\n", symbol.address, symbol.letter, symbol.name);
    }
    return text;
}

} // namespace link_core
