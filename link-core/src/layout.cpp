/*
 * Assigns addresses to the sections of a link and answers address questions about the result.
 * Sections are first placed relative to their own text, data or bss segment, then the segments are
 * laid one after another; compute_layout applies the entry section, the base, fixed addresses and
 * the tag on top, in that order. Placements stay in object and section order even where their
 * addresses do not, because the placement index finds them by binary search. Symbol and relocation
 * addresses, symbol lists and the small-data base are then derived from the finished layout, so an
 * index or address taken earlier would be stale after a change.
 */
#include "link-core/src/layout.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace link_core {

namespace {

constexpr std::uint32_t max_address = std::numeric_limits<std::uint32_t>::max();

// Sections of class Other share the text segment, so they count toward text_size and move with the
// text.
PlacementKind kind_of(SectionClass section_class) {
    switch (section_class) {
    case SectionClass::Data: return PlacementKind::Data;
    case SectionClass::Bss: return PlacementKind::Bss;
    case SectionClass::Text:
    case SectionClass::Other: break;
    }
    return PlacementKind::Text;
}

SymbolClass class_of(PlacementKind kind) {
    switch (kind) {
    case PlacementKind::Data: return SymbolClass::Data;
    case PlacementKind::Bss: return SymbolClass::Bss;
    case PlacementKind::Text: break;
    }
    return SymbolClass::Text;
}

// The largest alignment of the placements of one kind; 0 when there are none.
std::uint32_t largest_align(std::span<const Placement> placements, PlacementKind kind) {
    // Starting from 0 lets callers tell "none of this kind" from a real alignment, which
    // layout_sections keeps at 1 or more.
    std::uint32_t largest = 0;
    for (const Placement& p : placements) {
        if (p.kind == kind) {
            largest = std::max(largest, p.align);
        }
    }
    return largest;
}

// Reads layout.placements, so these must be filled in before the segment start is computed. The
// result is at least 2 even without data sections.
std::uint32_t data_segment_alignment(const SectionLayout& layout) {
    return std::max<std::uint32_t>(largest_align(layout.placements, PlacementKind::Data), 2);
}

// The caller's floor can raise the alignment above what the sections ask for: sections aligned to
// 2 with a floor of 4 give 4.
std::uint32_t bss_segment_alignment(const SectionLayout& layout, std::uint32_t floor) {
    const std::uint32_t largest =
        std::max<std::uint32_t>(largest_align(layout.placements, PlacementKind::Bss), 1);
    return std::max({largest, floor, std::uint32_t{2}});
}

std::uint32_t segment_start(const SectionLayout& layout, PlacementKind kind) {
    switch (kind) {
    case PlacementKind::Data: return layout.data_start;
    case PlacementKind::Bss: return layout.bss_start;
    case PlacementKind::Text: break;
    }
    // Text begins at the base itself; the result is an offset from the base, not an absolute
    // address.
    return 0;
}

// Working record for one kept section. The position of a slot in the list ties it to its entry in
// addresses and, later, to its placement.
struct SectionSlot {
    std::string_view name;
    std::uint32_t object = 0;
    std::uint32_t section = 0;
    std::uint32_t alignment = 1;
    std::uint32_t size = 0;
    PlacementKind kind = PlacementKind::Text;
};

} // namespace

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    // The comparison is rearranged so that it cannot overflow itself: for 0xFFFFFFF0 + 0x20 the
    // limit is 0xFFFFFFDF, which a exceeds, so the result is 0xFFFFFFFF.
    return a > max_address - b ? max_address : a + b;
}

std::uint32_t align_up(std::uint32_t x, std::uint32_t a) {
    if (a < 2) {
        return x;
    }
    // Powers of two take the mask, other alignments the remainder: 10 aligned to 8 has rest 2 and
    // gives 16, and 10 aligned to 6 has rest 4 and gives 12.
    const std::uint32_t rest = std::has_single_bit(a) ? (x & (a - 1)) : x % a;
    if (rest == 0) {
        return x;
    }
    const std::uint32_t step = a - rest;
    // 0xFFFFFFFE aligned to 4 needs a step of 2, which no longer fits, so the result is 0xFFFFFFFF
    // and not a wrapped 0.
    return x > max_address - step ? max_address : x + step;
}

