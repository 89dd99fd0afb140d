#pragma once

// What the heritage object writers (DRI, GST, Seka, Amiga hunk, l.out) share:
// how they read a relocation's target and a common symbol, the symbol names
// in byte order, and the texts of the failures they have in common.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace asm_core {

enum class RelocKind : std::uint8_t;
struct SectionReloc;
struct Symbol;
struct SymbolTable;

// The symbol a relocation names; none for a relocation against a section
// (an empty name counts as none).
std::optional<std::string_view> reloc_target_name(const SectionReloc& reloc);

// The size of a common symbol (declared by .comm, never defined here).
std::optional<std::uint32_t> common_size(const Symbol& symbol);

// Every name of the table's symbol map, in byte order (a name before the
// longer names it begins).
std::vector<std::string_view> sorted_symbol_names(const SymbolTable& table);

// "cannot represent relocation Pc16 at text offset 2": a relocation that a
// container has no form for.
std::string unrepresentable_reloc_message(RelocKind kind, bool in_data, std::uint32_t offset);

// Whether a relocation's field lies wholly inside a section image of `size`
// bytes, and the internal error for one that does not.
bool reloc_field_inside(const SectionReloc& reloc, std::uint32_t size);
std::string reloc_outside_section_message(RelocKind kind, bool in_data, std::uint32_t offset);

} // namespace asm_core
