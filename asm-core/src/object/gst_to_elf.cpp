/*
 * Rebuilds a parsed GST object as assembler section contents and hands them to the ELF writer. A
 * first pass over the sections gives each id a place (text, data, bss or dropped), and that map
 * then steers both the relocations and the exported symbols. It has to be complete before any
 * relocation is converted, since a section may refer to one that comes later. The first id or
 * relocation kind that cannot be mapped ends the conversion with an error and no partial image.
 */
#include "asm-core/src/object/gst_to_elf.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "asm-core/src/model/assembled_object.hpp"
#include "asm-core/src/object/elf_writer.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

// Where the bytes of one GST section id go.
enum class GstPlace : std::uint8_t { Text, Data, Bss, Dropped };

// The parser knows byte positions but the conversion no longer does, so every id it refuses is
// reported at position 0. The cast keeps the bit pattern: id -4 is stored as 0xFFFC.
std::unexpected<GstReadError> undeclared_at_zero(std::int16_t id) {
    return std::unexpected(
        GstReadError{GstReadError::Kind::UndeclaredId, 0, 0, static_cast<std::uint16_t>(id)});
}

// A name given by a DEFINE wins over the id, so id -1 named DATA goes to data. The ids -1 to -3
// count only for a section without a name, and a name outside the list is refused even on one of
// those ids.
std::optional<GstPlace> place_of(const GstSection& section) {
    if (!section.name.empty()) {
        const std::string_view name = section.name;
        if (equal_ignoring_ascii_case(name, "TEXT") || equal_ignoring_ascii_case(name, "CODE")) {
            return GstPlace::Text;
        }
        if (equal_ignoring_ascii_case(name, "DATA")) return GstPlace::Data;
        if (equal_ignoring_ascii_case(name, "BSS")) return GstPlace::Bss;
        if (equal_ignoring_ascii_case(name, "OFFSET")) return GstPlace::Dropped;
        return std::nullopt;
    }
    switch (section.id) {
    case -1: return GstPlace::Text;
    case -2: return GstPlace::Data;
    case -3: return GstPlace::Bss;
    default: return std::nullopt;
    }
}

// Dropped would fall into the default and come out as text, so callers must deal with a dropped
// place before they ask.
SymSection sym_section_of(GstPlace place) {
    switch (place) {
    case GstPlace::Data: return SymSection::data();
    case GstPlace::Bss: return SymSection::bss();
    default: return SymSection::text();
    }
}

using GstPlaces = std::unordered_map<std::int16_t, GstPlace>;

// Checks the kind before it indexes the table, because kinds start at 1: kind 5 reads kinds[4],
// Pc16. A symbol target is carried by name, and a section target goes through the place map.
std::expected<SectionReloc, GstReadError> convert_gst_reloc(const GstReloc& reloc,
                                                            const GstPlaces& places) {
    static constexpr RelocKind kinds[] = {RelocKind::Abs32, RelocKind::Abs16, RelocKind::Abs8,
                                          RelocKind::Pc32,  RelocKind::Pc16,  RelocKind::Pc8};
    if (reloc.kind < 1 || reloc.kind > 6) {
        return std::unexpected(GstReadError{GstReadError::Kind::UnknownRelocSize, 0, reloc.kind});
    }
    SectionReloc out;
    out.offset = reloc.offset;
    // The same 32 bits read as signed, so 0xFFFFFFFC becomes -4.
    out.addend = static_cast<std::int32_t>(reloc.addend);
    out.kind = kinds[reloc.kind - 1];
    if (reloc.target.kind == GstTarget::Kind::Symbol) {
        out.symbol = reloc.target.name;
        return out;
    }
    const auto place = places.find(reloc.target.id);
    // A dropped area has no bytes in the image, so a field cannot point into it; that is refused
    // just like an id nobody declared.
    if (place == places.end() || place->second == GstPlace::Dropped) {
        return undeclared_at_zero(reloc.target.id);
    }
    out.target_section = sym_section_of(place->second);
    return out;
}