std::uint32_t largest_data_align(std::span<const Placement> placements) {
    return largest_align(placements, PlacementKind::Data);
}

std::uint32_t largest_bss_align(std::span<const Placement> placements) {
    return largest_align(placements, PlacementKind::Bss);
}

std::uint32_t largest_data_align(const SectionLayout& layout) {
    return largest_data_align(layout.placements);
}

std::uint32_t largest_bss_align(const SectionLayout& layout) {
    return largest_bss_align(layout.placements);
}

SectionLayout layout_all_sections(std::span<const LinkObject> objects, std::uint32_t min_align,
                                  std::uint32_t bss_align_floor) {
    // A null discard set keeps every section, and the empty override map leaves the sizes as the
    // objects state them.
    return layout_sections(objects, min_align, bss_align_floor, nullptr, {}, false);
}

SectionLayout layout_kept_sections(std::span<const LinkObject> objects, std::uint32_t min_align,
                                   std::uint32_t bss_align_floor, const SectionSet* discarded) {
    return layout_sections(objects, min_align, bss_align_floor, discarded, {}, false);
}

SectionLayout layout_all_sections_default(std::span<const LinkObject> objects,
                                          std::uint32_t min_align) {
    return layout_all_sections(objects, min_align, 4);
}

SectionLayout layout_kept_sections_default(std::span<const LinkObject> objects,
                                           std::uint32_t min_align, const SectionSet* discarded) {
    return layout_kept_sections(objects, min_align, 4, discarded);
}

SectionLayout layout_sections(std::span<const LinkObject> objects, std::uint32_t min_align,
                              std::uint32_t bss_align_floor, const SectionSet* discarded,
                              const SizeOverrides& overrides, bool small_data) {
    std::vector<SectionSlot> slots;
    for (std::uint32_t k = 0; k < objects.size(); ++k) {
        const LinkObject& object = objects[k];
        for (std::uint32_t s = 0; s < object.sections.size(); ++s) {
            const SectionRef ref{k, s};
            // Dropped sections get no slot and therefore no placement, which is how find_placement
            // later reports them as absent.
            if (discarded != nullptr && discarded->contains(ref)) {
                continue;
            }
            const LinkSection& section = object.sections[s];
            SectionSlot slot;
            slot.name = section.name;
            slot.object = k;
            slot.section = s;
            // The 1 guards against a section and a minimum that both state 0, so a placement's
            // alignment is never 0.
            slot.alignment = std::max({section.align, min_align, std::uint32_t{1}});
            auto override_size = overrides.find(ref);
            // An override replaces the section's own size for everything that follows it in the
            // segment, and it is the size recorded in the placement.
            slot.size = override_size != overrides.end() ? override_size->second : section.size;
            slot.kind = kind_of(section.section_class);
            slots.push_back(slot);
        }
    }

    // Placement order within each kind; small data gathers around the
    // boundary between data and bss.
    std::vector<std::uint32_t> addresses(slots.size(), 0);
    // One running end per segment, indexed by the numeric value of PlacementKind, so the enum
    // values must stay 0, 1 and 2.
    std::uint32_t cursors[3] = {0, 0, 0};
    // Gives addresses to the slots of one kind that the filter accepts, continuing from where the
    // previous pass over that kind stopped. Sizes 6 and 4 with alignment 4 land at 0 and 8 and
    // leave the cursor at 12.
    auto place_where = [&](PlacementKind kind, auto&& wanted) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const SectionSlot& slot = slots[i];
            if (slot.kind != kind || !wanted(slot)) {
                continue;
            }
            std::uint32_t& cursor = cursors[static_cast<std::size_t>(kind)];
            cursor = align_up(cursor, slot.alignment);
            addresses[i] = cursor;
            cursor = saturating_add(cursor, slot.size);
        }
    };
    auto any = [](const SectionSlot&) { return true; };
    auto small = [](const SectionSlot& slot) { return is_small_data_section(slot.name); };
    auto not_small = [](const SectionSlot& slot) { return !is_small_data_section(slot.name); };
    place_where(PlacementKind::Text, any);
    // The two filters of each kind are complements, so each slot is placed exactly once. Small
    // data ends the data segment and starts the bss segment, which keeps its span short for a
    // single base register.
    if (small_data) {
        place_where(PlacementKind::Data, not_small);
        place_where(PlacementKind::Data, small);
        place_where(PlacementKind::Bss, small);
        place_where(PlacementKind::Bss, not_small);
    } else {
        place_where(PlacementKind::Data, any);
        place_where(PlacementKind::Bss, any);
    }

    SectionLayout layout;
    layout.placements.reserve(slots.size());
    // Placements follow slot order, not address order; find_placement needs the sections of an
    // object to be ascending.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const SectionSlot& slot = slots[i];
        layout.placements.push_back(
            {slot.object, slot.section, addresses[i], slot.size, slot.alignment, slot.kind});
    }
    layout.text_size = cursors[0];
    layout.data_size = cursors[1];
    layout.bss_size = cursors[2];
    // Section addresses are relative to the segment, so the segment start has to honour the
    // strictest alignment inside it. With a text size of 10 and a largest data alignment of 8,
    // data starts at 16.
    layout.data_start = align_up(layout.text_size, data_segment_alignment(layout));
    layout.bss_start = saturating_add(layout.data_start, layout.data_size);
    // Without bss there is nothing to align, so bss_start is exactly the end of the data.
    // Otherwise data ending at 21 with an alignment of 4 puts bss at 24.
    if (layout.bss_size != 0) {
        layout.bss_start = align_up(layout.bss_start, bss_segment_alignment(layout, bss_align_floor));
    }
    return layout;
}

