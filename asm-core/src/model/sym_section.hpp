#pragma once

#include <cstdint>
#include <optional>

namespace asm_core {

// Where a symbol or a relocatable value lives. The numeric tags are stored and
// compared wherever a section is kept.
enum class SymSectionKind : std::uint16_t {
    Text = 0,
    Data = 1,
    Bss = 2,
    Named = 3,
    External = 4,
    Absolute = 0xFFFF,
};

// A section kind as the records that keep it in a u16 field number it.
constexpr std::uint16_t section_kind_number(SymSectionKind kind) {
    return static_cast<std::uint16_t>(kind);
}

struct SymSection {
    SymSectionKind kind = SymSectionKind::Absolute;
    // Named: index into the named sections (fits u16); External: external index.
    std::uint32_t index = 0;

    static constexpr SymSection text() { return {SymSectionKind::Text, 0}; }
    static constexpr SymSection data() { return {SymSectionKind::Data, 0}; }
    static constexpr SymSection bss() { return {SymSectionKind::Bss, 0}; }
    static constexpr SymSection named(std::uint16_t n) { return {SymSectionKind::Named, n}; }
    static constexpr SymSection external(std::uint32_t k = 0) { return {SymSectionKind::External, k}; }
    static constexpr SymSection absolute() { return {SymSectionKind::Absolute, 0}; }

    constexpr bool is_absolute() const { return kind == SymSectionKind::Absolute; }
    constexpr bool is_external() const { return kind == SymSectionKind::External; }

    friend constexpr bool operator==(const SymSection&, const SymSection&) = default;
};

// The section a record of the layout names by its kind and named index: a
// built-in section, else named section `named_index` (the records name no
// other kind of section).
constexpr SymSection section_of_kind(SymSectionKind kind, std::uint16_t named_index) {
    switch (kind) {
    case SymSectionKind::Text: return SymSection::text();
    case SymSectionKind::Data: return SymSection::data();
    case SymSectionKind::Bss: return SymSection::bss();
    default: return SymSection::named(named_index);
    }
}

// The same information as one u32 (layout snapshots): Absolute 0, Text 1,
// Data 2, Bss 3, Named n 4 + n, External k 0x10000000 + k.
constexpr std::uint32_t section_id_of(SymSection section) {
    switch (section.kind) {
    case SymSectionKind::Text: return 1;
    case SymSectionKind::Data: return 2;
    case SymSectionKind::Bss: return 3;
    case SymSectionKind::Named: return 4u + section.index;
    case SymSectionKind::External: return 0x10000000u + section.index;
    case SymSectionKind::Absolute: return 0;
    }
    return 0;
}

// The section of an evaluation context's u16 section field: none for 0,
// Text/Data/Bss for 1..3, Named(n - 4) for 4 and above.
constexpr std::optional<SymSection> section_from_context_id(std::uint16_t id) {
    switch (id) {
    case 0: return std::nullopt;
    case 1: return SymSection::text();
    case 2: return SymSection::data();
    case 3: return SymSection::bss();
    default: return SymSection::named(static_cast<std::uint16_t>(id - 4));
    }
}

// The evaluation context's u16 id of a section, or none when it has no id
// (External, Absolute, or a named index whose id would pass 0xFFFF).
constexpr std::optional<std::uint16_t> context_id_of(SymSection section) {
    switch (section.kind) {
    case SymSectionKind::Text: return 1;
    case SymSectionKind::Data: return 2;
    case SymSectionKind::Bss: return 3;
    case SymSectionKind::Named:
        if (section.index + 4u > 0xFFFFu) {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(section.index + 4u);
    default: return std::nullopt;
    }
}

} // namespace asm_core
