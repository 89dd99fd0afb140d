/*
 * Small helpers that the object writers share, so that they classify symbols and relocations alike
 * and word their refusals alike. They keep no state.
 */
#include "asm-core/src/object/object_writer_support.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "asm-core/src/model/section.hpp"
#include "asm-core/src/model/symbol_table.hpp"

namespace asm_core {

std::optional<std::string_view> reloc_target_name(const SectionReloc& reloc) {
    if (!reloc.symbol.view().empty()) {
        return reloc.symbol.view();
    }
    return std::nullopt;
}

// Both conditions must hold: the symbol is still a placeholder and its section is external.
// Otherwise there is no size, and callers use that to tell commons from other symbols.
std::optional<std::uint32_t> common_size(const Symbol& symbol) {
    if (!symbol.placeholder || !symbol.section.is_external()) {
        return std::nullopt;
    }
    return symbol.size();
}

std::vector<std::string_view> sorted_symbol_names(const SymbolTable& table) {
    std::vector<std::string_view> names;
    names.reserve(table.symbols.size());
    for (const auto& entry : table.symbols) {
        names.push_back(entry.name);
    }
    // Views compare by unsigned byte value whatever the locale: "B" sorts before "a", and "ab"
    // before "abc". They borrow the table's names, so the table must outlive the result.
    std::sort(names.begin(), names.end());
    return names;
}

std::string unrepresentable_reloc_message(RelocKind kind, bool in_data, std::uint32_t offset) {
    return fmt::format("cannot represent relocation {} at {} offset {}", reloc_kind_name(kind),
                       in_data ? "data" : "text", offset);
}

bool reloc_field_inside(const SectionReloc& reloc, std::uint32_t size) {
    // The sum is 64 bits wide, so a huge offset cannot wrap round and pass. In a section of 10
    // bytes a 4-byte field fits at offset 6 but not at 7.
    return static_cast<std::uint64_t>(reloc.offset) + reloc_field_width(reloc.kind) <= size;
}

std::string reloc_outside_section_message(RelocKind kind, bool in_data, std::uint32_t offset) {
    return fmt::format("internal: the {}-byte field of a relocation at {} offset {} lies outside "
                       "the section (if this was not triggered by a local change, please report "
                       "the input)",
                       reloc_field_width(kind), in_data ? "data" : "text", offset);
}

} // namespace asm_core