void place_entry_first(SectionLayout& layout, SectionRef entry, std::uint32_t bss_align_floor) {
    // Pointers into layout.placements let the text be reordered for addressing while the vector
    // keeps its order. They stay valid because nothing is added or removed here.
    std::vector<Placement*> text;
    for (Placement& p : layout.placements) {
        if (p.kind == PlacementKind::Text) {
            text.push_back(&p);
        }
    }
    auto found = std::find_if(text.begin(), text.end(), [&entry](const Placement* p) {
        return p->object == entry.object && p->section == entry.section;
    });
    // An entry section that was dropped, or that is not text, leaves the layout untouched.
    if (found == text.end()) {
        return;
    }
    std::uint32_t low = max_address;
    for (const Placement* p : text) {
        low = std::min(low, p->address);
    }
    // Empty sections ahead of the entry take no bytes, so an entry already at the lowest address
    // counts as first and no address changes.
    if ((*found)->address == low &&
        std::all_of(text.begin(), found, [](const Placement* p) { return p->size == 0; })) {
        return;
    }
    // Moves the entry's pointer to the front and shifts those before it back by one, so the other
    // sections keep their relative order.
    std::rotate(text.begin(), found, found + 1);
    std::uint32_t cursor = low;
    for (Placement* p : text) {
        cursor = align_up(cursor, p->align);
        p->address = cursor;
        cursor = saturating_add(cursor, p->size);
    }
    // Reordering can change the padding and with it the text size: A (size 6, align 4) before the
    // entry (size 2, align 2) ends at 8, but the entry first puts A at 4 and ends at 10. The later
    // segments must then move as well.
    if (cursor != layout.text_size) {
        layout.text_size = cursor;
        layout.data_start = align_up(layout.text_size, data_segment_alignment(layout));
        layout.bss_start = saturating_add(layout.data_start, layout.data_size);
        const std::uint32_t bss_align =
            std::max(std::max<std::uint32_t>(largest_align(layout.placements, PlacementKind::Bss), 1),
                     bss_align_floor);
        if (bss_align > 1 && layout.bss_size != 0) {
            layout.bss_start = align_up(layout.bss_start, bss_align);
        }
    }
}

