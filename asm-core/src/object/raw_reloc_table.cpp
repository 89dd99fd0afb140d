/*
 * Gathers fixup positions in the coordinates of the whole image, then serialises them. Collecting
 * stands apart from writing, so the offsets can be had without producing any bytes.
 */
#include "asm-core/src/object/raw_reloc_table.hpp"

#include <algorithm>

#include "asm-core/src/model/section_state.hpp"
#include "fs/src/big_endian.hpp"

namespace asm_core {

std::vector<std::uint32_t> collect_raw_reloc_offsets(const SectionState& sections) {
    std::vector<std::uint32_t> offsets;
    std::uint32_t text_pc = section_pc(sections.text);
    for (const SectionReloc& reloc : sections.text.relocs) {
        if (reloc.kind == RelocKind::Abs32 && !reloc.symbol) {
            offsets.push_back(reloc.offset);
        }
    }
    // Data relocs count from the start of data, so the end of text is added: with text_pc 0x100, a
    // data reloc at 4 becomes 0x104.
    for (const SectionReloc& reloc : sections.data.relocs) {
        if (reloc.kind == RelocKind::Abs32 && !reloc.symbol) {
            offsets.push_back(text_pc + reloc.offset);
        }
    }
    offsets.insert(offsets.end(), sections.raw_reloc_offsets.begin(),
                   sections.raw_reloc_offsets.end());
    // unique drops only neighbouring repeats, so the sort must come first: 8, 4, 8 becomes 4, 8, 8
    // and then 4, 8.
    std::ranges::sort(offsets);
    auto repeated = std::ranges::unique(offsets);
    offsets.erase(repeated.begin(), repeated.end());
    return offsets;
}

void write_raw_reloc_table(const SectionState& sections, std::vector<std::uint8_t>& out) {
    std::vector<std::uint32_t> offsets = collect_raw_reloc_offsets(sections);
    if (offsets.empty()) {
        return;
    }
    for (std::uint32_t offset : offsets) {
        fs::append_be32(out, offset);
    }
    fs::append_be32(out, 0xFFFFFFFFu);
}

} // namespace asm_core