// Keeps the order of the relocations and stops at the first one that fails.
std::expected<std::vector<SectionReloc>, GstReadError>
collect_gst_relocs(const GstSection& section, const GstPlaces& places) {
    std::vector<SectionReloc> out;
    out.reserve(section.relocs.size());
    for (const GstReloc& reloc : section.relocs) {
        auto converted = convert_gst_reloc(reloc, places);
        if (!converted) {
            return std::unexpected(converted.error());
        }
        out.push_back(std::move(*converted));
    }
    return out;
}

} // namespace

// The size test comes first, so an input shorter than four bytes gives false without being
// indexed.
bool is_elf_image(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' &&
           bytes[3] == 'F';
}

std::expected<std::vector<std::uint8_t>, GstReadError>
convert_gst_to_elf(std::span<const std::uint8_t> bytes) {
    auto object = read_gst_object(bytes);
    if (!object) {
        return std::unexpected(object.error());
    }
    GstPlaces places;
    // Indexed by the GstPlace value, which relies on Text, Data and Bss being 0, 1 and 2. Dropped
    // is 3 and must not be used as an index here.
    std::array<bool, 3> taken{};
    for (const GstSection& section : object->sections) {
        const auto place = place_of(section);
        if (!place) {
            return undeclared_at_zero(section.id);
        }
        if (*place != GstPlace::Dropped) {
            bool& seen = taken[static_cast<std::size_t>(*place)];
            // The output has one text, one data and one bss, so a second section for the same
            // place is refused: an unnamed id -1 followed by an id -4 named CODE fails with -4.
            // OFFSET areas may repeat.
            if (seen) {
                return undeclared_at_zero(section.id);
            }
            seen = true;
        }
        places.emplace(section.id, *place);
    }
    // The three standard ids may be named by references and symbols without
    // a section of their own.
    for (std::int16_t id = -1; id >= -3; --id) {
        // Maps -1, -2 and -3 to 0, 1 and 2, the values of Text, Data and Bss. An id is added only
        // while its place is free, so if id -4 was named DATA, a reference to an absent -2 stays
        // undeclared.
        const auto place = static_cast<GstPlace>(-1 - id);
        if (!places.contains(id) && !taken[static_cast<std::size_t>(place)]) {
            places.emplace(id, place);
        }
    }
    ObjectContents contents;
    for (const GstSection& section : object->sections) {
        const GstPlace place = places.at(section.id);
        if (place == GstPlace::Dropped) {
            continue;
        }
        if (place == GstPlace::Bss) {
            // Only the length of bss is kept, as pending space; its bytes are not copied.
            contents.bss.pending = static_cast<std::uint32_t>(section.bytes.size());
            continue;
        }
        auto relocs = collect_gst_relocs(section, places);
        if (!relocs) {
            return std::unexpected(relocs.error());
        }
        Section& target = place == GstPlace::Text ? contents.text : contents.data;
        target.bytes = section.bytes;
        target.relocs = std::move(*relocs);
    }
    for (const GstSymbol& symbol : object->symbols) {
        if (symbol.section_id == 0) {
            // Section id 0: an exported constant.
            insert_symbol(contents.symbols, symbol.name, static_cast<std::int32_t>(symbol.value),
                          SymSection::absolute(), true);
            continue;
        }
        auto place = places.find(symbol.section_id);
        if (place == places.end()) {
            return undeclared_at_zero(symbol.section_id);
        }
        // A name exported from an OFFSET area is a structure offset: a
        // constant, not an address in any section.
        const SymSection section = place->second == GstPlace::Dropped
                                       ? SymSection::absolute()
                                       : sym_section_of(place->second);
        insert_symbol(contents.symbols, symbol.name, static_cast<std::int32_t>(symbol.value),
                      section, true);
    }
    return write_elf_object(contents.view(), false, false);
}

} // namespace asm_core