SectionLayout compute_layout(std::span<const LinkObject> objects, const LayoutConfig& config,
                             const SectionSet* discarded, const SizeOverrides& overrides) {
    SectionLayout layout = layout_sections(objects, config.min_align, config.bss_align_floor,
                                           discarded, overrides, config.small_data);
    // This runs before the fixed addresses are applied, because it may recompute both segment
    // starts and would overwrite them.
    if (config.entry_section) {
        place_entry_first(layout, *config.entry_section, config.bss_align_floor);
    }
    layout.base = config.base;
    if (config.data_address) {
        layout.data_start = *config.data_address;
    }
    if (config.bss_address) {
        layout.bss_start = *config.bss_address;
    }
    // Reserves tag_shift bytes ahead of the text by moving its placements up. Data and bss
    // placements are relative to their segments, so for them a new segment start is enough.
    if (config.tag) {
        for (Placement& p : layout.placements) {
            if (p.kind == PlacementKind::Text) {
                p.address = saturating_add(p.address, config.tag_shift);
            }
        }
        layout.text_size = saturating_add(layout.text_size, config.tag_shift);
        // A fixed data address wins over the recomputed one. With a text of 10 bytes, a shift of 6
        // and a data alignment of 4, the computed start is 16.
        if (!config.data_address) {
            layout.data_start = align_up(layout.text_size, data_segment_alignment(layout));
        }
        if (!config.bss_address) {
            layout.bss_start =
                align_up(saturating_add(layout.data_start, layout.data_size),
                         bss_segment_alignment(layout, config.bss_align_floor));
        }
    }
    return layout;
}

PlacementIndex build_placement_index(std::span<const Placement> placements,
                                     std::uint32_t object_count) {
    constexpr std::uint32_t unset = std::numeric_limits<std::uint32_t>::max();
    PlacementIndex index;
    // The index borrows the placements, so the layout they belong to must outlive it and must not
    // reallocate them.
    index.placements = placements;
    index.starts.assign(std::size_t{object_count} + 1, unset);
    for (std::uint32_t i = 0; i < placements.size(); ++i) {
        const std::uint32_t object = placements[i].object;
        // Records the first placement of each object; objects outside the count are ignored. The
        // result is right only if each object's placements are contiguous.
        if (object < object_count && index.starts[object] == unset) {
            index.starts[object] = i;
        }
    }
    index.starts[object_count] = static_cast<std::uint32_t>(placements.size());
    // Walking backwards gives an object without placements the start of the next one, hence an
    // empty run. Placements of objects 0, 0 and 2 with a count of 3 give starts 0, 2, 2, 3.
    for (std::uint32_t k = object_count; k-- > 0;) {
        if (index.starts[k] == unset) {
            index.starts[k] = index.starts[k + 1];
        }
    }
    return index;
}

const Placement* find_placement(const PlacementIndex& index, SectionRef ref) {
    // Widening before the addition keeps the largest object number from wrapping to 0. The test
    // also covers an index that was never built, whose starts are empty.
    if (std::size_t{ref.object} + 1 >= index.starts.size()) {
        return nullptr;
    }
    const auto first = index.placements.begin() + index.starts[ref.object];
    const auto last = index.placements.begin() + index.starts[ref.object + 1];
    // Within an object the placements follow the section order.
    auto it = std::lower_bound(first, last, ref.section, [](const Placement& p, std::uint32_t s) {
        return p.section < s;
    });
    // The search stops at the first section number not below the wanted one, so for a dropped
    // section it can land on a later one; the equality test rejects that.
    return it != last && it->section == ref.section ? &*it : nullptr;
}

std::uint32_t placement_start(const SectionLayout& layout, const Placement& placement) {
    // Adds the base, the segment's offset and the placement's offset: base 0x1000, data start 0x10
    // and address 4 give 0x1014.
    return saturating_add(saturating_add(layout.base, segment_start(layout, placement.kind)),
                          placement.address);
}

