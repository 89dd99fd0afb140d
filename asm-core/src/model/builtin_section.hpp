#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "asm-core/src/model/sym_section.hpp"

namespace asm_core {

// The three sections every assembly has. The number is the section selector
// the pass state and the directives keep: it indexes the per-section arrays
// and the bits of SectionState::used_builtins, and a named section keeps the
// selector it stands for.
enum class BuiltinSection : std::uint8_t {
    Text = 0,
    Data = 1,
    Bss = 2,
};

inline constexpr std::size_t builtin_section_count = 3;
inline constexpr std::array<BuiltinSection, builtin_section_count> builtin_sections = {
    BuiltinSection::Text, BuiltinSection::Data, BuiltinSection::Bss};

// The position of a built-in section in the per-section arrays.
constexpr std::size_t builtin_index(BuiltinSection section) {
    return static_cast<std::size_t>(section);
}

// The section kind of a built-in section. Records of the layout and the
// definitions keep a built-in selector and SymSectionKind in the same field,
// so the two numberings agree.
constexpr SymSectionKind sym_section_kind_of(BuiltinSection section) {
    return static_cast<SymSectionKind>(section);
}

// The symbol section of a built-in section.
constexpr SymSection sym_section_of(BuiltinSection section) {
    return section_of_kind(sym_section_kind_of(section), 0);
}
static_assert(sym_section_kind_of(BuiltinSection::Text) == SymSectionKind::Text &&
              sym_section_kind_of(BuiltinSection::Data) == SymSectionKind::Data &&
              sym_section_kind_of(BuiltinSection::Bss) == SymSectionKind::Bss);

// Whether a record's section kind is that of a built-in section.
constexpr bool is_builtin_kind(SymSectionKind kind) {
    return section_kind_number(kind) < builtin_section_count;
}

} // namespace asm_core
