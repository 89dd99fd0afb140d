/*
 * Cuts one object's sections into pieces, and redirects global names that lead to bare jump stubs.
 * In the cutting pass each old section leaves a SplitEntry in a map, and symbols and relocations
 * then find their new place by looking up their old section there. The folding pass leaves the
 * objects unchanged, gathers aliases from the symbol table as it stands, and writes the table in a
 * second loop. It tests whole sections, so a stub inside a larger section is recognised only once
 * cutting has given it a piece of its own.
 */
#include "link-core/src/thunks.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace link_core {

namespace {

// A stub is at most this long: a JMP with an absolute long target and slack.
constexpr std::uint32_t largest_thunk = 10;

// Piece i of an old section has index first_piece + i in the new object. Entries stay in old
// section order, because the old section number indexes the map.
struct SplitEntry {
    std::size_t first_piece = 0;
    std::vector<std::uint32_t> cuts;
};

// The result is sorted, free of duplicates, and runs from 0 to size. Size 12 with globals at 8, 4
// and 4 gives {0, 4, 8, 12}; size 0 gives just {0}, as both ends merge.
std::vector<std::uint32_t> cut_list(const LinkObject& object, std::uint16_t section,
                                    std::uint32_t size) {
    std::vector<std::uint32_t> cuts = {0};
    for (const LinkSymbol& symbol : object.symbols) {
        if (symbol.binding == SymbolBinding::Global && symbol.kind == LinkSymbolKind::Section &&
            symbol.section == section && symbol.value != 0 && symbol.value < size) {
            cuts.push_back(symbol.value);
        }
    }
    cuts.push_back(size);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

// Moves a section-relative position (a symbol value or a relocation offset)
// to the piece that holds it.
std::pair<std::uint16_t, std::uint32_t> move_to_piece(const SplitEntry& entry,
                                                      std::uint32_t offset) {
    const std::size_t piece = find_piece(entry.cuts, offset);
    // The cast loses nothing, because split_sections_at_globals turns back before moving anything
    // when the piece count reaches no_section. With first_piece 5 and cuts {0, 4, 8, 12}, offset
    // 10 becomes section 7, offset 2.
    return {static_cast<std::uint16_t>(entry.first_piece + piece), offset - entry.cuts[piece]};
}

struct ThunkAlias {
    std::string_view name;
    SymDef def;
};

bool is_jump_stub(const LinkObject& object, std::uint16_t s, const LinkReloc*& only) {
    const LinkSection& section = object.sections[s];
    // Asking for two data bytes rejects storage without contents and keeps the opcode reads below
    // inside the span.
    if (section.size > largest_thunk || section.data.size() < 2) {
        return false;
    }
    only = nullptr;
    for (const LinkReloc& reloc : object.relocs) {
        if (reloc.section != s) continue;
        if (only != nullptr) return false;
        only = &reloc;
    }
    // A stub to `target + 4` goes somewhere else than `target`: only a
    // relocation without addend names the whole destination.
    if (only == nullptr || only->offset != 2 || only->addend != 0) {
        return false;
    }
    // BRA.W counts its displacement from the word after the opcode, which is offset 2, where the
    // relocation sits, so a Pc16 with addend 0 lands exactly on the symbol. JMP holds its 32-bit
    // target at the same offset.
    const bool bra_w = only->kind == RelocType::Pc16 && section.data[0] == 0x60 &&
                       section.data[1] == 0x00;
    const bool jmp_l = only->kind == RelocType::Abs32 && section.data[0] == 0x4E &&
                       section.data[1] == 0xF9;
    if (!bra_w && !jmp_l) {
        return false;
    }
    // Left alone when the rest of its own object reaches it through a
    // section-local symbol.
    for (const LinkReloc& reloc : object.relocs) {
        if (reloc.section == s || reloc.symbol >= object.symbols.size()) continue;
        const LinkSymbol& symbol = object.symbols[reloc.symbol];
        if (symbol.kind == LinkSymbolKind::Section && symbol.section == s) return false;
    }
    return true;
}

} // namespace

std::size_t find_piece(std::span<const std::uint32_t> cuts, std::uint32_t offset) {
    if (cuts.size() < 2) {
        return 0;
    }
    // With cuts {0, 4, 8, 12}, offset 4 stops at the 8 and yields piece 1; offset 12 runs to the
    // end and yields 3, which the min lowers to 2.
    const auto after = std::upper_bound(cuts.begin(), cuts.end(), offset);
    const std::size_t last_not_above = after == cuts.begin() ? 0 : static_cast<std::size_t>(after - cuts.begin()) - 1;
    return std::min(last_not_above, cuts.size() - 2);
}

LinkObject split_sections_at_globals(const LinkObject& object) {
    LinkObject split;
    split.name = object.name;
    split.entry = object.entry;
    split.object_type = object.object_type;
    std::vector<SplitEntry> map;
    map.reserve(object.sections.size());
    for (std::size_t s = 0; s < object.sections.size(); ++s) {
        const LinkSection& old = object.sections[s];
        SplitEntry entry;
        entry.first_piece = split.sections.size();
        entry.cuts = cut_list(object, static_cast<std::uint16_t>(s), old.size);
        // Without a cut inside, the section goes over whole, and its positions map to piece 0 at
        // the same offset.
        if (entry.cuts.size() < 3) {
            split.sections.push_back(old);
        } else {
            for (std::size_t i = 0; i + 1 < entry.cuts.size(); ++i) {
                const std::uint32_t start = entry.cuts[i];
                const std::uint32_t end = entry.cuts[i + 1];
                LinkSection piece = old;
                // Contents can be shorter than the size, as in .bss. Clamping both ends gives such
                // a piece an empty span, while its size still comes from the cuts.
                const std::size_t from = std::min<std::size_t>(start, old.data.size());
                const std::size_t to = std::min<std::size_t>(end, old.data.size());
                piece.data = old.data.subspan(from, to - from);
                piece.size = end - start;
                // Only the first piece keeps the alignment. A second piece cut at 6 with alignment
                // 4 would ask to start at 8 and tear a gap into code that was contiguous.
                piece.align = i == 0 ? old.align : 1;
                piece.address = old.address + start;
                piece.file_offset = old.file_offset + start;
                split.sections.push_back(piece);
            }
        }
        map.push_back(std::move(entry));
    }
    // A piece index beyond what a 16-bit section field holds cannot be
    // expressed; such an object keeps its sections whole.
    if (split.sections.size() >= no_section) {
        return object;
    }

    split.symbols = object.symbols;
    for (LinkSymbol& symbol : split.symbols) {
        // Symbols whose section is not in the map, such as those at no_section, stay as they are.
        if (symbol.kind == LinkSymbolKind::Section && symbol.section < map.size()) {
            std::tie(symbol.section, symbol.value) = move_to_piece(map[symbol.section], symbol.value);
        }
    }
    split.relocs = object.relocs;
    for (LinkReloc& reloc : split.relocs) {
        if (reloc.section < map.size()) {
            std::tie(reloc.section, reloc.offset) = move_to_piece(map[reloc.section], reloc.offset);
        }
    }
    return split;
}

// If a is a stub to b and b a stub to c, a takes the definition b had while gathering, which is
// b's stub, and b takes that of c.
void fold_jump_thunks(std::span<const LinkObject> objects, LinkSymbolTable& table) {
    std::vector<ThunkAlias> aliases;
    for (const LinkObject& object : objects) {
        for (std::size_t si = 0; si < object.sections.size(); ++si) {
            const auto s = static_cast<std::uint16_t>(si);
            const LinkReloc* jump = nullptr;
            if (!is_jump_stub(object, s, jump)) {
                continue;
            }
            const auto stub = std::find_if(object.symbols.begin(), object.symbols.end(),
                                           [s](const LinkSymbol& symbol) {
                                               return symbol.binding == SymbolBinding::Global &&
                                                      symbol.kind == LinkSymbolKind::Section &&
                                                      symbol.section == s && symbol.value == 0;
                                           });
            if (stub == object.symbols.end() || jump->symbol >= object.symbols.size()) {
                continue;
            }
            const LinkSymbol& destination = object.symbols[jump->symbol];
            // The lookup below gets a name and no object, so a local destination could be mistaken
            // for a global of the same name.
            const bool qualifies =
                destination.kind == LinkSymbolKind::Undefined ||
                destination.kind == LinkSymbolKind::Common ||
                (destination.kind == LinkSymbolKind::Section &&
                 destination.binding == SymbolBinding::Global);
            if (!qualifies || destination.name == stub->name) {
                continue;
            }
            // A common has no address yet (its storage comes later, or from
            // the linker that reads an ELF output): the stub stays.
            const std::optional<SymDef> def = resolve_symbol(table, destination.name);
            if (def && def->kind != LinkSymbolKind::Absolute &&
                def->kind != LinkSymbolKind::AbsoluteData && def->kind != LinkSymbolKind::Common) {
                aliases.push_back({stub->name, *def});
            }
        }
    }
    for (const ThunkAlias& alias : aliases) {
        auto it = table.globals.find(alias.name);
        if (it == table.globals.end()) continue;
        SymDef& def = it->second;
        // Only the fields that say where the name leads are replaced; the entry keeps its own
        // binding.
        def.kind = alias.def.kind;
        def.section = alias.def.section;
        def.value = alias.def.value;
        def.object = alias.def.object;
        def.home_section = alias.def.home_section;
    }
}

} // namespace link_core