std::pair<std::uint32_t, SymbolClass> symbol_address(const SymDef& def,
                                                     const SectionLayout& layout,
                                                     const PlacementIndex& index) {
    switch (def.kind) {
    case LinkSymbolKind::Absolute: return {def.value, SymbolClass::Absolute};
    case LinkSymbolKind::AbsoluteData: return {def.value, SymbolClass::AbsoluteData};
    case LinkSymbolKind::Section:
        // A section symbol's value is an offset into its section. If the section was not placed,
        // the bare value is returned as Absolute, so callers that care must check the placement
        // first.
        if (const Placement* p = find_placement(index, {def.object, def.section})) {
            return {saturating_add(placement_start(layout, *p), def.value), class_of(p->kind)};
        }
        return {def.value, SymbolClass::Absolute};
    case LinkSymbolKind::Undefined:
    case LinkSymbolKind::Common: break;
    }
    return {def.value, SymbolClass::Absolute};
}

namespace {

// Reduces a definition to an address and whether it is absolute. A section symbol stays
// non-absolute here even when its section was not placed.
TargetAddress definition_address(const SymDef& def, const SectionLayout& layout,
                                 const PlacementIndex& index) {
    switch (def.kind) {
    case LinkSymbolKind::Absolute:
    case LinkSymbolKind::AbsoluteData: return {def.value, true};
    case LinkSymbolKind::Section: return {symbol_address(def, layout, index).first, false};
    default: return {def.value, false};
    }
}

} // namespace

TargetAddress relocation_target_address(const LinkSymbol& symbol, const LinkSymbolTable& table,
                                        const SectionLayout& layout, const PlacementIndex& index,
                                        std::uint32_t object_index) {
    // For a symbol that binds by name the table's definition is preferred to the object's own;
    // without one, the symbol's own kind decides below.
    if (binds_by_name(symbol)) {
        if (const std::optional<SymDef> def = resolve_symbol(table, symbol.name)) {
            return definition_address(*def, layout, index);
        }
    }
    switch (symbol.kind) {
    case LinkSymbolKind::Absolute:
    case LinkSymbolKind::AbsoluteData: return {symbol.value, true};
    case LinkSymbolKind::Section: {
        // The section number is local to the object, so it is paired with object_index to form the
        // lookup key.
        const Placement* p = find_placement(index, {object_index, symbol.section});
        return {p != nullptr ? saturating_add(placement_start(layout, *p), symbol.value)
                             : symbol.value,
                false};
    }
    case LinkSymbolKind::Undefined:
    case LinkSymbolKind::Common: break;
    }
    // Undefined and common symbols have no address of their own and depend on the table. An
    // unresolved name gives address 0, marked as not absolute, with no error raised here.
    const std::optional<SymDef> def = resolve_symbol(table, symbol.name);
    if (!def) {
        return {0, false};
    }
    return definition_address(*def, layout, index);
}

std::vector<PlacedSymbol> placed_symbols(std::span<const SymbolEntry> entries,
                                         const SectionLayout& layout, const PlacementIndex& index) {
    struct Seen {
        std::size_t operator()(const std::pair<std::string_view, std::uint32_t>& key) const {
            // Mixing the address into the hash spreads entries that share a name but have
            // different addresses.
            return std::hash<std::string_view>{}(key.first) ^ (std::size_t{key.second} * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_set<std::pair<std::string_view, std::uint32_t>, Seen> seen;
    std::vector<PlacedSymbol> placed;
    for (const SymbolEntry& entry : entries) {
        // Entries of dropped sections are skipped up front, because symbol_address would otherwise
        // pass them off as absolute.
        if (entry.def.kind == LinkSymbolKind::Section &&
            find_placement(index, {entry.def.object, entry.def.section}) == nullptr) {
            continue;
        }
        const auto [address, symbol_class] = symbol_address(entry.def, layout, index);
        // Repeats are judged by name and address together: the same name at two addresses is
        // listed twice, and the first entry of a repeated pair decides the class.
        if (!seen.insert({entry.name, address}).second) {
            continue;
        }
        placed.push_back({entry.name, address, symbol_class});
    }
    return placed;
}

// Zero-size placements are included; choose_sda_base, which takes pairs of this shape, skips them
// itself.
std::vector<std::pair<std::uint32_t, std::uint32_t>> placed_extents(const SectionLayout& layout) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> extents;
    extents.reserve(layout.placements.size());
    for (const Placement& p : layout.placements) {
        extents.emplace_back(placement_start(layout, p), p.size);
    }
    return extents;
}

bool is_small_data_section(std::string_view name) {
    // The trailing dot in the prefixes keeps the match exact: ".sdata.x" counts as small data,
    // ".sdata2" does not.
    return name == ".sbss" || name == ".sdata" || name.starts_with(".sbss.") ||
           name.starts_with(".sdata.");
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> small_data_span(
    const SectionLayout& layout, std::span<const LinkObject> objects) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> span;
    for (const Placement& p : layout.placements) {
        // A placement has no name, so the name comes from the object list, which must be the one
        // the layout was made from. Placements that do not fit the list are skipped.
        if (p.object >= objects.size() || p.section >= objects[p.object].sections.size() ||
            !is_small_data_section(objects[p.object].sections[p.section].name)) {
            continue;
        }
        const std::uint32_t start = placement_start(layout, p);
        // The end is exclusive. An empty section still contributes its start, so the span can be
        // empty yet present.
        const std::uint32_t end = saturating_add(start, p.size);
        if (!span) {
            span.emplace(start, end);
        } else {
            span->first = std::min(span->first, start);
            span->second = std::max(span->second, end);
        }
    }
    return span;
}

std::expected<std::uint32_t, SdaBaseError> choose_sda_base(
    std::uint32_t low, std::uint32_t high,
    std::span<const std::pair<std::uint32_t, std::uint32_t>> spans) {
    // A displacement runs from -0x8000 to 0x7FFF. The lower bound lets the base reach high itself
    // and the upper bound lets it reach low, so a window of up to 0xFFFF bytes fits. For 0x10000
    // to 0x20000 the bounds are 0x18001 and 0x18000, which is too wide.
    const std::uint32_t min_base = high < 0x7FFF ? 0 : high - 0x7FFF;
    const std::uint32_t max_base = saturating_add(low, 0x8000);
    if (max_base < min_base) {
        return std::unexpected(SdaBaseError{SdaBaseError::Kind::WindowTooWide, low, high, 0, 0});
    }
    // Halving the difference avoids the overflow that low + high could cause; low must not exceed
    // high.
    const std::uint32_t mid = low + (high - low) / 2;
    std::optional<std::uint32_t> best;
    std::uint32_t best_distance = 0;
    for (const auto& [start, size] : spans) {
        // An empty span holds no address, and size - 1 below would wrap.
        if (size == 0) {
            continue;
        }
        // Narrows the span to the bases that reach the whole window, both ends inclusive. The test
        // that follows also gives std::clamp the ordered bounds it requires.
        const std::uint32_t first = std::max(start, min_base);
        const std::uint32_t last = std::min(saturating_add(start, size - 1), max_base);
        if (first > last) {
            continue;
        }
        std::uint32_t candidate = std::clamp(mid, first, last);
        // An odd candidate moves to an even neighbour inside the range, down if possible and
        // otherwise up. With first and candidate both 0x12801 it becomes 0x12802; a range of one
        // odd address is skipped.
        if ((candidate & 1) != 0) {
            if (candidate > first) {
                --candidate;
            } else if (candidate < last) {
                ++candidate;
            } else {
                continue;
            }
        }
        const std::uint32_t distance = candidate > mid ? candidate - mid : mid - candidate;
        // The strict comparison lets the earlier span win when two are equally close to the
        // middle.
        if (!best || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    if (!best) {
        return std::unexpected(
            SdaBaseError{SdaBaseError::Kind::NoEvenAddress, low, high, min_base, max_base});
    }
    return *best;
}

std::optional<ContainingSection> section_containing(const SectionLayout& layout,
                                                    std::uint32_t address) {
    for (const Placement& p : layout.placements) {
        const std::uint32_t start = placement_start(layout, p);
        // Testing address - start against the size, after address >= start, avoids a start + size
        // that could wrap at the top of the address space.
        if (p.size != 0 && address >= start && address - start < p.size) {
            return ContainingSection{p.object, p.section, start};
        }
    }
    return std::nullopt;
}

} // namespace link_core
